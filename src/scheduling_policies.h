// The two kinds of scheduling policy, each described in one place.
//
// A triggering policy is a row of triggering_rules: which triggers end a
// task's turn (and which end it only under a policy that ranks tasks by
// their current job), whether yield() really yields. A dispatch policy is a class: what it prepares at the
// end of elaboration, how it keeps its ready queue, how it selects the next
// task, and what span the sufficient simulation time multiplies. Adding a
// policy means adding a row or a class, and a case in make_dispatch_policy.
#ifndef ZEMLO_SCHEDULING_POLICIES_H
#define ZEMLO_SCHEDULING_POLICIES_H

#include <systemc>

#include <memory>

#include "zemlo_types.h"

namespace zemlo {

// What can end the turn of the task holding the processor.
enum trigger_t : unsigned {
  TRIGGER_YIELD = 1u << 0,        // the task yields
  TRIGGER_COMPLETION = 1u << 1,   // the task's body has finished
  TRIGGER_TICK = 1u << 2,         // the tick timer of time slicing
  TRIGGER_WAIT_START = 1u << 3,   // the running task starts waiting (period, communication)
  TRIGGER_WAIT_END = 1u << 4,     // a task that waited without the processor is ready again
  TRIGGER_JOB_START = 1u << 5,    // the running task ended a late job and starts the next at once
};

struct triggering_rule_t {
  unsigned ends_grant;       // triggers on which the scheduler takes the processor back
  unsigned ends_idle_grant;  // the same while the task holding it does not execute
  unsigned reranks;          // the same, under a policy that ranks tasks by their current job
  bool yield_allowed;        // yield() yields (otherwise it is refused outside static schedules)
};

// The rule of a triggering policy; an unknown value behaves as NON_PREEMPTIVE.
const triggering_rule_t& triggering_rule(scheduler_triggering_policy_t policy);

// One dispatch policy of one scheduler.
class dispatch_policy_t {
 public:
  explicit dispatch_policy_t(scheduler& s) : sched(s) {}
  virtual ~dispatch_policy_t() = default;

  // At the end of elaboration, for a task set that is not empty: checks and
  // orders the tasks as the policy needs.
  virtual void prepare() = 0;
  // The triggers that end a grant under the scheduler's triggering rule,
  // and those that end it while its task does not execute.
  virtual unsigned ends_grant(const triggering_rule_t& rule) const {
    return rule.ends_grant | (ranks_by_job() ? rule.reranks : 0);
  }
  virtual unsigned ends_idle_grant(const triggering_rule_t& rule) const {
    return rule.ends_idle_grant | (ranks_by_job() ? rule.reranks : 0);
  }
  // The ranking of a task changes with its job (its absolute deadline).
  virtual bool ranks_by_job() const { return false; }
  // A yield is always a real yield (static schedules pass the processor on by yields).
  virtual bool yields_always() const { return false; }
  // Whether the policy has a span for the sufficient simulation time, and
  // that span: a cycle of a static schedule, the sum of the WCETs, or the
  // hyperperiod (held at the longest time the kernel represents).
  virtual bool has_simulation_span() = 0;
  virtual sc_core::sc_time simulation_span() = 0;

  // The ready queue: built at the first scheduling pass from the tasks'
  // states, then kept as tasks enter and leave 'R' (committed states only).
  virtual void start() {}
  virtual void ready_changed(task_info_t*, bool) {}
  // The absolute deadline or the periodicity of a task changed.
  virtual void deadline_changed(task_info_t*) {}
  // The next task; null when there is nothing to select: after an error
  // report, or when every task of a static schedule has finished.
  virtual task_info_t* select() = 0;

 protected:
  scheduler& sched;
  // The scheduler's fields the policies work on.
  taskset_by_name_t& task_set();
  tasks_by_priority_t& tasks_by_priority();
  static_schedule_by_task_info_pointers_t& static_schedule();
  unsigned int& static_schedule_position();
  taskset_by_name_t::iterator& scan_position();
  void order_tasks_by_priority();
  void check_priorities();
  void check_and_prepare_static_schedule();
  sc_core::sc_time sum_of_wcets(const static_schedule_by_task_info_pointers_t& schedule);
  sc_core::sc_time sum_of_wcets();
  bool task_set_is_periodic();
  sc_core::sc_time hyperperiod_or_longest_time();
  // The task's places the ready queues index it by.
  static unsigned& name_index(task_info_t* t);
  static unsigned priority_index(const task_info_t* t);
  static int& ready_heap_position(task_info_t* t);
  static int& all_heap_position(task_info_t* t);
  static task_state_t state_of(const task_info_t* t);
};

// The dispatch policy the scheduler's settings name.
std::unique_ptr<dispatch_policy_t> make_dispatch_policy(scheduler& s);

}  // namespace zemlo

#endif
