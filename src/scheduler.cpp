/*
 * Dispatches a task set on one processing element, granting one task at a time through its active
 * signal. Setters come first; the elaboration callbacks then spawn a process per task, check or
 * order the schedule and may raise the simulation time limit. During the run one method process
 * steps through select, grant and withdraw, keeping its position and the tasks involved in members
 * between activations, while another raises ticks for time slicing. The metrics divide the time
 * gathered by the tasks and the dispatcher by the simulated time, which is saved when the
 * simulation ends.
 */
#include "scheduler.h"

#include <algorithm>
#include <iostream>
#include <set>

#include "global_elements.h"
#include "network_interface.h"
#include "processing_element.h"
#include "report.h"
#include "sketch.h"
#include "task_info.h"
#include "taskset_functions.h"

namespace zemlo {

using namespace sc_core;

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
  // Set after init, which leaves this pointer alone; allocate can still replace it during
  // elaboration.
  tasks_assigned = tasks_assigned_p;
}

void scheduler::init(sc_time ttimer_delay, bool time_slicing_flag,
                     scheduler_triggering_policy_t scheduler_triggering_policy_par,
                     scheduler_policy_t scheduler_policy_par) {
  it_static_sched = 0;
  total_n_tasks = 0;
  tikz_trace_file = nullptr;
  ttikz_start_trace_time = ttikz_end_trace_time = SC_ZERO_TIME;
  dispatcher_step = DISPATCHER_START;
  granted_task = withdrawn_task = previous_task = nullptr;
  tick_timer_started = false;
  passes_without_time = 0;

  // The dispatcher and the tick timer are method processes re-armed with
  // next_trigger: a thread's waits at a fraction of its switch cost.
  sc_spawn_options method_opts;
  method_opts.spawn_method();
  // Without dont_initialize the process runs once in the initialization phase, and that run takes
  // the DISPATCHER_START step. Each later activation exists only because the previous one called
  // next_trigger.
  sched_phandler = sc_spawn([this] { scheduler_proc(); }, "scheduler_proc", &method_opts);

  tick_timer_delay = ttimer_delay;
  last_tick = SC_ZERO_TIME;
  scheduler_triggering_policy = scheduler_triggering_policy_par;
  t_slicing_flag = time_slicing_flag;
  scheduler_policy = scheduler_policy_par;
  static_priorities_policy = USER_PRIORITIES;
  dynamic_priorities_policy = EARLIEST_DEADLINE_FIRST;
  sufficient_global_sim_time_factor = 0;

  consumption_signal.write(true);
  state_signal.write('E');

  sched_comp_time = SC_ZERO_TIME;
  n_schedulings = 0;
  n_context_changes = 0;
  PE = nullptr;

  sc_spawn([this] { gen_tick_timer_event(); }, "gen_tick_timer_event", &method_opts);
  start_time_limit_watch();

  scheduling_time = SC_ZERO_TIME;
  scheduler_trace_file = nullptr;

  scheds_by_name[std::string(name())] = this;
}

// ---------------------------------------------------------------- configuration

bool scheduler::not_running_or_report(const std::string& msg) {
  if (!sc_is_running()) return true;
  ZEMLO_ERROR(msg);
  return false;
}

