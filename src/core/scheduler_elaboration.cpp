// Elaboration of a scheduler: task threads, default processing element,
// priorities, static schedules and the sufficient simulation time.
#include "scheduler.h"

#include <algorithm>
#include <iostream>
#include <set>

#include "global_elements.h"
#include "network_interface.h"
#include "processing_element.h"
#include "report.h"
#include "task_info.h"
#include "taskset_functions.h"

namespace zemlo {

using namespace sc_core;

// Sets a scheduler up for simulation in two kernel callbacks, which SystemC makes in this order.
// The first spawns one thread per assigned task and makes sure there is a processing element; the
// second numbers the tasks, makes and prepares the dispatch policy, passes the communication
// schedules on and may raise the global time limit. Both work from the tasks_assigned map.
// Ordering by priority, checking priorities and resolving the static schedule are separate steps
// over the same map, leaving their results in tasks_by_priority, priority_index and
// static_schedule_by_task_info_pointers.
void scheduler::before_end_of_elaboration() {
  if (tasks_assigned == nullptr) {
    ZEMLO_ERROR_ABOUT(this, report_id::scheduler, "Scheduler " + std::string(name()) + " has not task set assigned.");
  } else {
    for (auto& entry : *tasks_assigned) {
      task_info_t* task = entry.second;
      sc_spawn_options opts;
      // Without this the kernel would run every task body once at initialization, before its
      // resume_event had been notified.
      opts.dont_initialize();
      opts.set_sensitivity(&task->resume_event);
      // The lambda copies the pointer, because the loop variable is gone after each iteration. The
      // task object itself must outlive the thread, which also stays sensitive to its
      // resume_event.
      sc_process_handle h = sc_spawn([task] { task->run_body(); }, task->basename(), &opts);
      task->set_task_process_handler(h);
      task->set_scheduler(this);
      register_task_process(h, task);
    }
    total_n_tasks = static_cast<unsigned int>(tasks_assigned->size());
  }

  if (PE == nullptr) {
    // A module can still be created in this callback but no longer in end_of_elaboration, so the
    // default has to be made here. The generated name keeps the default elements of several
    // schedulers apart.
    PE = new processing_element(sc_gen_unique_name("PE"));
    ZEMLO_WARNING_ABOUT(
        this, report_id::scheduler, "Scheduler " + std::string(name()) +
                  " was not assigned to a PE. The scheduler was automatically mapped to an automatically created "
                  "processing element " +
                  PE->name() + ", created without network interface.");
  }

  record_element(this);
}

namespace {
// t x f in whole time units, held at the longest time the kernel can
// represent: the front end asks for a thousand million cycles, beyond it for
// any cycle over ~18 ms, where a real product overflows.
sc_time times_factor(const sc_time& t, unsigned int f) {
  const sc_time::value_type v = t.value();
  // Dividing the maximum tests for overflow without forming the product. With a 64-bit time and f
  // = 1000000000 the largest v that passes is 18446744073, about 18.4 ms at a resolution of 1 ps;
  // a span of 20 ms is held at the maximum. The test for zero guards the division, and f = 0 then
  // gives zero time.
  if (f != 0 && v > sc_max_time().value() / f) return sc_max_time();
  return sc_time::from_value(v * f);
}
}  // namespace

void scheduler::end_of_elaboration() {
  // No policy is made on this path, so the dispatcher goes idle at its first activation, and the
  // time limit is left as it was.
  if (tasks_assigned == nullptr || tasks_assigned->empty()) return;

  unsigned index = 0;
  // Numbers follow the iteration order of the map: three tasks get 0, 1 and 2. They are set before
  // the policy is made, so it can rely on them from its construction on.
  for (auto& entry : *tasks_assigned) entry.second->name_index = index++;
  dispatch_policy = make_dispatch_policy(*this);
  dispatch_policy->prepare();
  // Both answers are worked out from triggering() as it stands here and then stored. They are
  // asked for after prepare(), when the policy has its own data in place.
  listened_triggers = dispatch_policy->ends_grant(triggering());
  listened_when_idle = dispatch_policy->ends_idle_grant(triggering());

  // Not expected: before the end of elaboration a scheduler without PE got
  // a default one, and map_to() is refused from then on.
  if (PE == nullptr)
    ZEMLO_ERROR_ABOUT(this, report_id::scheduler,
                      "Scheduler " + std::string(name()) +
                          " has no processing element at the end of elaboration, so its tasks cannot run. Map it "
                          "to a processing element with map_to() while the model is built.");
  else
    hand_over_static_comm_schedule();

  // Reports an impossible setting before the run begins; under time slicing end_scheduling_pass()
  // repeats the check after each grant.
  check_scheduling_time(scheduling_time);

  const unsigned int f = sufficient_global_sim_time_factor;
  if (f != 0) {
    if (dispatch_policy->has_simulation_span()) {
      const sc_time span = dispatch_policy->simulation_span();
      const sc_time new_limit = times_factor(span, f);
      // The limit is only ever raised here, so with several schedulers the longest demand wins. A
      // span of 10 ms with factor 3 asks for 30 ms: a limit of 20 ms becomes 30 ms, one of 50 ms
      // stays.
      if (new_limit > get_global_simulation_time_limit()) {
        set_global_simulation_time_limit(new_limit);
        // A limit that stands for fewer cycles than asked for ends the run
        // elsewhere than the user expects.
        if (new_limit == sc_max_time() && span > SC_ZERO_TIME && f > sc_max_time().value() / span.value())
          ZEMLO_WARNING_ABOUT(this, report_id::scheduler, "Scheduler " + std::string(name()) + ": " + std::to_string(f) +
                                        " times its simulation span of " + span.to_string() +
                                        " is beyond the longest time the kernel can simulate; the simulation time "
                                        "limit is held at that time, " + sc_max_time().to_string() + ".");
      }
    } else {
      ZEMLO_WARNING_ABOUT(this, report_id::scheduler, "Scheduler " + std::string(name()) +
                              ": set_sufficient_global_simulation_time() will not take effect because the scheduler is "
                              "neither static, nor it has assigned a periodic task set");
    }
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
  // Comes after all the hand-overs, so that the check sees every form of the schedule that was
  // given. It runs even if none was.
  netif->check_and_prepare_comm_static_schedule();
}

// Rebuilds the list from the map, sorts it with the comparator of the chosen policy, then writes
// each task's place back into the task. Clearing first makes a repeated call harmless.
// tasks_assigned must not be null. std::sort promises no order between tasks the comparator holds
// equal.
void scheduler::order_tasks_by_priority() {
  tasks_by_priority.clear();
  for (auto& entry : *tasks_assigned) tasks_by_priority.push_back(entry.second);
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
      ZEMLO_ERROR_ABOUT(this, report_id::scheduler, "Unknown or non-supported static dispatch policy settled in scheduler " + std::string(name()));
  }
  // The first task in the sorted list gets index 0. The indexes are distinct even where two tasks
  // compare equal.
  for (size_t i = 0; i < tasks_by_priority.size(); ++i) tasks_by_priority[i]->priority_index = static_cast<unsigned>(i);
}

// Priority 0 is refused under every policy that checks priorities. Equal
// priorities matter only where the user's priorities order the dispatch:
// the monotonic policies and earliest deadline first order the tasks
// themselves, so the unset priorities (all 255) are no fault there.
void scheduler::check_priorities() {
  std::vector<std::string> zero_priority, not_given;
  std::multimap<unsigned int, std::string> given;
  for (auto& entry : *tasks_assigned) {
    task_info_t* task = entry.second;
    if (task->get_priority() == 0) zero_priority.push_back(task->name());
    // Keeps a priority the user set apart from the default: a task explicitly given 255 goes into
    // the multimap, one left at 255 into the other list, so unset tasks do not show up as a clash
    // of given priorities.
    if (task->priority_given())
      given.emplace(task->get_priority(), task->name());
    else
      not_given.push_back(task->name());
  }
  auto listed = [](const std::vector<std::string>& names) {
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) list += (i ? ", " : "") + names[i];
    return list;
  };
  if (!zero_priority.empty())
    ZEMLO_ERROR_ABOUT(this, report_id::scheduler, std::to_string(zero_priority.size()) + " task(s) assigned with priority 0 (which is reserved) "
                "assigned to scheduler " + name() + "\n Tasks are: " + listed(zero_priority) +
                ".\n (check that you configured their priorities) \n");
  if (scheduler_policy != STATIC_PRIORITIES || static_priorities_policy != USER_PRIORITIES) return;
  // The multimap keeps equal priorities side by side, and each turn jumps to the end of its group,
  // so a priority is reported once. For priorities 3, 3 and 5 the first group counts 2 and warns,
  // the second counts 1 and is passed over.
  for (auto it = given.begin(); it != given.end();) {
    auto range = given.equal_range(it->first);
    const auto count = std::distance(range.first, range.second);
    if (count > 1) {
      ZEMLO_WARNING_ABOUT(this, report_id::scheduler, "More than one tasks assigned to the scheduler with the same priority");
      std::cout << count << " tasks assigned to scheduler " << name() << " with priority " << it->first << std::endl;
      std::cout << "Tasks are: ";
      for (auto t = range.first; t != range.second; ++t) std::cout << (t == range.first ? "" : ", ") << t->second;
      std::cout << std::endl;
    }
    it = range.second;
  }
  // A single task without priority has no other unset task to tie with, so the warning needs at
  // least two.
  if (not_given.size() > 1)
    ZEMLO_WARNING_ABOUT(this, report_id::scheduler, "Scheduler " + std::string(name()) + " dispatches by user priorities, but " +
                                  std::to_string(not_given.size()) + " of its tasks were given no priority: " +
                                  listed(not_given) + ". They share the lowest priority, 255, in no defined order.");
}

