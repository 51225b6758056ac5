#include "scheduler_analysis.h"

#include <algorithm>
#include <functional>

#include "analysis.h"
#include "report.h"
#include "scheduler.h"
#include "task_info.h"

namespace zemlo {

using namespace sc_core;

namespace {

scheduler_analysis_t none(std::string reason) {
  scheduler_analysis_t a;
  a.test = "none: " + std::move(reason);
  return a;
}

// Priority numbers as the scheduler orders its tasks: by the key of its
// static policy, equal keys giving equal numbers (the scheduler orders
// those arbitrarily, and the analyses let them interfere both ways).
void rank_priorities(std::vector<analysis::task_t>& figures, const std::vector<task_info_t*>& tasks,
                     static_priorities_policy_t policy) {
  std::function<double(task_info_t*)> key;
  switch (policy) {
    case RATE_MONOTONIC:
      key = [](task_info_t* t) { return t->get_period().to_seconds(); };
      break;
    case DEADLINE_MONOTONIC:
      key = [](task_info_t* t) { return t->get_deadline().to_seconds(); };
      break;
    case DENSITY_MONOTONIC:
      key = [](task_info_t* t) { return -t->density(); };
      break;
    default:
      key = [](task_info_t* t) { return static_cast<double>(t->get_priority()); };
      break;
  }
  std::vector<double> keys;
  for (task_info_t* t : tasks) keys.push_back(key(t));
  std::vector<double> distinct = keys;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  for (size_t i = 0; i < tasks.size(); ++i)
    figures[i].priority =
        static_cast<unsigned>(std::lower_bound(distinct.begin(), distinct.end(), keys[i]) - distinct.begin());
}

}  // namespace

scheduler_analysis_t analyse_scheduler(scheduler& s) {
  taskset_by_name_t* set = s.get_allocated_taskset();
  if (set == nullptr || set->empty()) return none("the scheduler has no tasks");
  const bool fixed = s.get_policy() == STATIC_PRIORITIES;
  const bool edf = s.get_policy() == DYNAMIC_PRIORITIES && s.get_dynamic_priorities_policy() == EARLIEST_DEADLINE_FIRST;
  if (!fixed && !edf) return none("no analysis of this dispatch policy");
  if (s.is_cooperative()) return none("no analysis of cooperative scheduling");
  if (s.is_non_preemptive())
    return none("a non-preemptive task keeps the processor until its body returns (job-level non-preemption is analysed)");
  if (edf && s.is_non_preemptive_job()) return none("no analysis of non-preemptive earliest deadline first");
  if (edf && s.time_slicing_enabled()) return none("no analysis of time slicing under earliest deadline first");

  scheduler_analysis_t a;
  std::vector<analysis::task_t> figures;
  for (auto& entry : *set) {
    task_info_t* t = entry.second;
    if (!t->is_periodic() || t->get_period() == SC_ZERO_TIME)
      return none("task " + std::string(t->name()) + " is not periodic");
    if (t->has_synchronised())
      return none("task " + std::string(t->name()) + " waits on channels, semaphores or events");
    a.tasks.push_back(t);
    figures.push_back({static_cast<analysis::ticks_t>(t->get_WCET().value()),
                       static_cast<analysis::ticks_t>(t->get_period().value()),
                       static_cast<analysis::ticks_t>(t->get_deadline().value()), 0});
  }
  const analysis::ticks_t scheduling_time = s.get_scheduling_time().value();
  analysis::result_t result;
  a.applies = true;
  if (edf) {
    // The demand test for the verdict, Spuri's analysis for the bounds. With
    // no scheduling time both are exact and agree; with one, each charges
    // the passes its own way, and the set is declared schedulable only when
    // both find it so.
    result = analysis::edf_preemptive_response_times(figures, scheduling_time);
    const bool demand_met = analysis::edf_preemptive(figures, scheduling_time).schedulable;
    if (result.bounds.empty()) {
      a.test = "processor-demand analysis, preemptive earliest deadline first (no response-time bounds: too many "
               "release offsets to examine)";
      result.schedulable = demand_met;
    } else {
      a.test = "processor-demand and response-time analysis, preemptive earliest deadline first";
      result.schedulable = result.schedulable && demand_met;
    }
  } else {
    rank_priorities(figures, a.tasks, s.get_static_priorities_policy());
    const analysis::overheads_t overheads{scheduling_time,
                                          s.time_slicing_enabled() ? s.get_tick_timer_delay().value() : 0};
    if (s.is_preemptive()) {
      a.test = "response-time analysis, preemptive fixed priorities";
      result = analysis::fixed_priority_preemptive(figures, overheads);
    } else {
      a.test = "response-time analysis, job-level non-preemptive fixed priorities";
      result = analysis::fixed_priority_non_preemptive(figures, overheads);
    }
  }
  a.schedulable = result.schedulable;
  a.has_bounds = !result.bounds.empty();
  for (const analysis::task_bound_t& b : result.bounds) {
    a.bounded.push_back(b.bounded);
    a.bounds.push_back(b.bounded ? sc_time::from_value(b.response) : SC_ZERO_TIME);
  }
  return a;
}

unsigned check_simulation_against_analysis(scheduler& s, const scheduler_analysis_t& analysis) {
  if (!analysis.applies) return 0;
  unsigned faults = 0;
  for (size_t i = 0; i < analysis.tasks.size(); ++i) {
    task_info_t* t = analysis.tasks[i];
    // Late jobs and deadlines beyond the period are compared: jobs run in
    // release order, none before its release, and a response runs from the
    // job's own release, as in the analyses; a job still unfinished at the
    // end counts what it took so far, less than its real response. A task
    // whose body has returned is not: its later releases find no body to
    // run them, which is no matter of scheduling.
    const sc_process_handle body = t->get_task_process_handler();
    if (body.valid() && body.terminated()) continue;
    const std::string where = "Scheduler " + std::string(s.name()) + ", task " + t->name() + ": ";
    if (analysis.has_bounds && analysis.bounded[i] && t->max_response_time() > analysis.bounds[i]) {
      ++faults;
      ZEMLO_ERROR_ABOUT(
          t, report_id::analysis, where + "the simulated worst response time (" + t->max_response_time().to_string() +
                 ") is above the bound of the " + analysis.test + " (" + analysis.bounds[i].to_string() +
                 "): the model's task does more than its declared WCET, or the analysis does not fit the model.");
    } else if (analysis.schedulable && t->miss_deadline()) {
      ++faults;
      ZEMLO_ERROR_ABOUT(
          t, report_id::analysis, where + "a deadline was missed in the simulation although the " + analysis.test +
                 " finds the task set schedulable: the model's task does more than its declared WCET, or the "
                 "analysis does not fit the model.");
    }
  }
  return faults;
}

}  // namespace zemlo
