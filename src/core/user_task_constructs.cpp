#include "user_task_constructs.h"

#include "global_elements.h"
#include "report.h"
#include "scheduler.h"
#include "scheduling_policies.h"
#include "task_info.h"
#include "task_sync.h"

namespace zemlo {

using namespace sc_core;

namespace {
// The task whose body is the calling process, or null after an error report:
// the primitives are meaningless outside a task body.
task_info_t* calling_task(const char* primitive) {
  task_info_t* task = find_task_of_current_process();
  if (task == nullptr || task->get_scheduler() == nullptr) {
    sc_process_handle h = sc_get_current_process_handle();
    ZEMLO_ERROR(report_id::task, std::string(primitive) + " called from " +
                (h.valid() ? std::string("process ") + h.name() : std::string("outside any process")) +
                ", which is not the body of a task allocated to a scheduler. Task primitives can only be called from "
                "task bodies.");
    return nullptr;
  }
  return task;
}
}  // namespace

task_info_t* begin_comm_sync_wait(const char* operation) {
  task_info_t* task = calling_task(operation);
  if (task != nullptr) task->begin_sync_wait();
  return task;
}

void end_comm_sync_wait(task_info_t* task) {
  if (task != nullptr) task->end_sync_wait();
}

namespace {
// The kernel's conversion from a double saturates there: such a time is not
// the one the model asked for. The kernel's time has no sign: a negative
// time, converted or computed, wraps to a value above it, so a consumption
// above 2^63 ps (106 days) is taken for the negative time it wrapped from.
const sc_time::value_type saturated_time_value = sc_time::value_type(1) << 63;
const sc_time::value_type quarter_of_time_range = sc_time::value_type(1) << 62;

bool is_wrapped_negative(const sc_time& t) { return t.value() > saturated_time_value; }

// The time a wrapped negative time stood for, as "-<time>".
std::string negative_time_text(const sc_time& t) {
  return "-" + sc_time::from_value(sc_time::value_type(0) - t.value()).to_string();
}

// A consumption must end within the kernel's time, or now + t wraps. Past it,
// the task consumes up to the longest representable time.
sc_time representable_consumption(task_info_t* task, const sc_time& comp_time) {
  static const sc_time::value_type max_value = sc_max_time().value();
  const sc_time::value_type now = simulated_time().value();
  if (comp_time.value() < saturated_time_value && comp_time.value() <= max_value - now) return comp_time;
  ZEMLO_ERROR_ABOUT(task, report_id::task, std::string("Task ") + task->name() + ": consume(" + comp_time.to_string() + ") at " +
                              sc_time_stamp().to_string() + " would end past the longest time the kernel represents (" +
                              sc_max_time().to_string() +
                              "), or was saturated by its conversion. The task consumes up to that time.");
  return sc_time::from_value(max_value - now);
}

}  // namespace

// consume for a task already found.
void consume_for(task_info_t* task, sc_time comp_time) {
  // Two compares on the usual path: zero wraps to the top of the first, and a
  // consumption under 2^62 ps begun before 2^62 ps (53 days) cannot end past
  // the kernel's longest time.
  if (comp_time.value() - 1 >= quarter_of_time_range - 1 || simulated_time().value() >= quarter_of_time_range) {
    if (is_wrapped_negative(comp_time)) {
      ZEMLO_ERROR_ABOUT(task, report_id::task, std::string("Task ") + task->name() + ": consume(" + negative_time_text(comp_time) +
                                  ") at " + sc_time_stamp().to_string() +
                                  ": the time to consume is negative. The task consumes nothing.");
      comp_time = SC_ZERO_TIME;
    }
    if (comp_time == SC_ZERO_TIME) {
      if (task->zero_consumption_stalls()) return;
    } else {
      comp_time = representable_consumption(task, comp_time);
    }
  }
  // The time is spent while the task holds the processor: the body sleeps
  // until the consumption ends, however often it is preempted meanwhile.
  task->left_consume_time = comp_time;
  task->await_consumption();
}

void consume(sc_time comp_time) {
  task_info_t* task = calling_task("consume");
  if (task != nullptr) consume_for(task, comp_time);
}

void consume_WCET() {
  task_info_t* task = calling_task("consume_WCET");
  if (task != nullptr) consume_for(task, task->get_WCET());
}

void yield() {
  task_info_t* task = calling_task("yield");
  if (task == nullptr) return;
  scheduler* sched = task->sched_p;
  if (!sched->yields()) {
#ifdef _IGNORE_YIELDS_IN_NON_PREEMPTIVE_SCHEDULER
    ZEMLO_WARNING_ABOUT(task, report_id::task, std::string("Task ") + task->name() + " performing a yield() call at time " +
                                  sc_time_stamp().to_string() + ", while executed in the scheduler " + sched->name() +
                                  ", which is configured as NON-PREEMPTIVE. The yield() call is ignored.");
#else
    ZEMLO_ERROR_ABOUT(
        task, report_id::task, std::string("Task ") + task->name() + " performing a yield() call at time " + sc_time_stamp().to_string() +
            ", while executed in the scheduler " + sched->name() +
            ", which is configured as NON-PREEMPTIVE.\n An actual implementation will get locked at this point, "
            "You can make ZemLO to ignore yield() calls as if they did not exist in the case of NON-PREEMPTIVE "
            "case. For it, configure ZemLO by defining _IGNORE_YIELDS_IN_NON_PREEMPTIVE_SCHEDULER. In this "
            "case, ZemLO will report yield accesses in non-preemptive schedulers as warnings.");
#endif
    return;
  }
  task->yielding = true;
  task->request_commit();
  sched->post_trigger(TRIGGER_YIELD);
  task->await_turn();
}

// Ends the current job. The next one starts at once when its release is
// behind us (the job just ended was late); otherwise the body waits for it.
void wait_period() {
  task_info_t* task = calling_task("wait_period");
  if (task == nullptr) return;
  if (!task->is_periodic())
    ZEMLO_ERROR_ABOUT(task, report_id::task, std::string("Calling wait_period method in task ") +
                                sc_get_current_process_handle().name() + ", which is not periodic, is forbidden.");
  task->job_ended();
  scheduler* sched = task->sched_p;
  if (task->next_release_passed()) {
    task->next_job();
    sched->job_started_at_once(task);
  } else if (task->jobs_released > task->jobs_ended) {
    // Released at this very instant: the job starts now, and the end of the
    // one before is a scheduling point as when the release comes after it.
    task->next_job();
    sched->deadline_changed(task);
    sched->post_trigger(TRIGGER_WAIT_START);
  } else {
    // The release starts the next job (start_released_job).
    task->set_period_wait(true);
  }
  task->await_turn();
}

}  // namespace zemlo
