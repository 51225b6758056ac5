// Construction and configuration of a scheduler, and the few calls through
// which the task side reaches it.
#include "scheduler.h"

#include "global_elements.h"
#include "report.h"
#include "task_info.h"

namespace zemlo {

using namespace sc_core;

// Commits, at the update phase of a delta cycle, the state of the tasks
// whose runtime changed in it; then, when a pass with no scheduling time
// is due, the selection, which sees every change of the delta cycle just as
// it would from the next one, and the grant's commit.
class state_commits_t : public sc_prim_channel {
 public:
  // Kernel objects need distinct names, so each scheduler's channel gets a generated one.
  explicit state_commits_t(scheduler* owner) : sc_prim_channel(sc_gen_unique_name("state_commits")), owner_(owner) {}
  void add(task_info_t* task) {
    // A task added while update() runs its selection needs no new request: the second
    // commit_pending of that same call takes it.
    if (!updating_) request_update();
    pending_.push_back(task);
  }
  void request_selection() {
    select_due_ = true;
    request_update();
  }

 private:
  scheduler* owner_;
  std::vector<task_info_t*> pending_;
  bool select_due_ = false;
  bool updating_ = false;
  void commit_pending() {
    // commit() must not lead back to add(), since a push_back here would invalidate the loop's
    // iterators.
    for (task_info_t* task : pending_) task->commit();
    pending_.clear();
  }
  void update() override {
    updating_ = true;
    commit_pending();
    if (select_due_) {
      // Cleared before the call, so that a selection requested from within it is not lost.
      select_due_ = false;
      owner_->select_at_update();
      // Commits the states that the selection itself changed, in the same update phase instead of
      // a delta cycle later.
      commit_pending();
    }
    updating_ = false;
  }
};

// Starts without a task set; allocate() can supply one during elaboration.
scheduler::scheduler(sc_module_name sched_name, sc_time ttimer_delay, bool time_slicing_flag,
                     scheduler_triggering_policy_t scheduler_triggering_policy_par,
                     scheduler_policy_t scheduler_policy_par)
    : sc_module(sched_name), tasks_assigned(nullptr) {
  init(ttimer_delay, time_slicing_flag, scheduler_triggering_policy_par, scheduler_policy_par);
}

scheduler::scheduler(taskset_by_name_t* tasks_assigned_p, sc_module_name sched_name, sc_time ttimer_delay,
                     bool time_slicing_flag, scheduler_triggering_policy_t scheduler_triggering_policy_par,
                     scheduler_policy_t scheduler_policy_par)
    : sc_module(sched_name), tasks_assigned(nullptr) {
  init(ttimer_delay, time_slicing_flag, scheduler_triggering_policy_par, scheduler_policy_par);
  tasks_assigned = tasks_assigned_p;
}

// Shared by both constructors. The processes it spawns capture this, so the scheduler has to
// outlive the simulation's run.
void scheduler::init(sc_time ttimer_delay, bool time_slicing_flag,
                     scheduler_triggering_policy_t scheduler_triggering_policy_par,
                     scheduler_policy_t scheduler_policy_par) {
  total_n_tasks = 0;
  tikz_trace_file = nullptr;
  ttikz_start_trace_time = ttikz_end_trace_time = SC_ZERO_TIME;
  dispatcher_step = DISPATCHER_START;
  granted_task = previous_task = nullptr;
  tick_timer_started = false;
  ready_queue_built = false;
  releases_started = false;
  passes_without_time = 0;
  listened_triggers = listened_when_idle = 0;

  // The dispatcher is a method process, statically sensitive to the pass
  // event, which it hears only while a task holds the grant (its wait for
  // the scheduling time is dynamic, and a dynamic wait silences the static
  // one); the triggers its policies do not listen to never notify it.
  sc_spawn_options dispatcher_opts;
  dispatcher_opts.spawn_method();
  dispatcher_opts.set_sensitivity(&pass_event);
  // The options do not ask to skip initialization, so the dispatcher also runs once at the start,
  // before any pass event.
  sched_phandler = sc_spawn([this] { scheduler_proc(); }, "scheduler_proc", &dispatcher_opts);
  sc_spawn_options method_opts;
  method_opts.spawn_method();

  tick_timer_delay = ttimer_delay;
  last_tick = SC_ZERO_TIME;
  scheduler_triggering_policy = scheduler_triggering_policy_par;
  time_slicing_on = time_slicing_flag;
  // A refused policy is reported, then replaced, so that the scheduler still has a usable one if
  // the report returns.
  scheduler_policy = refused_policy(scheduler_policy_par) ? STATIC_PRIORITIES : scheduler_policy_par;
  static_priorities_policy = USER_PRIORITIES;
  dynamic_priorities_policy = EARLIEST_DEADLINE_FIRST;
  // Comes after the three policies are set, because the name is derived from them.
  name_builtin_policy();
  sufficient_global_sim_time_factor = 0;

  state = 'E';
  consumption_shown = true;
  waiting_shown = false;
  state_signal.show(&state, &signals_observed);
  consumption_signal.show(&consumption_shown);
  waiting_signal.show(&waiting_shown);
  // A primitive channel cannot be created once the simulation runs, so it is made here and not on
  // first use.
  state_commits = std::make_unique<state_commits_t>(this);

  sched_comp_time = SC_ZERO_TIME;
  n_schedulings = 0;
  n_context_changes = 0;
  PE = nullptr;

  // These two methods have no static sensitivity: each runs once at initialization and again only
  // when it has set its own next trigger.
  sc_spawn([this] { gen_tick_timer_event(); }, "gen_tick_timer_event", &method_opts);
  sc_spawn([this] { release_proc(); }, "release_timer", &method_opts);
  start_time_limit_watch();

  scheduling_time = SC_ZERO_TIME;
  scheduler_trace_file = nullptr;

  // The key is the full hierarchical name, so schedulers with the same short name in different
  // modules stay apart.
  scheds_by_name[std::string(name())] = this;
}


// The setters use the result as their guard: once the simulation runs, the call is reported and
// the setting keeps its value.
bool scheduler::not_running_or_report(const std::string& msg) {
  if (!sc_is_running()) return true;
  ZEMLO_ERROR_ABOUT(this, report_id::scheduler, msg);
  return false;
}

// Stricter than not_running_or_report: it also refuses calls from the kernel's end-of-elaboration
// and start-of-simulation callbacks, and after the simulation has stopped.
bool scheduler::elaborating_or_report(const std::string& operation) {
  if ((sc_get_status() & SC_ELABORATION) != 0) return true;
  ZEMLO_ERROR_ABOUT(this, report_id::scheduler, "Scheduler " + std::string(name()) + ": " + operation +
                              " has to be called at elaboration time (before the sc_start).");
  return false;
}

void scheduler::set_triggering_policy(scheduler_triggering_policy_t policy) {
  if (not_running_or_report("While setting triggering policy of scheduler " + std::string(name()) +
                            ". This has to be done before the simulation starts."))
    scheduler_triggering_policy = policy;
}

void scheduler::enable_time_slicing() {
  if (not_running_or_report("Time slicing in scheduler " + std::string(name()) +
                            " has to be set before the simulation starts."))
    time_slicing_on = true;
}

void scheduler::set_tick_timer_delay(sc_time t) {
  if (not_running_or_report("Tick timer delay in scheduler " + std::string(name()) +
                            " has to be set before the simulation starts."))
    tick_timer_delay = t;
}

// Has to follow each change to one of the three policies, or the name would stay that of the
// former choice.
void scheduler::name_builtin_policy() {
  dispatch_policy_name = builtin_dispatch_policy(scheduler_policy, static_priorities_policy, dynamic_priorities_policy);
}

// Reports the two policies it refuses. The callers differ in what follows: init falls back on
// STATIC_PRIORITIES, while set_policy keeps the present policy.
bool scheduler::refused_policy(scheduler_policy_t policy) {
  if (policy != RANDOM_SCHEDULING && policy != PSEUDO_RANDOM_SCHEDULING) return false;
  ZEMLO_ERROR_ABOUT(this, report_id::scheduler,
                    "Scheduler " + std::string(name()) + ": " +
                        (policy == RANDOM_SCHEDULING ? "RANDOM" : "PSEUDO-RANDOM") +
                        " scheduling not implemented yet; choose another dispatch policy.");
  return true;
}

void scheduler::set_policy(scheduler_policy_t policy) {
  if (refused_policy(policy)) return;
  if (not_running_or_report("Dispatch Policy in scheduler " + std::string(name()) +
                            " has to be set and configured before the simulation starts.")) {
    scheduler_policy = policy;
    name_builtin_policy();
  }
}

void scheduler::set_static_priorities_policy(static_priorities_policy_t policy) {
  set_policy(STATIC_PRIORITIES);
  // set_policy has already reported a call made too late, so this returns without a second error.
  if (sc_is_running()) return;
  static_priorities_policy = policy;
  // set_policy named the policy while the former static choice was still in place, so the name is
  // derived again.
  name_builtin_policy();
}

void scheduler::set_dynamic_priorities_policy(dynamic_priorities_policy_t policy) {
  set_policy(DYNAMIC_PRIORITIES);
  if (sc_is_running()) return;
  dynamic_priorities_policy = policy;
  name_builtin_policy();
}

void scheduler::set_round_robin() {
  set_preemptive();
  set_policy(CYCLE_EXECUTIVE);
  enable_time_slicing();
  // Comes last, since set_policy writes the built-in name for CYCLE_EXECUTIVE. A later set_policy
  // replaces this name in turn.
  if (!sc_is_running()) dispatch_policy_name = "round_robin";
}

void scheduler::allocate(taskset_by_name_t* taskset) {
  // Only the pointer is kept, so the set has to stay alive while the scheduler uses it.
  if (elaborating_or_report("allocate()")) tasks_assigned = taskset;
}

void scheduler::map_to(processing_element* pe) {
  if (elaborating_or_report("map_to()")) PE = pe;
}

void scheduler::set_sufficient_global_simulation_time(unsigned int n) {
  const std::string prefix = "Scheduler " + std::string(name()) + ": ";
  if ((sc_get_status() & SC_ELABORATION) == 0) {
    ZEMLO_ERROR_ABOUT(this, report_id::scheduler, prefix +
                          "set_sufficient_global_simulation_time(n) has to be called at elaboration time (before the "
                          "sc_start).");
    return;
  }
  if (n == 0) {
    ZEMLO_ERROR_ABOUT(this, report_id::scheduler, prefix +
                          "set_sufficient_global_simulation_time(0) invalid. The multiplication factor has to be 1 "
                          "(default), or bigger.");
    return;
  }
  // Builds a policy from the present settings just to ask it, then drops it. The dispatch policy
  // and the task set therefore have to be in place before this call; a later change is not checked
  // again.
  if (make_dispatch_policy(*this)->has_simulation_span()) {
    sufficient_global_sim_time_factor = n;
  } else {
    ZEMLO_WARNING_ABOUT(this, report_id::scheduler, prefix +
                            "set_sufficient_global_simulation_time() will not take effect because the scheduler is "
                            "neither static, nor it has assigned a periodic task set");
  }
}

void scheduler::set_static_comm_scheduling(llink_set_t schedule) {
  check_call_before_sim_start("set_static_comm_scheduling by llink");
  // Tested again after the check above, so that a late call changes nothing even if its report
  // returns. The three overloads fill separate fields, and none clears the others.
  if (!simulation_started()) static_comm_schedule = schedule;
}

void scheduler::set_static_comm_scheduling(static_comm_schedule_by_link_names_t schedule) {
  check_call_before_sim_start("set_static_comm_scheduling by link names");
  if (!simulation_started()) static_comm_schedule_by_name = schedule;
}

void scheduler::set_static_comm_scheduling(name_pair_vector_t schedule) {
  check_call_before_sim_start("set_static_comm_scheduling by task link names");
  if (!simulation_started()) static_comm_schedule_by_task_names = schedule;
}


// Defined here because the unique_ptr can destroy a state_commits_t only where that class is
// complete.
scheduler::~scheduler() = default;

// ---------------------------------------------------------------- the task side

// A trigger heard only while the task holding the processor idles is also
// heard when that task's job began at this very instant: it has executed
// nothing yet, and the jobs released with it are as much candidates.
void scheduler::post_trigger(unsigned trigger) {
  // With listened_triggers 2 and listened_when_idle 4, trigger 2 passes at once. Trigger 4 passes
  // only if a task holds the grant and is either not executing or began its job at this instant;
  // with no granted task it is dropped.
  if ((listened_triggers & trigger) == 0 &&
      ((listened_when_idle & trigger) == 0 || granted_task == nullptr ||
       (granted_task->state == TASK_EXECUTING && !granted_task->job_began_now())))
    return;
  // A delta notification: the pass runs in the next delta cycle, after this one's updates, and
  // several triggers in one delta cycle merge into one pass.
  pass_event.notify(SC_ZERO_TIME);
}

void scheduler::commit_at_update(task_info_t* task) { state_commits->add(task); }

void scheduler::select_after_commits() { state_commits->request_selection(); }

// The ready queue exists from the dispatcher's first run on, which builds it
// from the states committed by then.
void scheduler::ready_changed(task_info_t* task, bool ready) {
  if (ready_queue_built) dispatch_policy->ready_changed(task, ready);
}

void scheduler::deadline_changed(task_info_t* task) {
  if (ready_queue_built) dispatch_policy->deadline_changed(task);
}

// A late job's successor started at once, with a new deadline.
void scheduler::job_started_at_once(task_info_t* task) {
  // The queue gets the new deadline before the trigger goes out, so that the pass it causes orders
  // the task by it.
  deadline_changed(task);
  post_trigger(TRIGGER_JOB_START);
}

bool scheduler::yields() const {
  // Until a policy object exists, the configured policy answers instead, and of those only
  // STATIC_SCHEDULING yields regardless of the triggering.
  if (dispatch_policy) return dispatch_policy->yields_always() || triggering().yield_allowed;
  return scheduler_policy == STATIC_SCHEDULING || triggering().yield_allowed;
}

}  // namespace zemlo
