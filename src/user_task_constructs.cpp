/*
 * Runs the calls a task body makes to spend execution time, yield, wait for its next period or
 * block on a channel. Each first looks up the calling task, then writes the task's signals or
 * posts a trigger to its scheduler, and suspends the body on the kernel's wait. The processor
 * grant comes back through active_signal, so most paths end by waiting until it is true.
 * finished_flag is cleared while a call is in progress and set again when it completes. The begin
 * and end calls for synchronisation must be paired around the actual wait.
 */
#include "user_task_constructs.h"

#include "global_elements.h"
#include "report.h"
#include "schedule_recorder.h"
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
    // The handle is invalid when no process is running, so its name is read only after valid() has
    // been tested.
    sc_process_handle h = sc_get_current_process_handle();
    ZEMLO_ERROR(std::string(primitive) + " called from " +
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
  if (task == nullptr) return nullptr;
  task->finished_flag = false;
  task->waiting_comm_sync_signal.write(true);
  return task;
}

void end_comm_sync_wait(task_info_t* task) {
  // Accepts the null that begin_comm_sync_wait returns after an error, so callers may pass its
  // result on untested.
  if (task == nullptr) return;
  task->waiting_comm_sync_signal.write(false);
  task->finished_flag = true;
  // The level is tested first: with the grant already held, waiting for a rising edge would block
  // until a later one.
  if (!task->active_signal.read()) wait(task->active_signal.posedge_event());
}

namespace {
// The kernel's conversion from a double saturates there: such a time is not
// the one the model asked for.
const sc_time::value_type saturated_time_value = sc_time::value_type(1) << 63;
// Two values below 2^62 add up to less than 2^63, so the sum cannot wrap in 64 bits.
const sc_time::value_type quarter_of_time_range = sc_time::value_type(1) << 62;

// A consumption must end within the kernel's time, or now + t wraps. Past it,
// the task consumes up to the longest representable time.
sc_time representable_consumption(task_info_t* task, const sc_time& comp_time) {
  static const sc_time::value_type max_value = sc_max_time().value();
  const sc_time::value_type now = simulated_time().value();
  // Subtracts now from the maximum instead of adding comp_time to it, since the sum could wrap.
  // With a maximum of 100 and now at 90, 10 passes and 11 does not.
  if (comp_time.value() < saturated_time_value && comp_time.value() <= max_value - now) return comp_time;
  ZEMLO_ERROR(std::string("Task ") + task->name() + ": consume(" + comp_time.to_string() + ") at " +
              sc_time_stamp().to_string() + " would end past the longest time the kernel represents (" +
              sc_max_time().to_string() + "), or was saturated by its conversion. The task consumes up to that time.");
  return sc_time::from_value(max_value - now);
}

}  // namespace

// consume for a task already found.
void consume_for(task_info_t* task, sc_time comp_time) {
  // Two compares on the usual path: zero wraps to the top of the first, and a
  // consumption under 2^62 ps begun before 2^62 ps (53 days) cannot end past
  // the kernel's longest time.
  if (comp_time.value() - 1 >= quarter_of_time_range - 1 || simulated_time().value() >= quarter_of_time_range) {
    if (comp_time == SC_ZERO_TIME) {
      // A zero consumption that does not stall goes on below, so it still needs the grant and
      // passes through a kernel wait.
      if (task->zero_consumption_stalls()) return;
    } else {
      comp_time = representable_consumption(task, comp_time);
    }
  }
  task->left_consume_time = comp_time;
  task->finished_flag = false;
  if (task->sched_p->triggering().consume_preemptible) {
    for (;;) {
      task->consumption_signal.write(true);
      if (!task->active_signal.read()) wait(task->active_signal.posedge_event());
      // Taken after the grant arrives, so time spent waiting for the processor is not counted as
      // execution.
      const sc_time start = simulated_time();
      // Returns when the remaining time elapses or the grant is withdrawn, whichever is first. For
      // 10 ns preempted after 4 ns, used is 4 and 6 ns remain for the next turn.
      wait(task->left_consume_time, task->active_signal.negedge_event());
      // If time remains, the loop writes true again before any wait. The last write in a delta
      // cycle wins, so the signal stays true across a preemption.
      task->consumption_signal.write(false);
      const sc_time used = simulated_time() - start;
      if (task->left_consume_time > used)
        task->left_consume_time -= used;
      else
        break;
    }
    task->left_consume_time = SC_ZERO_TIME;
  } else {
    // Here the time passes in one piece, and a change of active_signal does not interrupt it.
    task->consumption_signal.write(true);
    wait(comp_time);
    task->consumption_signal.write(false);
  }
  task->finished_flag = true;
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
  // Tested before anything is changed, because the wait below ends only on a new grant.
  if (!sched->yields()) {
#ifdef _IGNORE_YIELDS_IN_NON_PREEMPTIVE_SCHEDULER
    ZEMLO_WARNING(std::string("Task ") + task->name() + " performing a yield() call at time " +
                  sc_time_stamp().to_string() + ", while executed in the scheduler " + sched->name() +
                  ", which is configured as NON-PREEMPTIVE. The yield() call is ignored.");
#else
    ZEMLO_ERROR(std::string("Task ") + task->name() + " performing a yield() call at time " +
                sc_time_stamp().to_string() + ", while executed in the scheduler " + sched->name() +
                ", which is configured as NON-PREEMPTIVE.\n An actual implementation will get locked at this point, "
                "You can make ZemLO to ignore yield() calls as if they did not exist in the case of NON-PREEMPTIVE "
                "case. For it, configure ZemLO by defining _IGNORE_YIELDS_IN_NON_PREEMPTIVE_SCHEDULER. In this "
                "case, ZemLO will report yield accesses in non-preemptive schedulers as warnings.");
#endif
    return;
  }
  sched->post_trigger(TRIGGER_YIELD);
  task->finished_flag = false;
  // Waits for a new rising edge without testing the level: the caller may still hold the grant,
  // and a test would let it straight through.
  wait(task->active_signal.posedge_event());
  task->finished_flag = true;
}

void wait_period() {
  task_info_t* task = calling_task("wait_period");
  if (task == nullptr) return;
  task->finished_flag = false;
  if (!task->is_periodic())
    ZEMLO_ERROR(std::string("Calling wait_period method in task ") + sc_get_current_process_handle().name() +
                ", which is not periodic, is forbidden.");
  // Closes the job before current_absolute_deadline moves on below.
  task->job_ended();
  // The comparison is strict, so a job ending exactly at its deadline is not reported here.
  if (simulated_time() > task->current_absolute_deadline) {
    task->miss_deadline_flag = true;
    if (task->recorder != nullptr) task->recorder->deadline_missed(task->recorder_row, task->current_absolute_deadline);
    ZEMLO_WARNING(std::string(sc_get_current_process_handle().name()) + " tasks MISSED DEADLINE. \nperiod = " + task->Period.to_string() +
                  ", due trigger = " + task->current_absolute_deadline.to_string() +
                  ", actual trigger time = " + sc_time_stamp().to_string());
  } else {
    task->waiting_period_signal.write(true);
    wait(task->task_release_event);
  }
  // Moves one period on per call on both branches: 20 ns with a 20 ns period becomes 40 ns. The
  // scheduler is told before the task stops waiting for its period.
  task->current_absolute_deadline += task->Period;
  task->sched_p->deadline_changed(task);
  task->waiting_period_signal.write(false);
  task->finished_flag = true;
  // A release only makes the task eligible; the body resumes once the scheduler grants the
  // processor.
  if (!task->active_signal.read()) wait(task->active_signal.posedge_event());
}

}  // namespace zemlo
