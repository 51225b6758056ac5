// The two kinds of scheduling policy, each described in one place.
//
// A triggering policy is a row of triggering_rules: which triggers end a
// task's turn (and which end it only under a policy that ranks tasks by
// their current job), whether yield() really yields. A dispatch policy is a
// class: what it prepares at the end of elaboration, how it keeps its ready
// queue, how it selects the next task, and what span the sufficient
// simulation time multiplies. Dispatch policies are registered by name; a
// model or a task library adds its own with register_dispatch_policy.
#ifndef ZEMLO_SCHEDULING_POLICIES_H
#define ZEMLO_SCHEDULING_POLICIES_H

#include <systemc>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zemlo_declarations.h"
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

// One dispatch policy of one scheduler: which of its tasks holds the
// processor next. A scheduler makes its policy at the end of elaboration,
// through the registry below, from the name it was given
// (scheduler::set_dispatch_policy, or the older setters, which name the
// built-in policies).
//
// A policy of one's own derives from this class and implements:
//   prepare()              once, at the end of elaboration (the task set is
//                          not empty): check the tasks, order them;
//   select()               the task to grant next; when no task is ready it
//                          still returns one (the task then holds the
//                          processor without executing, and a release of any
//                          task makes the scheduler decide again); null stops
//                          dispatching for good (after an error report);
//   has_simulation_span(), simulation_span()
//                          the span that set_sufficient_global_simulation_time
//                          multiplies (a hyperperiod, a cycle), if any.
// and, when it keeps a ready queue instead of scanning the tasks:
//   start()                at the first scheduling pass, at time zero: build
//                          the queue from the tasks' states;
//   ready_changed(t, r)    task t entered (r) or left 'R';
//   deadline_changed(t)    t's current job changed (its deadline, its release).
// ranks_by_job() says the ranking follows the current job, so the scheduler
// also decides again when a late job's successor starts at once.
// select, ready_changed and deadline_changed run for every scheduling
// decision: they must not allocate (size the queues in start()), build
// strings or look anything up by name.
class dispatch_policy_t {
 public:
  explicit dispatch_policy_t(scheduler& s) : sched(s) {}
  virtual ~dispatch_policy_t() = default;
  dispatch_policy_t(const dispatch_policy_t&) = delete;
  dispatch_policy_t& operator=(const dispatch_policy_t&) = delete;

  virtual void prepare() = 0;
  virtual task_info_t* select() = 0;
  virtual bool has_simulation_span() = 0;
  virtual sc_core::sc_time simulation_span() = 0;

  virtual void start() {}
  virtual void ready_changed(task_info_t*, bool) {}
  virtual void deadline_changed(task_info_t*) {}
  virtual bool ranks_by_job() const { return false; }

  // A yield is always a real yield (static schedules pass the processor on by yields).
  virtual bool yields_always() const { return false; }
  // The triggers that end a grant under the scheduler's triggering rule,
  // and those that end it while its task does not execute.
  virtual unsigned ends_grant(const triggering_rule_t& rule) const {
    return rule.ends_grant | (ranks_by_job() ? rule.reranks : 0);
  }
  virtual unsigned ends_idle_grant(const triggering_rule_t& rule) const {
    return rule.ends_idle_grant | (ranks_by_job() ? rule.reranks : 0);
  }

 protected:
  // The scheduler's public face (its name, settings, metrics).
  scheduler& owner() const { return sched; }
  // The scheduler's tasks, in name order.
  const taskset_by_name_t& tasks() const;
  // The task's place in name order, 0 to n - 1: an index for the policy's
  // own arrays, set before prepare().
  static unsigned name_index(const task_info_t* t);
  // The committed state of the task ('R' ready, 'E' executing, ...).
  static task_state_t state_of(const task_info_t* t);
  static bool is_ready(const task_info_t* t) { return state_of(t) == 'R'; }
  // The release and the absolute deadline of the task's current job.
  static sc_core::sc_time current_release(const task_info_t* t);
  static sc_core::sc_time current_deadline(const task_info_t* t);

  // Fixed priorities: orders the tasks by the scheduler's priority
  // assignment (user priorities unless a monotonic one was set), after which
  // tasks_by_priority() lists them highest first and priority_index() gives
  // a task's place there; checks the priorities (0 is refused).
  void order_tasks_by_priority();
  const tasks_by_priority_t& tasks_by_priority() const;
  static unsigned priority_index(const task_info_t* t);
  void check_priorities();
  // Static schedules: checks and resolves the schedule the scheduler was
  // given, after which static_schedule() lists it.
  void check_and_prepare_static_schedule();
  const static_schedule_by_task_info_pointers_t& static_schedule() const;
  // Spans: the sum of the WCETs (of a schedule, or of every task), whether
  // every task is periodic, and their hyperperiod (held, with a warning, at
  // the longest time the kernel represents).
  sc_core::sc_time sum_of_wcets(const static_schedule_by_task_info_pointers_t& schedule) const;
  sc_core::sc_time sum_of_wcets() const;
  bool task_set_is_periodic() const;
  sc_core::sc_time hyperperiod_or_longest_time();

 private:
  scheduler& sched;
};

// ---------------------------------------------------------------- registry

// Makes the policy of one scheduler.
typedef std::function<std::unique_ptr<dispatch_policy_t>(scheduler&)> dispatch_policy_factory_t;

// Registers a policy under a name, by which scheduler::set_dispatch_policy
// and the XML front end's policy attribute choose it. The built-in names
// cannot be taken; registering a name again replaces its factory. Call it
// before the schedulers that use it end their elaboration (a task library
// may call it from a static initialiser).
void register_dispatch_policy(const std::string& name, dispatch_policy_factory_t factory);
template <class Policy>
void register_dispatch_policy(const std::string& name) {
  register_dispatch_policy(name, [](scheduler& s) { return std::unique_ptr<dispatch_policy_t>(new Policy(s)); });
}
bool dispatch_policy_registered(const std::string& name);
// The registered names: the built-in ones first, then the others in the
// order of their registration.
std::vector<std::string> registered_dispatch_policies();
// The same as a phrase: "a, b or c".
std::string registered_dispatch_policies_listed();

// The built-in policy the scheduler's older settings (scheduler_policy_t and
// its priority assignments) name; "" for a setting without a policy.
std::string builtin_dispatch_policy(scheduler_policy_t policy, static_priorities_policy_t priorities,
                                    dynamic_priorities_policy_t dynamic);

// The dispatch policy the scheduler's settings name.
std::unique_ptr<dispatch_policy_t> make_dispatch_policy(scheduler& s);

}  // namespace zemlo

#endif
