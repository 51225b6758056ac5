#include "task_info.h"

#include "global_elements.h"
#include "processing_element.h"
#include "report.h"
#include "scheduler.h"
#include "sketch.h"

namespace zemlo {

using namespace sc_core;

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
      prev_inc_state('R'),
      is_periodic_flag(false),
      finished_flag(false),
      body_returned(false),
      zero_consumes_at_time(0),
      state_proc_started(false),
      response_proc_in_job(false),
      release_gen_started(false) {
  if (role == ENV_TASK) return;

  priority = 255;
  consumption_signal.write(false);
  waiting_period_signal.write(false);
  waiting_comm_sync_signal.write(false);
  state_signal.write('R');

  execution_wakeup_set |= active_signal.negedge_event();
  execution_wakeup_set |= consumption_signal.negedge_event();
  execution_wakeup_set |= waiting_period_signal.posedge_event();
  execution_wakeup_set |= waiting_comm_sync_signal.posedge_event();
  execution_wakeup_set |= body_end_event;
  period_wait_falls_or_active_falls |= waiting_period_signal.negedge_event();
  period_wait_falls_or_active_falls |= active_signal.negedge_event();
  period_wait_falls_or_active_rises |= waiting_period_signal.negedge_event();
  period_wait_falls_or_active_rises |= active_signal.posedge_event();
  sync_wait_falls_or_active_falls |= waiting_comm_sync_signal.negedge_event();
  sync_wait_falls_or_active_falls |= active_signal.negedge_event();
  sync_wait_falls_or_active_rises |= waiting_comm_sync_signal.negedge_event();
  sync_wait_falls_or_active_rises |= active_signal.posedge_event();
  any_signal_change |= active_signal.value_changed_event();
  any_signal_change |= consumption_signal.value_changed_event();
  any_signal_change |= waiting_period_signal.value_changed_event();
  any_signal_change |= waiting_comm_sync_signal.value_changed_event();

  // Method processes re-armed with next_trigger: the same waits as threads,
  // without a coroutine switch on every state change.
  sc_spawn_options no_sensitivity;
  no_sensitivity.spawn_method();
  sc_spawn([this] { update_state_proc(); }, "update_state_proc", &no_sensitivity);

  sc_spawn_options on_state;
  on_state.spawn_method();
  on_state.set_sensitivity(&state_signal);
  sc_spawn([this] { account_occupation_time_proc(); }, "account_occupation_time_proc", &on_state);

  sc_spawn([this] { account_response_times_proc(); }, "account_response_times_proc",
           &no_sensitivity);
  sc_spawn([this] { gen_release_event(); }, "gen_release_event", &no_sensitivity);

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
  const sc_time::value_type now = sc_time_stamp().value();
  const sc_time::value_type next_boundary = ((now + period - 1) / period) * period;
  return sc_time::from_value(next_boundary - now);
}

bool task_info_t::becoming_ready_after_withdrawal() const {
  return state_signal.read() == 'E' && !waiting_period_signal.read() && !waiting_comm_sync_signal.read() &&
         !(finished_flag && !consumption_signal.read());
}

void task_info_t::update_state_proc() {
  if (!state_proc_started) {
    state_proc_started = true;
    next_trigger(active_signal.posedge_event());
    return;
  }

  const bool active = active_signal.read();
  const bool consuming = consumption_signal.read();
  const bool period_wait = waiting_period_signal.read();
  const bool sync_wait = waiting_comm_sync_signal.read();
  const task_state_t state = state_signal.read();

  // After an error report that returns, the state stays as it was and the
  // process waits for any change of the task's signals.
  auto unexpected = [&](const std::string& msg) {
    ZEMLO_ERROR(msg);
    next_trigger(any_signal_change);
  };

  switch (state) {
    case 'R':
      if (active) {
        state_signal.write('E');
        arm_execution_wakeup();
      } else {
        next_trigger(active_signal.posedge_event());
      }
      return;

    case 'E':
      if (period_wait) {
        if (sched_p) sched_p->running_task_to_wait_state_event.notify(SC_ZERO_TIME);
        state_signal.write(active ? 'W' : 'I');
        next_trigger(active ? period_wait_falls_or_active_falls : period_wait_falls_or_active_rises);
      } else if (sync_wait) {
        if (sched_p) sched_p->running_task_to_wait_state_event.notify(SC_ZERO_TIME);
        state_signal.write(active ? 'C' : 'X');
        next_trigger(active ? sync_wait_falls_or_active_falls : sync_wait_falls_or_active_rises);
      } else if (finished_flag && !consuming) {
        if (sched_p) sched_p->completion_event.notify(SC_ZERO_TIME);
        state_signal.write('F');
        // No trigger: a finished task never runs again.
      } else if (!active || !consuming) {
        state_signal.write('R');
        next_trigger(active_signal.posedge_event());
      } else {
        unexpected("Unexpected transition from -Execution- task state. Please, contact the authors.");
      }
      return;

    case 'W':
      if (!period_wait) {
        enter_execution(active, false, sync_wait);
      } else if (!active) {
        state_signal.write('I');
        next_trigger(period_wait_falls_or_active_rises);
      } else {
        unexpected(std::string("Unexpected transition from EXECUTION state for task ") + name() + " at time " +
                   sc_time_stamp().to_string());
      }
      return;

    case 'I':
      if (!period_wait && active) {
        enter_execution(active, false, sync_wait);
      } else if (!period_wait) {
        if (sched_p) sched_p->innactive_task_ends_wait_event.notify(SC_ZERO_TIME);
        state_signal.write('R');
        next_trigger(active_signal.posedge_event());
      } else if (active) {
        state_signal.write('W');
        next_trigger(period_wait_falls_or_active_falls);
      } else {
        unexpected("Unknown transition from INACTIVE WAITING state for task.");
      }
      return;

    case 'C':
      if (!sync_wait) {
        enter_execution(active, period_wait, false);
      } else if (!active) {
        state_signal.write('X');
        next_trigger(sync_wait_falls_or_active_rises);
      } else {
        unexpected("Unknown triggering event in COMMUNICATING state for task.");
      }
      return;

    case 'X':
      if (!sync_wait && active) {
        enter_execution(active, period_wait, false);
      } else if (!sync_wait) {
        if (sched_p) sched_p->innactive_task_ends_wait_event.notify(SC_ZERO_TIME);
        state_signal.write('R');
        next_trigger(active_signal.posedge_event());
      } else if (active) {
        state_signal.write('C');
        next_trigger(sync_wait_falls_or_active_falls);
      } else {
        unexpected("Unknown transition from INACTIVE COMMUNICATION/SYNCHRONIZATION state for task.");
      }
      return;

    case 'F':
      unexpected(std::string("Task ") + name() + " trying to execute after having reached FINISHED state, at time " +
                 sc_time_stamp().to_string());
      return;

    default:
      unexpected("Task switching to Unknown state.");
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
    if (sched_p) sched_p->running_task_to_wait_state_event.notify(SC_ZERO_TIME);
    if (period_wait) {
      state_signal.write(active ? 'W' : 'I');
      next_trigger(active ? period_wait_falls_or_active_falls : period_wait_falls_or_active_rises);
    } else {
      state_signal.write(active ? 'C' : 'X');
      next_trigger(active ? sync_wait_falls_or_active_falls : sync_wait_falls_or_active_rises);
    }
    return;
  }
  state_signal.write('E');
  arm_execution_wakeup();
}

// A body that returned before the task took the processor back (right after a
// blocking wait, say) has notified its end already: look again at once, and
// the executing state finishes the task.
void task_info_t::arm_execution_wakeup() {
  if (body_returned)
    next_trigger(SC_ZERO_TIME);
  else
    next_trigger(execution_wakeup_set);
}

void task_info_t::run_body() {
  if (task_functionality != nullptr) task_functionality();
  body_returned = true;
  finished_flag = true;
  body_end_event.notify(SC_ZERO_TIME);
}

bool task_info_t::zero_consumption_stalls() {
  const sc_time& now = sc_time_stamp();
  if (now != last_zero_consume_time) {
    last_zero_consume_time = now;
    zero_consumes_at_time = 0;
    return false;
  }
  if (++zero_consumes_at_time < max_steps_without_time) return false;
  ZEMLO_ERROR(std::string("Task ") + name() + ": simulated time has not advanced over " +
              std::to_string(max_steps_without_time) + " zero-time consumptions at " + now.to_string() +
              ": the body never lets time pass. The run is stopped.");
  sc_stop();
  return true;
}

void task_info_t::account_occupation_time_proc() {
  const task_state_t state = state_signal.read();
  if (state == 'E')
    occupation_interval_start_time = sc_time_stamp();
  else if (prev_inc_state == 'E')
    occupation_time += sc_time_stamp() - occupation_interval_start_time;
  prev_inc_state = state;
}

void task_info_t::account_response_times_proc() {
  if (!response_proc_in_job) {
    last_release = sc_time_stamp();
    response_proc_in_job = true;
    next_trigger(end_response_event);
    return;
  }
  const sc_time r = sc_time_stamp() - last_release;
  if (r > max_response_time_var) {
    max_response_time_var = r;
    location_of_max_response_time_var = last_release;
  }
  response_proc_in_job = false;
  next_trigger(task_release_event);
}

void task_info_t::gen_release_event() {
  // Periodicity is decided once, at the first run; a zero period (accepted
  // only after its error report returned) would release in zero time for ever.
  if (!release_gen_started) {
    release_gen_started = true;
    if (!is_periodic_flag || Period == SC_ZERO_TIME) return;
  } else {
    task_release_event.notify(SC_ZERO_TIME);
  }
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
      ZEMLO_ERROR(std::string("Task ") + name() +
                  " has a worst-case instruction count but no scheduler at the end of elaboration, so its WCET "
                  "cannot be derived.");
    } else if (sched_p->get_PE() == nullptr) {
      ZEMLO_ERROR(std::string("Task ") + name() + " has a worst-case instruction count but its scheduler " +
                  sched_p->name() + " has no processing element, so its WCET cannot be derived.");
    } else {
      processing_element* pe = sched_p->get_PE();
      const unsigned long long product = WCEI * static_cast<unsigned long long>(pe->get_CPI()) *
                                         static_cast<unsigned long long>(pe->get_clock_period_ns());
      WCET = sc_time(static_cast<double>(product), SC_NS);
    }
  }
  if (is_periodic_flag) current_absolute_deadline = (Deadline == SC_ZERO_TIME) ? Period : Deadline;
}

void task_info_t::end_of_simulation() {
  if (role != SYSTEM_TASK) return;
  // Closes a stay in 'E' that the occupation accounting has not closed: the
  // run may stop in the very delta cycle in which the grant was withdrawn.
  if (prev_inc_state == 'E') occupation_time += sc_time_stamp() - occupation_interval_start_time;
}

}  // namespace zemlo