// Checks the static schedule, given by names, by pointers or both, and resolves names into the
// pointer list. Needs a task set that is not null. Problems are reported one by one and, apart
// from a schedule that is missing altogether, do not end the checks.
void scheduler::check_and_prepare_static_schedule() {
  const std::string prefix = "Scheduler " + std::string(name());
  auto& by_names = static_schedule_by_task_names;
  auto& by_ptrs = static_schedule_by_task_info_pointers;

  if (by_names.empty() && by_ptrs.empty()) {
    ZEMLO_ERROR_ABOUT(this, report_id::scheduler, prefix + " : No static schedule was provided.");
    return;
  }
  if (!by_names.empty() && !by_ptrs.empty()) {
    if (by_names.size() != by_ptrs.size()) {
      ZEMLO_ERROR_ABOUT(this, report_id::scheduler, prefix +
                  " : Non coherent schedules were provided both, by task names, and by pointers to task information "
                  "handlers.\nSizes of schedulings are different. Size of schedule by names (" +
                  std::to_string(by_names.size()) + "), Size of schedule by task handlers(" +
                  std::to_string(by_ptrs.size()) + ").");
    } else {
      for (size_t i = 0; i < by_names.size(); ++i) {
        // Entries are compared with name(), not basename(), and in order: the same tasks in
        // another sequence count as a mismatch. Only the first difference is reported.
        if (by_names[i] != by_ptrs[i]->name()) {
          ZEMLO_ERROR_ABOUT(this, report_id::scheduler, prefix +
                      " : static schedules by task names and by pointers to task information handlers were "
                      "provided, but they are not coherent.\nDetected discrepance at the " +
                      std::to_string(i) + "-th task of the schedule:\nstatic_schedule_by_task_names ->" + by_names[i] +
                      "\nstatic_schedule_by_task_info_pointers ->" + by_ptrs[i]->name());
          break;
        }
      }
    }
  }
  // Each name found adds one turn in the order written, so A, B, A adds three turns. An unknown
  // name is reported and adds none.
  for (const std::string& task_name : by_names) {
    auto found = tasks_assigned->find(task_name.c_str());
    if (found == tasks_assigned->end())
      ZEMLO_ERROR_ABOUT(this, report_id::scheduler, prefix + " : Task " + task_name +
                                  " does not belong to the task set assigned to the scheduler.\n");
    else
      by_ptrs.push_back(found->second);
  }
  // The set drops repeated turns, since one appearance is enough for a task to count as scheduled.
  // The schedule itself keeps its repeats.
  std::set<task_info_t*> scheduled(by_ptrs.begin(), by_ptrs.end());
  for (auto& entry : *tasks_assigned) {
    if (scheduled.count(entry.second) == 0)
      ZEMLO_ERROR_ABOUT(this, report_id::scheduler, prefix + " : Task " + entry.second->name() +
                  " is present in the task set assigned to the scheduler, but not in the static schedule. Therefore "
                  "this task will be never executed.");
  }
}