bool scheduler::elaborating_or_report(const std::string& operation) {
  // Stricter than the running check above: the kernel reports SC_ELABORATION during construction
  // but has separate states for the elaboration callbacks, so a call made from
  // before_end_of_elaboration is refused as well.
  if ((sc_get_status() & SC_ELABORATION) != 0) return true;
  ZEMLO_ERROR("Scheduler " + std::string(name()) + ": " + operation +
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
    t_slicing_flag = true;
}

void scheduler::set_tick_timer_delay(sc_time t) {
  if (not_running_or_report("Tick timer delay in scheduler " + std::string(name()) +
                            " has to be set before the simulation starts."))
    tick_timer_delay = t;
}

void scheduler::set_policy(scheduler_policy_t policy) {
  if (not_running_or_report("Dispatch Policy in scheduler " + std::string(name()) +
                            " has to be set and configured before the simulation starts."))
    scheduler_policy = policy;
}

void scheduler::set_static_priorities_policy(static_priorities_policy_t policy) {
  // Choosing a ranking also selects the matching dispatch policy. set_policy has already reported
  // a late call, so the test that follows is silent and just keeps the old ranking. The dynamic
  // variant works the same way.
  set_policy(STATIC_PRIORITIES);
  if (!sc_is_running()) static_priorities_policy = policy;
}

void scheduler::set_dynamic_priorities_policy(dynamic_priorities_policy_t policy) {
  set_policy(DYNAMIC_PRIORITIES);
  if (!sc_is_running()) dynamic_priorities_policy = policy;
}

void scheduler::set_Round_Robin() {
  // The three settings depend on each other: time slicing produces the ticks, preemptive
  // triggering lets a tick end a grant, and CYCLE_EXECUTIVE then moves on to the next ready task.
  set_preemptive();
  set_policy(CYCLE_EXECUTIVE);
  enable_time_slicing();
}

void scheduler::allocate(taskset_by_name_t* taskset) {
  if (elaborating_or_report("allocate()")) tasks_assigned = taskset;
}

void scheduler::map_to(processing_element* pe) {
  if (elaborating_or_report("map_to()")) PE = pe;
}

void scheduler::set_sufficient_global_simulation_time(unsigned int n) {
  const std::string prefix = "Scheduler " + std::string(name()) + ": ";
  if ((sc_get_status() & SC_ELABORATION) == 0) {
    ZEMLO_ERROR(prefix + "set_sufficient_global_simulation_time(n) has to be called at elaboration time (before the "
                         "sc_start).");
    return;
  }
  if (n == 0) {
    ZEMLO_ERROR(prefix + "set_sufficient_global_simulation_time(0) invalid. The multiplication factor has to be 1 "
                         "(default), or bigger.");
    return;
  }
  // Policy and task set are judged as they stand at this call, so both have to be configured
  // first. If the condition fails the factor keeps its value, and with the initial 0
  // end_of_elaboration leaves the time limit alone.
  if (scheduler_policy == STATIC_SCHEDULING || scheduler_policy == CYCLE_EXECUTIVE ||
      (tasks_assigned != nullptr && is_periodic(*tasks_assigned))) {
    sufficient_global_sim_time_factor = n;
  } else {
    ZEMLO_WARNING(prefix + "set_sufficient_global_simulation_time() will not take effect because the scheduler is "
                           "neither static, nor it has assigned a periodic task set");
  }
}

void scheduler::set_static_comm_scheduling(llink_set_t schedule) {
  check_call_before_sim_start("set_static_comm_scheduling by llink");
  // Only stored here. The three overloads fill separate members, and
  // hand_over_static_comm_schedule passes on each one that is not empty.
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

// ---------------------------------------------------------------- elaboration

void scheduler::before_end_of_elaboration() {
  if (tasks_assigned == nullptr) {
    ZEMLO_ERROR("Scheduler " + std::string(name()) + " has not task set assigned.");
  } else {
    for (auto& entry : *tasks_assigned) {
      task_info_t* task = entry.second;
      sc_spawn_options opts;
      // Together with the rising-edge sensitivity this holds the task body back until the
      // dispatcher first raises active_signal. Without it the kernel would start every task in the
      // initialization phase, with no grant given.
      opts.dont_initialize();
      opts.set_sensitivity(&task->active_signal.posedge_event());
      // The lambda copies the task pointer, so it stays valid after this loop iteration, but the
      // task object itself has to outlive the simulation.
      sc_process_handle h = sc_spawn([task] { task->run_body(); }, task->basename(), &opts);
      task->set_task_process_handler(h);
      task->set_scheduler(this);
      register_task_process(h, task);
    }
    total_n_tasks = static_cast<unsigned int>(tasks_assigned->size());
  }

  if (PE == nullptr) {
    // The default PE has to be created in this callback at the latest, since the kernel no longer
    // accepts new modules once end_of_elaboration is reached.
    PE = new processing_element(sc_gen_unique_name("PE"));
    ZEMLO_WARNING("Scheduler " + std::string(name()) +
                  " was not assigned to a PE. The scheduler was automatically mapped to an automatically created "
                  "processing element " +
                  PE->name() + ", created without network interface.");
  }

  // Drawn last, when the tasks have their processes and PE is no longer null.
  if (sketch_report.is_enabled()) sketch_report.draw(this);
}

namespace {
// t x f in whole time units, held at the longest time the kernel can
// represent: the front end asks for a thousand million cycles, beyond it for
// any cycle over ~18 ms, where a real product overflows.
sc_time times_factor(const sc_time& t, unsigned int f) {
  const sc_time::value_type v = t.value();
  // Dividing the maximum by f keeps the test itself from overflowing. With 1 ps ticks and f =
  // 1000000000 the bound is 18446744073 ticks: 10 ms is 10000000000 ticks and is multiplied
  // exactly, while 20 ms is 20000000000 ticks and yields the maximum. A factor of 0 skips the
  // division and gives zero time.
  if (f != 0 && v > sc_max_time().value() / f) return sc_max_time();
  return sc_time::from_value(v * f);
}
}  // namespace

void scheduler::end_of_elaboration() {
  // scheduler_proc returns on the same condition, so a scheduler without tasks needs none of the
  // tables prepared below.
  if (tasks_assigned == nullptr || tasks_assigned->empty()) return;

  if (scheduler_policy == STATIC_SCHEDULING) {
    check_and_prepare_static_schedule();
  } else {
    if (scheduler_policy == STATIC_PRIORITIES || scheduler_policy == DYNAMIC_PRIORITIES) check_priorities();
    // Needed by every policy but the static schedule: besides the sorted list it places
    // it_dyn_sched on the first task, where the CYCLE_EXECUTIVE rotation begins.
    order_tasks_by_priority();
  }

  if (PE == nullptr)
    ZEMLO_ERROR("Unexpected situation. Scheduler " + std::string(name()) +
                " has no associated PE. ZemLO always associates a default PE. Please, contact the developers.");
  else
    hand_over_static_comm_schedule();

  check_scheduling_time(scheduling_time);

  sc_time new_limit = SC_ZERO_TIME;
  const unsigned int f = sufficient_global_sim_time_factor;
  if (f != 0) {
    if (scheduler_policy == STATIC_SCHEDULING) {
      // A static schedule counts a task once per turn, the cyclic policy once per task. With WCETs
      // of 2 ms for A and 3 ms for B, the schedule A, B, A sums to 7 ms and a factor of 10 asks
      // for 70 ms; CYCLE_EXECUTIVE over the same two tasks sums to 5 ms and asks for 50 ms.
      new_limit = times_factor(get_WCET(static_schedule_by_task_info_pointers), f);
    } else if (scheduler_policy == CYCLE_EXECUTIVE) {
      new_limit = times_factor(get_WCET(), f);
    } else if (is_periodic(*tasks_assigned)) {
      if (hyperperiod_fits_kernel_time(*tasks_assigned)) {
        new_limit = times_factor(get_hyperperiod(*tasks_assigned), f);
      } else {
        ZEMLO_WARNING("Scheduler " + std::string(name()) +
                      ": the hyperperiod of its task set does not fit the kernel's time, so the simulation time "
                      "limit is held at the longest time, " + sc_max_time().to_string() + ".");
        new_limit = sc_max_time();
      }
    } else {
      ZEMLO_WARNING("Scheduler " + std::string(name()) +
                    ": set_sufficient_global_simulation_time() will not take effect because the scheduler is "
                    "neither static, nor it has assigned a periodic task set");
    }
    // The limit is only raised here, so among several schedulers the longest request holds
    // whatever their order. When no factor is set new_limit is still zero and the comparison
    // fails.
    if (new_limit > get_global_simulation_time_limit()) set_global_simulation_time_limit(new_limit);
  }
}

// The interface of the PE owns the communication order from here on; without
// an interface the schedules have nothing to order.
void scheduler::hand_over_static_comm_schedule() {
  if (!PE->has_netif()) return;
  network_interface* netif = PE->get_netif();
  if (!static_comm_schedule.empty()) netif->set_static_comm_scheduling(static_comm_schedule);
  if (!static_comm_schedule_by_name.empty()) netif->set_static_comm_scheduling(static_comm_schedule_by_name);
  if (!static_comm_schedule_by_task_names.empty())
    netif->set_static_comm_scheduling(static_comm_schedule_by_task_names);
  // Comes after the handovers so that the interface prepares its order with every schedule form
  // already in place.
  netif->check_and_prepare_comm_static_schedule();
}

void scheduler::order_tasks_by_priority() {
  tasks_by_priority.clear();
  for (auto& entry : *tasks_assigned) tasks_by_priority.push_back(entry.second);
  // The front of the list is what STATIC_PRIORITIES tries first. std::sort is not stable, so tasks
  // that compare equal have no guaranteed order among themselves.
  switch (static_priorities_policy) {
    case USER_PRIORITIES:
      std::sort(tasks_by_priority.begin(), tasks_by_priority.end(), less_than_by_user_priority);
      break;
    case DEADLINE_MONOTONIC:
      std::sort(tasks_by_priority.begin(), tasks_by_priority.end(), less_than_by_deadline);
      break;
    case RATE_MONOTONIC:
      std::sort(tasks_by_priority.begin(), tasks_by_priority.end(), less_than_by_period);
      break;
    case DENSITY_MONOTONIC:
      std::sort(tasks_by_priority.begin(), tasks_by_priority.end(), less_than_by_density);
      break;
    default:
      ZEMLO_ERROR("Unknown or non-supported static dispatch policy settled in scheduler " + std::string(name()));
  }
  it_dyn_sched = tasks_assigned->begin();
}

void scheduler::check_priorities() {
  std::vector<std::string> zero_priority;
  // Keyed by priority so that tasks sharing one become neighbours. Priorities 1, 2, 2, 3 form
  // groups of one, two and one task, and just the middle group is warned about.
  std::multimap<unsigned int, std::string> by_priority;
  for (auto& entry : *tasks_assigned) {
    task_info_t* task = entry.second;
    if (task->get_priority() == 0) zero_priority.push_back(task->name());
    by_priority.emplace(task->get_priority(), task->name());
  }
  if (!zero_priority.empty()) {
    std::string list;
    for (size_t i = 0; i < zero_priority.size(); ++i) list += (i ? ", " : "") + zero_priority[i];
    ZEMLO_ERROR(std::to_string(zero_priority.size()) + " task(s) assigned with priority 0 (which is reserved) "
                "assigned to scheduler " + name() + "\n Tasks are: " + list +
                ".\n (check that you configured their priorities) \n");
  }
  for (auto it = by_priority.begin(); it != by_priority.end();) {
    auto range = by_priority.equal_range(it->first);
    const auto count = std::distance(range.first, range.second);
    if (count > 1) {
      ZEMLO_WARNING("More than one tasks assigned to the scheduler with the same priority");
      std::cout << count << " tasks assigned to scheduler " << name() << " with priority " << it->first << std::endl;
      std::cout << "Tasks are: ";
      for (auto t = range.first; t != range.second; ++t) std::cout << (t == range.first ? "" : ", ") << t->second;
      std::cout << std::endl;
    }
    // Jumps past the whole group, so each priority is examined once however many tasks share it.
    it = range.second;
  }
}

void scheduler::check_and_prepare_static_schedule() {
  const std::string prefix = "Scheduler " + std::string(name());
  auto& by_names = static_schedule_by_task_names;
  auto& by_ptrs = static_schedule_by_task_info_pointers;

  if (by_names.empty() && by_ptrs.empty()) {
    ZEMLO_ERROR(prefix + " : No static schedule was provided.");
    return;
  }
  if (!by_names.empty() && !by_ptrs.empty()) {
    if (by_names.size() != by_ptrs.size()) {
      ZEMLO_ERROR(prefix +
                  " : Non coherent schedules were provided both, by task names, and by pointers to task information "
                  "handlers.\nSizes of schedulings are different. Size of schedule by names (" +
                  std::to_string(by_names.size()) + "), Size of schedule by task handlers(" +
                  std::to_string(by_ptrs.size()) + ").");
    } else {
      for (size_t i = 0; i < by_names.size(); ++i) {
        if (by_names[i] != by_ptrs[i]->name()) {
          ZEMLO_ERROR(prefix +
                      " : static schedules by task names and by pointers to task information handlers were "
                      "provided, but they are not coherent.\nDetected discrepance at the " +
                      std::to_string(i) + "-th task of the schedule:\nstatic_schedule_by_task_names ->" + by_names[i] +
                      "\nstatic_schedule_by_task_info_pointers ->" + by_ptrs[i]->name());
          break;
        }
      }
    }
  }
  for (const std::string& task_name : by_names) {
    // Names are turned into pointers here because dispatch reads the pointer form only. A name not
    // found in the task set is reported and adds no turn.
    auto found = tasks_assigned->find(task_name.c_str());
    if (found == tasks_assigned->end())
      ZEMLO_ERROR(prefix + " : Task " + task_name + " does not belong to the task set assigned to the scheduler.\n");
    else
      by_ptrs.push_back(found->second);
  }
  // Collecting the turns in a set drops repeats, so each assigned task needs one lookup to tell
  // whether it has a turn at all.
  std::set<task_info_t*> scheduled(by_ptrs.begin(), by_ptrs.end());
  for (auto& entry : *tasks_assigned) {
    if (scheduled.count(entry.second) == 0)
      ZEMLO_ERROR(prefix + " : Task " + entry.second->name() +
                  " is present in the task set assigned to the scheduler, but not in the static schedule. Therefore "
                  "this task will be never executed.");
  }
  it_static_sched = 0;
}

sc_time scheduler::get_WCET(static_schedule_by_task_info_pointers_t schedule) {
  sc_time sum = SC_ZERO_TIME;
  for (task_info_t* task : schedule) sum += task->get_WCET();
  return sum;
}

sc_time scheduler::get_WCET() {
  sc_time sum = SC_ZERO_TIME;
  if (tasks_assigned)
    for (auto& entry : *tasks_assigned) sum += entry.second->get_WCET();
  return sum;
}

void scheduler::check_scheduling_time(sc_time t) {
  // The comparison matters only with time slicing, where a tick could arrive before the scheduling
  // work is over. The dispatcher repeats it after each grant, which also covers a scheduling time
  // changed after elaboration.
  if (t_slicing_flag && t > tick_timer_delay)
    ZEMLO_ERROR("Scheduler " + std::string(name()) + " : Scheduling time (" + t.to_string() +
                ") is bigger than tick timer delay (" + tick_timer_delay.to_string() +
                "), so there is no chance for tasks execution.");
}

// ---------------------------------------------------------------- simulation

void scheduler::gen_tick_timer_event() {
  // The first activation comes from the initialization phase. Without time slicing it returns
  // before next_trigger, and as the process has no static sensitivity it never runs again.
  if (!tick_timer_started) {
    tick_timer_started = true;
    if (!t_slicing_flag) return;
  }
  // A zero-time notification is delivered in the next delta cycle. With a delay of 10 ms the ticks
  // fall at 0, 10 and 20 ms, and next_tick holds the time of the coming one.
  tick_timer_event.notify(SC_ZERO_TIME);
  last_tick = sc_time_stamp();
  next_tick = last_tick + tick_timer_delay;
  next_trigger(tick_timer_delay);
}

void scheduler::build_trigger_list() {
  // The triggering policy is disregarded for a static schedule, where a turn ends only when
  // yield_event fires. In the other branches any single event of the list ends the grant. The list
  // is a member because it has to stay alive while the dispatcher waits on it.
  if (scheduler_policy == STATIC_SCHEDULING) {
    trigger_list |= yield_event;
  } else if (scheduler_triggering_policy == PREEMPTIVE) {
    trigger_list |= yield_event;
    trigger_list |= completion_event;
    trigger_list |= tick_timer_event;
    trigger_list |= running_task_to_wait_state_event;
    trigger_list |= innactive_task_ends_wait_event;
  } else if (scheduler_triggering_policy == COOPERATIVE) {
    trigger_list |= yield_event;
    trigger_list |= completion_event;
  } else {
    trigger_list |= completion_event;
  }
}

// The dispatcher loop, one activation per wait of the loop:
//   START    steps 1-3: 'S', stop check, scheduling time (or one delta);
//   SELECT   steps 4-10: select, count, 'I', grant, wait for a trigger;
//   GRANTED  step 11: withdraw the grant, then START again.
void scheduler::scheduler_proc() {
  switch (dispatcher_step) {
    case DISPATCHER_START:
      if (tasks_assigned == nullptr || tasks_assigned->empty()) return;  // never dispatches
      // dispatcher_step gets the value DISPATCHER_START only in init, so this step runs once and
      // the events are collected after the configuration is settled. Later passes go from
      // DISPATCHER_GRANTED straight to DISPATCHER_SELECT.
      build_trigger_list();
      begin_scheduling_pass();
      return;

    case DISPATCHER_SELECT: {
      // Charged after the wait has elapsed, and from the value the wait was armed with, so a
      // change of scheduling_time in between does not distort the total.
      if (pending_scheduling_time > SC_ZERO_TIME) sched_comp_time += pending_scheduling_time;
      task_info_t* next = dispatch();
      // Has to follow dispatch, which reads it through is_ready. Cleared earlier, a task preempted
      // in this pass could be passed over when the scheduling time is zero.
      withdrawn_task = nullptr;
      if (next == nullptr) return;  // unsupported policy, already reported: stop dispatching
      // Grants to A, A, B, A count as four schedulings and two context changes. The very first
      // grant has no previous task and is not a change.
      if (previous_task != nullptr && next != previous_task) ++n_context_changes;
      previous_task = next;
      ++n_schedulings;
      state_signal.write('I');
      next->active_signal.write(true);
      granted_task = next;
      if (t_slicing_flag) check_scheduling_time(scheduling_time);
      dispatcher_step = DISPATCHER_GRANTED;
      next_trigger(trigger_list);
      return;
    }

    case DISPATCHER_GRANTED:
      // Lowers the grant before the next selection starts. The task is remembered in
      // withdrawn_task because its own state may not have caught up yet when is_ready looks at it.
      granted_task->active_signal.write(false);
      withdrawn_task = granted_task;
      begin_scheduling_pass();
      return;
  }
}

void scheduler::begin_scheduling_pass() {
  state_signal.write('S');
  const sc_time& now = sc_time_stamp();
  // By default sc_stop lets the current delta cycle finish, so the rest of this function still
  // runs.
  if (now >= global_sim_time) sc_stop();
  // Guards against a model that loops without advancing time. Were the limit 3, the pass that
  // first reaches 5 ms would set the count to 0 and the third further pass at 5 ms would stop the
  // run.
  if (now != last_pass_time) {
    last_pass_time = now;
    passes_without_time = 0;
  } else if (++passes_without_time == max_steps_without_time) {
    ZEMLO_ERROR("Scheduler " + std::string(name()) + ": simulated time has not advanced over " +
                std::to_string(max_steps_without_time) + " scheduling passes at " + now.to_string() +
                ": its tasks take no time (a static schedule of zero-time turns, a zero WCET?). The run is stopped.");
    sc_stop();
    return;  // no more passes
  }
  pending_scheduling_time = scheduling_time;
  dispatcher_step = DISPATCHER_SELECT;
  // Even a zero scheduling time costs one delta cycle. The withdrawn grant has to reach
  // active_signal before the next step may raise it again; two writes in the same evaluation phase
  // would merge into the last one, and a task granted twice in a row would see no new rising edge.
  if (pending_scheduling_time > SC_ZERO_TIME)
    next_trigger(pending_scheduling_time);
  else
    next_trigger(SC_ZERO_TIME);
}

bool scheduler::is_ready(task_info_t* task) const {
  if (task->state_signal.read() == 'R') return true;
  // With a zero scheduling time the task preempted in this pass still reads
  // 'E' (its state process turns it 'R' in this very delta cycle); it is as
  // ready as a preempted task is after a non-zero scheduling time.
  return task == withdrawn_task && task->becoming_ready_after_withdrawal();
}

task_info_t* scheduler::dispatch() {
  switch (scheduler_policy) {
    case STATIC_SCHEDULING: {
      auto& schedule = static_schedule_by_task_info_pointers;
      if (schedule.empty()) return nullptr;  // refused at the end of elaboration
      if (it_static_sched >= schedule.size()) it_static_sched = 0;
      // The turn goes to this task whether or not it is ready. The index is advanced before
      // returning, so three turns are visited as 0, 1, 2, 0.
      task_info_t* next = schedule[it_static_sched];
      if (++it_static_sched == schedule.size()) it_static_sched = 0;
      return next;
    }
    case RANDOM_SCHEDULING:
      ZEMLO_ERROR("RANDOM scheduling not implemented yet.");
      return nullptr;
    case PSEUDO_RANDOM_SCHEDULING:
      ZEMLO_ERROR("PSEUDO-RANDOM scheduling not implemented yet.");
      return nullptr;
    case CYCLE_EXECUTIVE: {
      task_info_t* examined = nullptr;
      // Covers one lap at most. The iterator moves on before the readiness test, so the next call
      // starts behind the task returned here: starting at A with only C ready, A and B are passed
      // over, C is returned and the next search begins at A again. With nothing ready the last
      // task examined is returned, since a null result would stop the dispatcher for good.
      for (size_t n = tasks_assigned->size(); n > 0; --n) {
        examined = it_dyn_sched->second;
        if (++it_dyn_sched == tasks_assigned->end()) it_dyn_sched = tasks_assigned->begin();
        if (is_ready(examined)) return examined;
      }
      return examined;
    }
    case STATIC_PRIORITIES: {
      if (tasks_by_priority.empty()) return nullptr;
      for (task_info_t* task : tasks_by_priority)
        if (is_ready(task)) return task;
      // With no task ready the first in rank is granted anyway, because a null result would end
      // dispatching.
      return tasks_by_priority[0];
    }
    case DYNAMIC_PRIORITIES:
      if (dynamic_priorities_policy == EARLIEST_DEADLINE_FIRST) return select_earliest_deadline();
      ZEMLO_REPORT(SC_ERROR, "zemlo",
                   "Unknown or non-supported dynamic dispatch policy settled in scheduler " + std::string(name()) +
                       ". Please, review it.");
      return nullptr;
    default:
      ZEMLO_ERROR("Unknown or non-supported dispatch policy settled in scheduler " + std::string(name()) +
                  ". Please, review it.");
      return nullptr;
  }
}

// Earliest deadline first ranks by the absolute deadline of the current job;
// tasks without a period rank after every periodic one; among equals the
// first in name order wins.
task_info_t* scheduler::select_earliest_deadline() {
  auto earlier = [](task_info_t* a, task_info_t* b) {
    // If exactly one of the two is periodic, the answer is whether that one is a. Deadlines are
    // compared only within the same kind.
    if (a->is_periodic() != b->is_periodic()) return a->is_periodic();
    return a->get_current_absolute_deadline() < b->get_current_absolute_deadline();
  };
  task_info_t* best_ready = nullptr;
  task_info_t* best_any = nullptr;
  it_dyn_sched = tasks_assigned->begin();
  for (auto& entry : *tasks_assigned) {
    task_info_t* task = entry.second;
    // Two candidates are tracked in one sweep. If B is due at 15 ms but not ready and A is due at
    // 20 ms and ready, best_any is B and best_ready is A, so A is chosen; B would be granted only
    // if no task were ready.
    if (best_any == nullptr || earlier(task, best_any)) best_any = task;
    if (is_ready(task) && (best_ready == nullptr || earlier(task, best_ready))) best_ready = task;
  }
  return best_ready != nullptr ? best_ready : best_any;
}

// ---------------------------------------------------------------- metrics

bool scheduler::utilization_time_base(double& base, const std::string& before_start_warning,
                                      const std::string& no_time_warning) {
  // Tested first because a stopped kernel no longer counts as running and would otherwise get the
  // before-start warning. The time then comes from the value stored in end_of_simulation.
  if (sc_get_status() == SC_STOPPED) {
    base = last_simulation_time.to_seconds();
    return true;
  }
  if (!sc_is_running()) {
    ZEMLO_WARNING(before_start_warning);
    return false;
  }
  if (sc_time_stamp() > SC_ZERO_TIME) {
    base = sc_time_stamp().to_seconds();
    return true;
  }
  ZEMLO_WARNING(no_time_warning);
  return false;
}

task_info_t* scheduler::assigned_task(const char* task_name) {
  if (tasks_assigned != nullptr) {
    auto found = tasks_assigned->find(task_name);
    if (found != tasks_assigned->end()) return found->second;
  }
  // Callers have to check for the null result; those in this class turn it into 0.0 or false.
  ZEMLO_ERROR(std::string(task_name) + " is not a task assigned to scheduler " + name() + ".");
  return nullptr;
}

double scheduler::get_task_utilization(const char* task_name) {
  task_info_t* task = assigned_task(task_name);
  if (task == nullptr) return 0.0;
  double base = 0.0;
  if (!utilization_time_base(base,
                             "Utilization retrieved before simulation start. 0.0 will be reported for task " +
                                 std::string(task_name) + " utilization.",
                             "Utilization retrieved, but no time advance yet. 0.0 will be reported for task " +
                                 std::string(task_name) + " utilization."))
    return 0.0;
  // A task that occupied 30 ms of 120 ms simulated gives 0.25.
  return task->get_occupation_time().to_seconds() / base;
}

double scheduler::get_tasks_utilization() {
  sc_time total = SC_ZERO_TIME;
  if (tasks_assigned)
    for (auto& entry : *tasks_assigned) total += entry.second->get_occupation_time();
  double base = 0.0;
  if (!utilization_time_base(base, "All tasks utilization retrieved before simulation start",
                             "No time advance yet. 0.0 will be reported for all tasks utilization."))
    return 0.0;
  return total.to_seconds() / base;
}

double scheduler::get_scheduler_utilization() {
  double base = 0.0;
  if (!utilization_time_base(base, "Scheduler utilization retrieved before simulation start",
                             "No time advance yet. 0.0 will be reported as scheduler utilization."))
    return 0.0;
  return sched_comp_time.to_seconds() / base;
}

double scheduler::get_platform_utilization() {
  // Evaluated in its own statement so that the task warnings come before the scheduler's; the
  // order of the two operands of a sum is not fixed by the language. Shares of 0.25 and 0.05 add
  // up to 0.30.
  const double tasks_share = get_tasks_utilization();
  return tasks_share + get_scheduler_utilization();
}

bool scheduler::assess_starvation(const char* task_name) {
  task_info_t* task = assigned_task(task_name);
  if (task == nullptr) return false;
  // Zero occupation is conclusive only once the kernel has stopped, as until then the task may
  // still get its first grant.
  if (sc_get_status() == SC_STOPPED) return task->get_occupation_time() == SC_ZERO_TIME;
  ZEMLO_ERROR("asses starvations methods can be called only at the end of the simulation.");
  return false;
}

bool scheduler::assess_starvation() {
  bool starved = false;
  if (tasks_assigned == nullptr) return false;
  // The loop goes on after a hit, so every task without occupation time gets its own warning.
  for (auto& entry : *tasks_assigned) {
    if (entry.second->get_occupation_time() == SC_ZERO_TIME) {
      ZEMLO_WARNING(std::string(entry.second->name()) + " starved,");
      starved = true;
    }
  }
  return starved;
}

bool scheduler::miss_deadlines() {
  if (tasks_assigned == nullptr) return false;
  for (auto& entry : *tasks_assigned)
    if (entry.second->miss_deadline()) return true;
  return false;
}

namespace {
void print_report_banner(const char* title, const char* sched_name) {
  const char* stars = "******************************************************* ";
  std::cout << stars << "\n" << title << "\n" << " Scheduler " << sched_name << "\n" << stars << "\n";
}
}  // namespace

void scheduler::report_miss_deadlines() {
  print_report_banner(" Miss Deadlines report", name());
  // miss_deadlines also returns false when no task set is assigned, so the else branch can
  // dereference tasks_assigned.
  if (!miss_deadlines()) {
    std::cout << "No assigned task has miss deadlines." << "\n";
  } else {
    for (auto& entry : *tasks_assigned)
      if (entry.second->miss_deadline()) std::cout << " Task " << entry.second->name() << " has miss deadlines.\n";
  }
  std::cout.flush();
}

void scheduler::report_response_times() {
  print_report_banner(" Response times report", name());
  if (tasks_assigned) {
    for (auto& entry : *tasks_assigned) {
      task_info_t* task = entry.second;
      const sc_time location = task->location_of_worst_case_response_time();
      const sc_time worst = task->worst_case_response_time();
      std::cout << " R_max(" << task->name() << ") = " << worst.to_string() << " at " << location.to_string()
                << "\n";
    }
  }
  std::cout.flush();
}

void scheduler::end_of_simulation() {
  // Saved as the divisor for the utilization figures asked for after the stop.
  last_simulation_time = sc_time_stamp();
  if (last_simulation_time == SC_ZERO_TIME) ZEMLO_WARNING("End of simulation at 0s. Is it an untimed model?");
  if (scheduler_trace_file != nullptr) {
    std::cout << name() << std::endl;
    // Closing the file completes the trace output, so nothing may be traced to it afterwards.
    sc_close_vcd_trace_file(scheduler_trace_file);
  }
}

}  // namespace zemlo
