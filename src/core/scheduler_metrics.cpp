// Metrics and reports of a scheduler: utilisations, starvation, deadline
// misses and response times.
#include "scheduler.h"

#include <iostream>

#include "report.h"
#include "task_info.h"

namespace zemlo {

using namespace sc_core;

// Turns the times gathered by the tasks and the scheduler into utilisations, and reports
// starvation, missed deadlines and response times. Each utilisation divides a busy time by a base
// chosen here: the current time during the run, or the end time that end_of_simulation() stored
// once the run has stopped. A false return means there is no base; the warning has then been given
// and the callers answer 0.0. Queries by task name go through assigned_task(), whose null result,
// already reported, becomes 0.0 or false.
bool scheduler::utilization_time_base(double& base, const std::string& before_start_warning,
                                      const std::string& no_time_warning) {
  // Tested first because a stopped simulation no longer counts as running, and would otherwise get
  // the warning meant for a call before the start.
  if (sc_get_status() == SC_STOPPED) {
    base = last_simulation_time.to_seconds();
    return true;
  }
  if (!sc_is_running()) {
    ZEMLO_WARNING_ABOUT(this, report_id::scheduler, before_start_warning);
    return false;
  }
  // At time zero a running simulation has no span to divide by, so it falls through to the second
  // warning.
  if (sc_time_stamp() > SC_ZERO_TIME) {
    base = sc_time_stamp().to_seconds();
    return true;
  }
  ZEMLO_WARNING_ABOUT(this, report_id::scheduler, no_time_warning);
  return false;
}

task_info_t* scheduler::assigned_task(const char* task_name) {
  if (tasks_assigned != nullptr) {
    auto found = tasks_assigned->find(task_name);
    if (found != tasks_assigned->end()) return found->second;
  }
  ZEMLO_ERROR_ABOUT(this, report_id::scheduler, std::string(task_name) + " is not a task assigned to scheduler " + name() + ".");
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
  // A task that held the processor for 30 ms of 100 ms gives 0.3; the result is a fraction, not a
  // percentage.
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

// Adds two shares of the same base: 0.5 for the tasks and 0.05 for scheduling give 0.55. Without a
// base both calls warn and the sum is 0.0.
double scheduler::get_platform_utilization() {
  const double tasks_share = get_tasks_utilization();
  return tasks_share + get_scheduler_utilization();
}

bool scheduler::assess_starvation(const char* task_name) {
  task_info_t* task = assigned_task(task_name);
  if (task == nullptr) return false;
  // Starved means no occupation time at all by the end. Before the stop the answer is an error and
  // false, so false alone does not show that the task has run.
  if (sc_get_status() == SC_STOPPED) return task->get_occupation_time() == SC_ZERO_TIME;
  ZEMLO_ERROR_ABOUT(this, report_id::scheduler, "asses starvations methods can be called only at the end of the simulation.");
  return false;
}

// Unlike the query by name, this does not ask whether the run has stopped: called earlier, it
// names the tasks that have not run so far. It does not stop at the first one, so each gets its
// own warning.
bool scheduler::assess_starvation() {
  bool starved = false;
  if (tasks_assigned == nullptr) return false;
  for (auto& entry : *tasks_assigned) {
    if (entry.second->get_occupation_time() == SC_ZERO_TIME) {
      ZEMLO_WARNING_ABOUT(entry.second, report_id::scheduler, std::string(entry.second->name()) + " starved,");
      starved = true;
    }
  }
  return starved;
}

// Stops at the first task with a miss, which is enough for a yes or no; the report below goes
// through the tasks again to name them all.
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
  if (!miss_deadlines()) {
    std::cout << "No assigned task has miss deadlines." << "\n";
  } else {
    // No null test is needed here: miss_deadlines() returns true only when there is a task set.
    for (auto& entry : *tasks_assigned)
      if (entry.second->miss_deadline()) std::cout << " Task " << entry.second->name() << " has miss deadlines.\n";
  }
  std::cout.flush();
}

// Only periodic tasks have response times (a job runs from a release to its
// wait for the next): the others are named, not asked, so that the report
// goes on past them.
void scheduler::report_response_times() {
  print_report_banner(" Response times report", name());
  if (tasks_assigned) {
    for (auto& entry : *tasks_assigned) {
      task_info_t* task = entry.second;
      if (!task->is_periodic()) {
        std::cout << " R_max(" << task->name() << "): none, the task has no period\n";
        continue;
      }
      const sc_time location = task->location_of_worst_case_response_time();
      const sc_time worst = task->worst_case_response_time();
      std::cout << " R_max(" << task->name() << ") = " << worst.to_string() << " at " << location.to_string()
                << "\n";
    }
  }
  std::cout.flush();
}

void scheduler::end_of_simulation() {
  // Kept for the utilisations asked for after the stop, which use it as their base.
  last_simulation_time = sc_time_stamp();
  if (last_simulation_time == SC_ZERO_TIME)
    ZEMLO_WARNING_ABOUT(this, report_id::scheduler, "End of simulation at 0s. Is it an untimed model?");
  if (scheduler_trace_file != nullptr) {
    std::cout << name() << std::endl;
    // Closing completes the VCD file and frees the trace object, so the pointer must not be used
    // after this.
    sc_close_vcd_trace_file(scheduler_trace_file);
  }
}


}  // namespace zemlo
