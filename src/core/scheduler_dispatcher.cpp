// The dispatcher of a scheduler and its tick timer.
#include "scheduler.h"

#include "global_elements.h"
#include "report.h"
#include "task_info.h"

namespace zemlo {

using namespace sc_core;

void scheduler::gen_tick_timer_event() {
  if (!tick_timer_started) {
    tick_timer_started = true;
    if (!time_slicing_on) return;
  }
  tick_timer_event.notify(SC_ZERO_TIME);
  post_trigger(TRIGGER_TICK);
  last_tick = simulated_time();
  next_tick = last_tick + tick_timer_delay;
  note_wake_at(next_tick);
  next_trigger(tick_timer_delay);
}

// The dispatcher, one activation per step:
//   START    the first pass, at time zero (the ready queue is built first);
//   SELECT   the end of a pass, after its scheduling time (without one,
//            the pass ends at the update phase instead: select_at_update);
//   GRANTED  a trigger heard while a task holds the grant: withdraw it and
//            pass again;
//   IDLE     no more passes (no tasks, or a selection that failed).
// A pass shows 'S', stops the run at the time limit, takes the scheduling
// time (zero: none, the selection follows the commits of the same delta
// cycle), then selects, counts, grants and shows 'I'.
void scheduler::scheduler_proc() {
  switch (dispatcher_step) {
    case DISPATCHER_START:
      if (tasks_assigned == nullptr || tasks_assigned->empty() || !dispatch_policy) {
        dispatcher_step = DISPATCHER_IDLE;  // never dispatches
        return;
      }
      dispatch_policy->start();
      ready_queue_built = true;
      begin_scheduling_pass();
      return;

    case DISPATCHER_SELECT:
      end_scheduling_pass();
      return;

    case DISPATCHER_GRANTED:
      granted_task->withdraw();
      begin_scheduling_pass();
      return;

    case DISPATCHER_IDLE:
      return;
  }
}

// The scheduler's state, to its signal and its stream.
// Inline: it runs twice a scheduling pass.
inline void scheduler::show_state(unsigned char s) {
  state = s;
  if (signals_observed) state_signal.publish(s);
  stream.state_committed(static_cast<char>(s));
}

void scheduler::begin_scheduling_pass() {
  show_state('S');
  const sc_time& now = simulated_time();
  if (now >= global_sim_time) stop_run();
  if (now != last_pass_time) {
    last_pass_time = now;
    passes_without_time = 0;
  } else if (++passes_without_time == max_steps_without_time) {
    ZEMLO_ERROR_ABOUT(
        this, report_id::scheduler, "Scheduler " + std::string(name()) + ": simulated time has not advanced over " +
                  std::to_string(max_steps_without_time) + " scheduling passes at " + now.to_string() +
                  ": its tasks take no time (a static schedule of zero-time turns, a zero WCET?). The run is stopped.");
    stop_run();
    dispatcher_step = DISPATCHER_IDLE;
    return;
  }
  // The selection sees every change committed with the withdrawal, and
  // triggers that come meanwhile are seen by it rather than heard. After a
  // scheduling time it comes in a later activation; without one, at the
  // end of this delta cycle's update phase, after the commits, where the
  // next delta cycle's activation would see the same.
  pending_scheduling_time = scheduling_time;
  note_wake_at(now + pending_scheduling_time);
  dispatcher_step = DISPATCHER_SELECT;
  if (pending_scheduling_time == SC_ZERO_TIME)
    select_after_commits();
  else
    next_trigger(pending_scheduling_time);
}

// A pass's selection at the update phase: the triggers posted since the
// pass began are the selection's to see, not heard again, and a run
// stopped in this delta cycle selects nothing more.
void scheduler::select_at_update() {
  pass_event.cancel();
  if (sc_get_curr_simcontext()->sim_status() != SC_SIM_OK) return;
  end_scheduling_pass();
}

void scheduler::end_scheduling_pass() {
  if (pending_scheduling_time > SC_ZERO_TIME) sched_comp_time += pending_scheduling_time;
  task_info_t* next = dispatch_policy->select();
  if (next == nullptr) {  // unsupported policy (reported), or nothing left: stop dispatching
    dispatcher_step = DISPATCHER_IDLE;
    return;
  }
  if (previous_task != nullptr && next != previous_task) ++n_context_changes;
  previous_task = next;
  ++n_schedulings;
  show_state('I');
  granted_task = next;
  next->grant();
  if (time_slicing_on) check_scheduling_time(scheduling_time);
  dispatcher_step = DISPATCHER_GRANTED;
}

}  // namespace zemlo
