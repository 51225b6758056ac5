#include "task_info.h"

#include "scheduling_policies.h"

#include "global_elements.h"
#include "processing_element.h"
#include "report.h"
#include "scheduler.h"

namespace zemlo {

using namespace sc_core;

task_info_t::task_info_t(sc_module_name name, VOIDFPTR f, task_role_t role_par)
    : sc_module(name),
      state_signal("state_signal"),
      consumption_signal("consumption_signal"),
      waiting_period_signal("waiting_period_signal"),
      waiting_comm_sync_signal("waiting_comm_sync_signal"),
      active_signal("active_signal"),
      resume_event("resume_event"),
      task_functionality(f),
      role(role_par) {
  if (role == ENV_TASK) return;

  priority = 255;
  state_signal.show(&state, &signals_observed);
  consumption_signal.show(&consuming, &signals_observed);
  waiting_period_signal.show(&period_wait, &signals_observed);
  waiting_comm_sync_signal.show(&sync_wait, &signals_observed);
  active_signal.show(&granted, &signals_observed);

  task_info_by_name[std::string(this->name())] = this;
}

bool task_info_t::report_setter_phase(const char* call_name) {
  if (!simulation_started()) return false;
  ZEMLO_ERROR_ABOUT(this, report_id::task, std::string("Call to '") + call_name + "' for task " + name() +
                              " has to be done before the simulation start.");
  return true;
}

void task_info_t::set_WCET(sc_time t) {
  report_setter_phase("set_WCET");
  WCET = t;
  WCET_set = true;
}

void task_info_t::set_WCEI(unsigned long long wcei_var) {
  report_setter_phase("set_WCEI");
  WCEI = wcei_var;
  WCEI_set = true;
}

void task_info_t::set_Period(sc_time t) {
  report_setter_phase("set_Period");
  if (t == SC_ZERO_TIME) ZEMLO_ERROR_ABOUT(this, report_id::task, std::string("Setting Period of task ") + name() + " to 0.");
  Period = t;
  is_periodic_flag = true;
  if (Deadline == SC_ZERO_TIME) Deadline = t;
  if (sched_p != nullptr) sched_p->deadline_changed(this);  // only reachable after the start's error
}

void task_info_t::set_Deadline(sc_time t) {
  report_setter_phase("set_Deadline");
  if (t == SC_ZERO_TIME) {
    std::string msg = std::string("Setting user deadline of task ") + name() + "to 0.";
    if (is_periodic_flag)
      msg += "The task is periodic, so the task period (" + Period.to_string() + ") is adopted as deadline";
    else
      msg += "The task is not periodic, so task so deadline is unsettled.";
    ZEMLO_WARNING_ABOUT(this, report_id::task, msg);
  }
  if (t > Period && is_periodic_flag)
    ZEMLO_WARNING_ABOUT(this, report_id::task, "Stablishing a Deadline=" + t.to_string() +
                                  " greater than the Period=" + Period.to_string() + " for periodic task " + name());
  Deadline = t;
}

void task_info_t::set_priority(unsigned int pr) {
  report_setter_phase("set_priority");
  if (pr == 0)
    ZEMLO_ERROR_ABOUT(this, report_id::task, std::string("Priority of task ") + name() + " user priority cannot be 0 (value reserved).");
  priority = pr;
  priority_given_flag = true;
}

double task_info_t::utilization() {
  if (!is_periodic_flag) {
    ZEMLO_ERROR_ABOUT(this, report_id::task, std::string("No period has been settled for task ") + name() +
                                ". Therefore, utilization cannot be statically calculated.");
    return 0.0;
  }
  return WCET / Period;
}

double task_info_t::density() {
  if (!deadline_settled()) {
    ZEMLO_ERROR_ABOUT(this, report_id::task, std::string("No deadline has been settled for task ") + name() +
                                ". Therefore, density cannot be statically calculated.");
    return 0.0;
  }
  return WCET / Deadline;
}

namespace {
bool results_available() { return sc_get_status() == SC_STOPPED || sc_is_running(); }
}  // namespace

sc_time task_info_t::max_response_time() {
  if (!is_periodic_flag)
    ZEMLO_ERROR_ABOUT(this, report_id::task, std::string("Reading worst case response time is supported for periodic tasks.") + name() +
                                " is not periodic. Check its declaration.");
  if (results_available()) return max_response_time_var;
  ZEMLO_WARNING_ABOUT(this, report_id::task, std::string("Reading worst case response time of task ") + name() +
                                " before simulation start. 0 time will be reported");
  return SC_ZERO_TIME;
}

sc_time task_info_t::location_of_worst_case_response_time() {
  if (!is_periodic_flag)
    ZEMLO_ERROR_ABOUT(
        this, report_id::task, std::string("Reading location of worst case response time is supported for periodic tasks.") + name() +
                  " is not periodic. Check its declaration.");
  if (results_available()) return location_of_max_response_time_var;
  ZEMLO_ERROR_ABOUT(this, report_id::task, std::string("Reading location of worst case response time of task ") + name() +
                              " before simulation start. 0 time will be reported");
  return SC_ZERO_TIME;
}

sc_time task_info_t::avg_response_time() {
  ZEMLO_ERROR_ABOUT(this, report_id::task, "Avg. response times not implemented yet");
  return SC_ZERO_TIME;
}

sc_time task_info_t::std_dev_response_time() {
  ZEMLO_ERROR_ABOUT(this, report_id::task, "std_dev_response_time not implemented yet");
  return SC_ZERO_TIME;
}

bool less_than_by_user_priority(task_info_t* p1, task_info_t* p2) { return p1->priority < p2->priority; }
bool less_than_by_period(task_info_t* p1, task_info_t* p2) { return p1->Period < p2->Period; }
bool less_than_by_deadline(task_info_t* p1, task_info_t* p2) { return p1->Deadline < p2->Deadline; }
bool less_than_by_density(task_info_t* p1, task_info_t* p2) { return p1->density() > p2->density(); }

sc_time task_info_t::get_time_to_next_deadline() {
  const sc_time::value_type period = Period.value();
  if (period == 0) return SC_ZERO_TIME;
  const sc_time::value_type now = simulated_time().value();
  const sc_time::value_type next_boundary = ((now + period - 1) / period) * period;
  return sc_time::from_value(next_boundary - now);
}

namespace {
bool is_wait(task_state_t s) {
  return s == TASK_WAITING_WITH_PROCESSOR || s == TASK_WAITING || s == TASK_BLOCKED_WITH_PROCESSOR ||
         s == TASK_BLOCKED;
}
}  // namespace

// Runs at the update phase of a delta cycle in which the runtime changed,
// as a signal's update would: the body and the dispatcher, whatever their
// order within the delta cycle, see the grant as it was at its start.
// Makes the grant seen, starts or stops the consumption's clock, resumes a
// body that may go on, then makes the state the fields describe the task's
// state and tells the scheduler what the change means: a trigger (a wait
// begun, a wait ended without the processor, the body's end), a task
// entering or leaving the ready queue. Occupation is accounted here, where
// the state takes effect.
void task_info_t::commit() {
  commit_pending = false;
  if (holds_processor != granted) {
    holds_processor = granted;
    publish(active_signal, granted);
  }
  if (consumption_armed && !granted)
    disarm_consumption();
  else if (consuming && granted && !consumption_armed)
    arm_consumption();
  if (awaits_resume && may_go_on()) {
    awaits_resume = false;
    resume_event.notify(SC_ZERO_TIME);
  }

  const task_state_t before = state;
  const task_state_t now = derived_state();
  if (now == before) return;
  // What the scheduler hears of a transition: the body's end, any wait
  // begun, a wait ended without the processor; nothing of the rest. (A
  // table of the transitions cost 1.5 % more instructions a job.)
  if (sched_p != nullptr) {
    if (now == TASK_FINISHED)
      sched_p->post_trigger(TRIGGER_COMPLETION);
    else if (is_wait(now) && !is_wait(before))
      sched_p->post_trigger(TRIGGER_WAIT_START);
    else if (now == TASK_READY && (before == TASK_WAITING || before == TASK_BLOCKED))
      sched_p->post_trigger(TRIGGER_WAIT_END);
  }
  state = now;
  publish(state_signal, now);
  stream.state_committed(now);
  if (now == TASK_EXECUTING)
    occupation_interval_start_time = simulated_time();
  else if (before == TASK_EXECUTING)
    occupation_time += simulated_time() - occupation_interval_start_time;
  if (sched_p != nullptr && (before == TASK_READY) != (now == TASK_READY))
    sched_p->ready_changed(this, now == TASK_READY);
}

void task_info_t::request_commit() {
  if (commit_pending || sched_p == nullptr) return;
  commit_pending = true;
  sched_p->commit_at_update(this);
}

void task_info_t::grant() {
  granted = true;
  yielding = false;
  request_commit();
}

void task_info_t::withdraw() {
  granted = false;
  request_commit();
}

// The consumption's end is a timed notification while the task holds the
// processor; the body sleeps through preemptions.
void task_info_t::arm_consumption() {
  consume_resumed_at = simulated_time();
  consumption_armed = true;
  note_wake_at(consume_resumed_at + left_consume_time);
  resume_event.notify(left_consume_time);
}

// What the consumption has used up is taken off; one that ends at this very
// instant has already woken the body, and is left at zero.
void task_info_t::disarm_consumption() {
  consumption_armed = false;
  resume_event.cancel();
  const sc_time used = simulated_time() - consume_resumed_at;
  left_consume_time = left_consume_time > used ? left_consume_time - used : SC_ZERO_TIME;
}

inline void task_info_t::body_resumed() { last_resumed_body = {body_process, this}; }

void task_info_t::await_turn() {
  while (!may_go_on()) {
    awaits_resume = true;
    sc_core::wait();  // the body is statically sensitive to resume_event alone
    body_resumed();
  }
}

void task_info_t::await_consumption() {
  consuming = true;
  publish(consumption_signal, true);
  // Holding the processor with nothing else to commit, the consumption's
  // clock starts now, as the commit would start it at this update phase.
  if (granted && holds_processor && !commit_pending)
    arm_consumption();
  else
    request_commit();
  for (;;) {
    sc_core::wait();  // the body is statically sensitive to resume_event alone
    body_resumed();
    if (left_consume_time == SC_ZERO_TIME) break;  // ended as the processor was withdrawn
    if (consumption_armed && simulated_time() - consume_resumed_at >= left_consume_time) break;
  }
  consumption_armed = false;
  left_consume_time = SC_ZERO_TIME;
  consuming = false;
  publish(consumption_signal, false);
}

// A channel or synchronisation wait that returns within the delta cycle
// leaves no trace: the commit sees the task waiting only if its body is
// still inside it at the update phase.
void task_info_t::begin_sync_wait() {
  sync_wait = true;
  publish(waiting_comm_sync_signal, true);
  synchronised_flag = true;
  request_commit();
}

void task_info_t::end_sync_wait() {
  sync_wait = false;
  publish(waiting_comm_sync_signal, false);
  request_commit();
  await_turn();
}

void task_info_t::set_period_wait(bool waits) {
  period_wait = waits;
  publish(waiting_period_signal, waits);
  request_commit();
}

// The job the body waits for is released: with the processor the body goes
// on, without it the task is ready.
void task_info_t::start_released_job() {
  next_job();
  if (sched_p != nullptr) sched_p->deadline_changed(this);
  set_period_wait(false);
}

void task_info_t::run_body() {
  body_resumed();
  await_turn();
  if (task_functionality != nullptr) task_functionality();
  ended = true;
  request_commit();
}

bool task_info_t::zero_consumption_stalls() {
  const sc_time& now = simulated_time();
  if (now != last_zero_consume_time) {
    last_zero_consume_time = now;
    zero_consumes_at_time = 0;
    return false;
  }
  if (++zero_consumes_at_time < max_steps_without_time) return false;
  ZEMLO_ERROR_ABOUT(this, report_id::task, std::string("Task ") + name() + ": simulated time has not advanced over " +
              std::to_string(max_steps_without_time) + " zero-time consumptions at " + now.to_string() +
              ": the body never lets time pass. The run is stopped.");
  stop_run();
  return true;
}

// A release is counted whatever the task is doing; the current job, if it
// is still unfinished, is late once its deadline has passed.
void task_info_t::released() {
  ++jobs_released;
  if (jobs_released - 1 > jobs_ended && !current_job_missed && current_absolute_deadline < simulated_time())
    missed(simulated_time(), true);
}

// The current job ends now: its response time runs from its own release.
void task_info_t::job_ended() {
  const sc_time& now = simulated_time();
  record_response(now);
  if (now > current_absolute_deadline && !current_job_missed) missed(now, false);
  ++jobs_ended;
  stream.job_ended();
}

// The release of the job after the one that just ended is behind us: that
// job starts at once. A release at this very instant is waited for, as any.
bool task_info_t::next_release_passed() const { return current_release + Period < simulated_time(); }

bool task_info_t::job_began_now() const { return job_began == simulated_time(); }

void task_info_t::next_job() {
  job_began = simulated_time();
  current_release += Period;
  current_absolute_deadline += Period;
  current_job_missed = false;
}

void task_info_t::missed(const sc_time& seen_at, bool unfinished) {
  miss_deadline_flag = true;
  current_job_missed = true;
  stream.deadline_missed(current_absolute_deadline);
  const std::string head = std::string(this_task_handler.valid() ? this_task_handler.name() : name()) +
                           " tasks MISSED DEADLINE. \nperiod = " + Period.to_string() +
                           ", due trigger = " + current_absolute_deadline.to_string();
  if (unfinished)
    ZEMLO_WARNING_ABOUT(this, report_id::task, head + ", job released at " + current_release.to_string() + " still unfinished at " +
                                  seen_at.to_string());
  else
    ZEMLO_WARNING_ABOUT(this, report_id::task, head + ", actual trigger time = " + seen_at.to_string());
}

// At the end of the run, a released job that has not ended and whose
// deadline has come is late; its response time so far (a lower bound of
// the real one) counts among the response times.
void task_info_t::settle_unfinished_job() {
  if (!is_periodic_flag || jobs_released <= jobs_ended || job_settled) return;
  const sc_time& now = simulated_time();
  if (current_absolute_deadline > now) return;
  job_settled = true;
  if (!current_job_missed) missed(now, true);
  record_response(now);
}

void task_info_t::record_response(const sc_time& end) {
  const sc_time r = end - current_release;
  if (r > max_response_time_var) {
    max_response_time_var = r;
    location_of_max_response_time_var = current_release;
  }
}

// A release, timed by the scheduler's release timer: counted, shown to its
// observers, and the start of the job the body waits for.
void task_info_t::release_now() {
  released();
  stream.released();
  if (period_wait && jobs_released > jobs_ended) start_released_job();
}

processing_element* get_phy_address(task_info_t* task) { return task->get_scheduler()->get_PE(); }

void task_info_t::before_end_of_elaboration() {
  // Environment tasks are outside the drawn system.
  if (role == SYSTEM_TASK) record_element(this);
}

void task_info_t::end_of_elaboration() {
  if (role != SYSTEM_TASK) return;
  if (!WCET_set && WCEI_set) {
    if (sched_p == nullptr) {
      ZEMLO_ERROR_ABOUT(this, report_id::task, std::string("Task ") + name() +
                  " has a worst-case instruction count but no scheduler at the end of elaboration, so its WCET "
                  "cannot be derived.");
    } else if (sched_p->get_PE() == nullptr) {
      ZEMLO_ERROR_ABOUT(this, report_id::task, std::string("Task ") + name() + " has a worst-case instruction count but its scheduler " +
                  sched_p->name() + " has no processing element, so its WCET cannot be derived.");
    } else {
      processing_element* pe = sched_p->get_PE();
      const unsigned long long product = WCEI * static_cast<unsigned long long>(pe->get_CPI()) *
                                         static_cast<unsigned long long>(pe->get_clock_period_ns());
      WCET = sc_time(static_cast<double>(product), SC_NS);
    }
  }
  if (is_periodic_flag) {
    current_absolute_deadline = (Deadline == SC_ZERO_TIME) ? Period : Deadline;
    jobs_released = 1;  // the first job, at time zero
  }
}

void task_info_t::end_of_simulation() {
  if (role != SYSTEM_TASK) return;
  // Closes a stay in 'E' that the occupation accounting has not closed: the
  // run may stop in the very delta cycle in which the grant was withdrawn.
  if (state == TASK_EXECUTING) occupation_time += simulated_time() - occupation_interval_start_time;
  settle_unfinished_job();
}

}  // namespace zemlo