// Adds one WCET per turn, not per task: with A at 2 ms and B at 3 ms, the schedule A, B, A takes 7
// ms. An empty schedule gives zero.
sc_time scheduler::get_WCET(static_schedule_by_task_info_pointers_t schedule) {
  sc_time sum = SC_ZERO_TIME;
  for (task_info_t* task : schedule) sum += task->get_WCET();
  return sum;
}

// Counts each assigned task once, whatever the schedule: A at 2 ms and B at 3 ms give 5 ms.
// Without a task set the sum is zero.
sc_time scheduler::get_WCET() {
  sc_time sum = SC_ZERO_TIME;
  if (tasks_assigned)
    for (auto& entry : *tasks_assigned) sum += entry.second->get_WCET();
  return sum;
}

// Applies only under time slicing. With a tick of 10 us, a scheduling time of 12 us is reported,
// while one of exactly 10 us is not.
void scheduler::check_scheduling_time(sc_time t) {
  if (time_slicing_on && t > tick_timer_delay)
    ZEMLO_ERROR_ABOUT(this, report_id::scheduler, "Scheduler " + std::string(name()) + " : Scheduling time (" + t.to_string() +
                ") is bigger than tick timer delay (" + tick_timer_delay.to_string() +
                "), so there is no chance for tasks execution.");
}

}  // namespace zemlo
