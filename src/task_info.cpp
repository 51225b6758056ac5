#include "task_info.h"

#include "scheduling_policies.h"

#include "global_elements.h"
#include "processing_element.h"
#include "report.h"
#include "schedule_recorder.h"
#include "scheduler.h"
#include "sketch.h"

namespace zemlo {

using namespace sc_core;

namespace {
// Committed changes of a task's signals, as the state machine waits for them.
constexpr unsigned ACTIVE_ROSE = 1u << 0;
constexpr unsigned ACTIVE_FELL = 1u << 1;
constexpr unsigned CONSUMPTION_ROSE = 1u << 2;
constexpr unsigned CONSUMPTION_FELL = 1u << 3;
constexpr unsigned PERIOD_WAIT_ROSE = 1u << 4;
constexpr unsigned PERIOD_WAIT_FELL = 1u << 5;
constexpr unsigned SYNC_WAIT_ROSE = 1u << 6;
constexpr unsigned SYNC_WAIT_FELL = 1u << 7;
constexpr unsigned BODY_ENDED = 1u << 8;
constexpr unsigned ANY_SIGNAL_CHANGE = (1u << 8) - 1;

// What the state machine waits for in each state.
unsigned wake_set_of(task_state_t state) {
  switch (state) {
    case 'R': return ACTIVE_ROSE;
    case 'E': return ACTIVE_FELL | CONSUMPTION_FELL | PERIOD_WAIT_ROSE | SYNC_WAIT_ROSE | BODY_ENDED;
    case 'W': return PERIOD_WAIT_FELL | ACTIVE_FELL;
    case 'I': return PERIOD_WAIT_FELL | ACTIVE_ROSE;
    case 'C': return SYNC_WAIT_FELL | ACTIVE_FELL;
    case 'X': return SYNC_WAIT_FELL | ACTIVE_ROSE;
    case 'F': return 0;  // a finished task never runs again
    default: return ANY_SIGNAL_CHANGE;
  }
}
}  // namespace

void task_flag_signal::update() {
  const bool before = m_cur_val;
  sc_core::sc_signal<bool>::update();
  if (owner_ != nullptr && m_cur_val != before) owner_->signal_changed(m_cur_val ? rose_ : fell_);
}

void task_state_signal::update() {
  const unsigned char before = m_cur_val;
  sc_core::sc_signal<unsigned char>::update();
  if (owner_ != nullptr && m_cur_val != before) owner_->state_committed(before, m_cur_val);
}

task_info_t::task_info_t(sc_module_name name, VOIDFPTR f, task_role_t role_par)
    : sc_module(name),
      task_functionality(f),
      role(role_par),
      WCEI(0),
      WCET_set(false),
      WCEI_set(false),
      miss_deadline_flag(false),
      sched_p(nullptr),
      priority(0),
      priority_given_flag(false),
      prev_inc_state('R'),
      is_periodic_flag(false),
      finished_flag(false),
      body_returned(false),
      zero_consumes_at_time(0),
      wait_mask(ACTIVE_ROSE),
      wakeup_pending(false),
      jobs_released(0),
      jobs_ended(0),
      current_job_missed(false),
      job_settled(false),
      release_gen_started(false),
      recorder(nullptr),
      recorder_row(0),
      name_index(0),
      priority_index(0),
      ready_heap_position(-1),
      all_heap_position(-1) {
  if (role == ENV_TASK) return;

  priority = 255;
  consumption_signal.write(false);
  waiting_period_signal.write(false);
  waiting_comm_sync_signal.write(false);
  state_signal.write('R');
  state_signal.observe(this);
  consumption_signal.observe(this, CONSUMPTION_ROSE, CONSUMPTION_FELL);
  waiting_period_signal.observe(this, PERIOD_WAIT_ROSE, PERIOD_WAIT_FELL);
  waiting_comm_sync_signal.observe(this, SYNC_WAIT_ROSE, SYNC_WAIT_FELL);
  active_signal.observe(this, ACTIVE_ROSE, ACTIVE_FELL);

  // The state machine runs when a change it waits for is committed; it first
  // waits for the first grant. The grant's edges wake it directly (the body
  // waits on them anyway), the other changes through state_wakeup_event.
  // Releases are timed by a method of their own.
  sc_spawn_options on_wakeup;
  on_wakeup.spawn_method();
  on_wakeup.dont_initialize();
  on_wakeup.set_sensitivity(&state_wakeup_event);
  on_wakeup.set_sensitivity(&active_signal.posedge_event());
  on_wakeup.set_sensitivity(&active_signal.negedge_event());
  sc_spawn([this] { update_state_proc(); }, "update_state_proc", &on_wakeup);

  sc_spawn_options timed;
  timed.spawn_method();
  sc_spawn([this] { gen_release_event(); }, "gen_release_event", &timed);

  active_signal.write(false);

  task_info_by_name[std::string(this->name())] = this;
}

bool task_info_t::report_setter_phase(const char* call_name) {
  if (!simulation_started()) return false;
  ZEMLO_ERROR(std::string("Call to '") + call_name + "' for task " + name() +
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
  if (t == SC_ZERO_TIME) ZEMLO_ERROR(std::string("Setting Period of task ") + name() + " to 0.");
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
    ZEMLO_WARNING(msg);
  }
  if (t > Period && is_periodic_flag)
    ZEMLO_WARNING("Stablishing a Deadline=" + t.to_string() + " greater than the Period=" + Period.to_string() +
                  " for periodic task " + name());
  Deadline = t;
}

void task_info_t::set_priority(unsigned int pr) {
  report_setter_phase("set_priority");
  if (pr == 0)
    ZEMLO_ERROR(std::string("Priority of task ") + name() + " user priority cannot be 0 (value reserved).");
  priority = pr;
  priority_given_flag = true;
}

double task_info_t::utilization() {
  if (!is_periodic_flag) {
    ZEMLO_ERROR(std::string("No period has been settled for task ") + name() +
                ". Therefore, utilization cannot be statically calculated.");
    return 0.0;
  }
  return WCET / Period;
}

double task_info_t::density() {
  if (!deadline_settled()) {
    ZEMLO_ERROR(std::string("No deadline has been settled for task ") + name() +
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
    ZEMLO_ERROR(std::string("Reading worst case response time is supported for periodic tasks.") + name() +
                " is not periodic. Check its declaration.");
  if (results_available()) return max_response_time_var;
  ZEMLO_WARNING(std::string("Reading worst case response time of task ") + name() +
                " before simulation start. 0 time will be reported");
  return SC_ZERO_TIME;
}

sc_time task_info_t::location_of_worst_case_response_time() {
  if (!is_periodic_flag)
    ZEMLO_ERROR(std::string("Reading location of worst case response time is supported for periodic tasks.") +
                name() + " is not periodic. Check its declaration.");
  if (results_available()) return location_of_max_response_time_var;
  ZEMLO_ERROR(std::string("Reading location of worst case response time of task ") + name() +
              " before simulation start. 0 time will be reported");
  return SC_ZERO_TIME;
}

sc_time task_info_t::avg_response_time() {
  ZEMLO_ERROR("Avg. response times not implemented yet");
  return SC_ZERO_TIME;
}

sc_time task_info_t::std_dev_response_time() {
  ZEMLO_ERROR("std_dev_response_time not implemented yet");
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

bool task_info_t::becoming_ready_after_withdrawal() const {
  return state_signal.read() == 'E' && !waiting_period_signal.read() && !waiting_comm_sync_signal.read() &&
         !(finished_flag && !consumption_signal.read());
}

void task_info_t::signal_changed(unsigned change) {
  if ((change & wait_mask) == 0) return;
  wakeup_pending = true;
  if ((change & (ACTIVE_ROSE | ACTIVE_FELL)) == 0) state_wakeup_event.notify(SC_ZERO_TIME);
}

// Occupation is accounted and the ready queue kept where the state is
// committed, at the time the state takes effect.
void task_info_t::state_committed(task_state_t before, task_state_t now) {
  if (now == 'E')
    occupation_interval_start_time = simulated_time();
  else if (before == 'E')
    occupation_time += simulated_time() - occupation_interval_start_time;
  prev_inc_state = now;
  if (sched_p != nullptr && (before == 'R') != (now == 'R')) sched_p->ready_changed(this, now == 'R');
}

void task_info_t::write_state(task_state_t state) {
  state_signal.write(state);
  wait_mask = wake_set_of(state);
}

// After an error report that returns, the state stays as it was and the
// machine waits for any change of the task's signals.
void task_info_t::unexpected_transition(const std::string& msg) {
  ZEMLO_ERROR(msg);
  wait_mask = ANY_SIGNAL_CHANGE;
}

void task_info_t::update_state_proc() {
  if (!wakeup_pending) return;  // an edge of the grant it does not wait for
  wakeup_pending = false;
  const bool active = active_signal.read();
  const bool consuming = consumption_signal.read();
  const bool period_wait = waiting_period_signal.read();
  const bool sync_wait = waiting_comm_sync_signal.read();
  const task_state_t state = state_signal.read();

  switch (state) {
    case 'R':
      if (active) {
        write_state('E');
        arm_execution_wakeup();
      }
      return;

    case 'E':
      if (period_wait || sync_wait) {
        enter_wait(active, period_wait);
      } else if (finished_flag && !consuming) {
        if (sched_p) sched_p->post_trigger(TRIGGER_COMPLETION);
        write_state('F');
      } else if (!active || !consuming) {
        write_state('R');
      } else {
        unexpected_transition("Unexpected transition from -Execution- task state. Please, contact the authors.");
      }
      return;

    case 'W':
      if (!period_wait) {
        enter_execution(active, false, sync_wait);
      } else if (!active) {
        write_state('I');
      } else {
        unexpected_transition(std::string("Unexpected transition from EXECUTION state for task ") + name() +
                              " at time " + sc_time_stamp().to_string());
      }
      return;

    case 'I':
      if (!period_wait && active) {
        enter_execution(active, false, sync_wait);
      } else if (!period_wait) {
        if (sched_p) sched_p->post_trigger(TRIGGER_WAIT_END);
        write_state('R');
      } else if (active) {
        write_state('W');
      } else {
        unexpected_transition("Unknown transition from INACTIVE WAITING state for task.");
      }
      return;

    case 'C':
      if (!sync_wait) {
        enter_execution(active, period_wait, false);
      } else if (!active) {
        write_state('X');
      } else {
        unexpected_transition("Unknown triggering event in COMMUNICATING state for task.");
      }
      return;

    case 'X':
      if (!sync_wait && active) {
        enter_execution(active, period_wait, false);
      } else if (!sync_wait) {
        if (sched_p) sched_p->post_trigger(TRIGGER_WAIT_END);
        write_state('R');
      } else if (active) {
        write_state('C');
      } else {
        unexpected_transition("Unknown transition from INACTIVE COMMUNICATION/SYNCHRONIZATION state for task.");
      }
      return;

    case 'F':
      unexpected_transition(std::string("Task ") + name() +
                            " trying to execute after having reached FINISHED state, at time " +
                            sc_time_stamp().to_string());
      return;

    default:
      unexpected_transition("Task switching to Unknown state.");
      return;
  }
}

// The task resumes execution. A wait the body began in the very delta cycle in
// which the task resumed (a channel access right after wait_period returned,
// a wait_period right after a read) raised its signal in the same update as
// the edge that woke this process: that edge has passed, so the wait is taken
// at once, as the executing state would have on seeing it.
void task_info_t::enter_execution(bool active, bool period_wait, bool sync_wait) {
  if (period_wait || sync_wait) {
    enter_wait(active, period_wait);
    return;
  }
  write_state('E');
  arm_execution_wakeup();
}

// The task starts waiting for its next release (else on a channel or a
// synchronisation): its scheduler hears of it, and the state says whether
// the task still holds the processor.
void task_info_t::enter_wait(bool active, bool period_wait) {
  if (sched_p) sched_p->post_trigger(TRIGGER_WAIT_START);
  write_state(period_wait ? (active ? 'W' : 'I') : (active ? 'C' : 'X'));
}

// A body that returned before the task took the processor back (right after a
// blocking wait, say) has told its end already: look again at once, and the
// executing state finishes the task.
void task_info_t::arm_execution_wakeup() {
  if (!body_returned) return;
  wakeup_pending = true;
  state_wakeup_event.notify(SC_ZERO_TIME);
}

void task_info_t::run_body() {
  if (task_functionality != nullptr) task_functionality();
  body_returned = true;
  finished_flag = true;
  signal_changed(BODY_ENDED);
}

bool task_info_t::zero_consumption_stalls() {
  const sc_time& now = simulated_time();
  if (now != last_zero_consume_time) {
    last_zero_consume_time = now;
    zero_consumes_at_time = 0;
    return false;
  }
  if (++zero_consumes_at_time < max_steps_without_time) return false;
  ZEMLO_ERROR_ABOUT(this, std::string("Task ") + name() + ": simulated time has not advanced over " +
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
  const sc_time r = now - current_release;
  if (r > max_response_time_var) {
    max_response_time_var = r;
    location_of_max_response_time_var = current_release;
  }
  if (now > current_absolute_deadline && !current_job_missed) missed(now, false);
  ++jobs_ended;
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
  if (recorder != nullptr) recorder->deadline_missed(recorder_row, current_absolute_deadline);
  const std::string head = std::string(this_task_handler.valid() ? this_task_handler.name() : name()) +
                           " tasks MISSED DEADLINE. \nperiod = " + Period.to_string() +
                           ", due trigger = " + current_absolute_deadline.to_string();
  if (unfinished)
    ZEMLO_WARNING(head + ", job released at " + current_release.to_string() + " still unfinished at " +
                  seen_at.to_string());
  else
    ZEMLO_WARNING(head + ", actual trigger time = " + seen_at.to_string());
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
  const sc_time r = now - current_release;
  if (r > max_response_time_var) {
    max_response_time_var = r;
    location_of_max_response_time_var = current_release;
  }
}

void task_info_t::gen_release_event() {
  // Periodicity is decided once, at the first run; a zero period (accepted
  // only after its error report returned) would release in zero time for ever.
  if (!release_gen_started) {
    release_gen_started = true;
    if (!is_periodic_flag || Period == SC_ZERO_TIME) return;
  } else {
    released();
    task_release_event.notify(SC_ZERO_TIME);
  }
  note_wake_at(simulated_time() + Period);
  next_trigger(Period);
}

void task_info_t::before_end_of_elaboration() {
  // Environment tasks are outside the drawn system.
  if (role == SYSTEM_TASK && sketch_report.is_enabled()) sketch_report.draw(this);
}

void task_info_t::end_of_elaboration() {
  if (role != SYSTEM_TASK) return;
  if (!WCET_set && WCEI_set) {
    if (sched_p == nullptr) {
      ZEMLO_ERROR_ABOUT(this, std::string("Task ") + name() +
                  " has a worst-case instruction count but no scheduler at the end of elaboration, so its WCET "
                  "cannot be derived.");
    } else if (sched_p->get_PE() == nullptr) {
      ZEMLO_ERROR_ABOUT(this, std::string("Task ") + name() + " has a worst-case instruction count but its scheduler " +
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
  if (prev_inc_state == 'E') occupation_time += simulated_time() - occupation_interval_start_time;
  settle_unfinished_job();
}

}  // namespace zemlo
