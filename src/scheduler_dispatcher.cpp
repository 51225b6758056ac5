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
    if (!t_slicing_flag) return;
  }
  tick_timer_event.notify(SC_ZERO_TIME);
  last_tick = simulated_time();
  next_tick = last_tick + tick_timer_delay;
  note_wake_at(next_tick);
  next_trigger(tick_timer_delay);
}

// The dispatcher loop, one activation per wait of the loop:
//   START    steps 1-3: 'S', stop check, scheduling time (or one delta);
//   SELECT   steps 4-10: select, count, 'I', grant, wait for a trigger;
//   GRANTED  step 11: withdraw the grant, then START again;
//   IDLE     no more passes (no tasks, or a selection that failed).
void scheduler::scheduler_proc() {
  switch (dispatcher_step) {
    case DISPATCHER_START:
      if (tasks_assigned == nullptr || tasks_assigned->empty() || !dispatch_policy) {
        dispatcher_step = DISPATCHER_IDLE;  // never dispatches
        return;
      }
      dispatch_policy->start();
      begin_scheduling_pass();
      return;

    case DISPATCHER_SELECT: {
      if (pending_scheduling_time > SC_ZERO_TIME) sched_comp_time += pending_scheduling_time;
      task_info_t* next = dispatch();
      withdrawn_task = nullptr;
      if (next == nullptr) {  // unsupported policy (reported), or nothing left: stop dispatching
        dispatcher_step = DISPATCHER_IDLE;
        return;
      }
      if (previous_task != nullptr && next != previous_task) ++n_context_changes;
      previous_task = next;
      ++n_schedulings;
      state_signal.write('I');
      next->active_signal.write(true);
      granted_task = next;
      if (t_slicing_flag) check_scheduling_time(scheduling_time);
      dispatcher_step = DISPATCHER_GRANTED;
      return;  // static sensitivity: the triggers
    }

    case DISPATCHER_GRANTED:
      // Only the ticks are notified whether or not the policy listens to them.
      if (t_slicing_flag && (listened_when_idle & TRIGGER_TICK) == 0 && !woken_by_listened_trigger()) return;
      granted_task->active_signal.write(false);
      withdrawn_task = granted_task;
      begin_scheduling_pass();
      return;

    case DISPATCHER_IDLE:
      return;
  }
}

// The task side notifies only the triggers the policies listen to; the
// ticks come whether or not.
bool scheduler::woken_by_listened_trigger() const {
  const unsigned heard = listened_when_idle;
  return ((heard & TRIGGER_YIELD) && yield_event.triggered()) ||
         ((heard & TRIGGER_COMPLETION) && completion_event.triggered()) ||
         ((heard & TRIGGER_WAIT_START) && running_task_to_wait_state_event.triggered()) ||
         ((heard & TRIGGER_JOB_START) && job_start_event.triggered()) ||
         ((heard & TRIGGER_WAIT_END) && innactive_task_ends_wait_event.triggered());
}

void scheduler::begin_scheduling_pass() {
  state_signal.write('S');
  const sc_time& now = simulated_time();
  if (now >= global_sim_time) stop_run();
  if (now != last_pass_time) {
    last_pass_time = now;
    passes_without_time = 0;
  } else if (++passes_without_time == max_steps_without_time) {
    ZEMLO_ERROR("Scheduler " + std::string(name()) + ": simulated time has not advanced over " +
                std::to_string(max_steps_without_time) + " scheduling passes at " + now.to_string() +
                ": its tasks take no time (a static schedule of zero-time turns, a zero WCET?). The run is stopped.");
    stop_run();
    dispatcher_step = DISPATCHER_IDLE;
    return;
  }
  pending_scheduling_time = scheduling_time;
  note_wake_at(now + pending_scheduling_time);
  dispatcher_step = DISPATCHER_SELECT;
  next_trigger(pending_scheduling_time);  // zero: the next delta cycle
}

// With a zero scheduling time the task preempted in this pass still reads
// 'E' (its state machine turns it 'R' in this very delta cycle); it is as
// ready as a preempted task is after a non-zero scheduling time.
task_info_t* scheduler::dispatch() {
  task_info_t* withdrawn =
      withdrawn_task != nullptr && withdrawn_task->becoming_ready_after_withdrawal() ? withdrawn_task : nullptr;
  return dispatch_policy->select(withdrawn);
}

}  // namespace zemlo
