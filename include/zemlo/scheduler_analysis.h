// The schedulability analysis that applies to a scheduler and its task set,
// run on the tasks' declared figures, and its check against a simulation.
#ifndef ZEMLO_SCHEDULER_ANALYSIS_H
#define ZEMLO_SCHEDULER_ANALYSIS_H

#include <systemc>

#include <string>
#include <vector>

#include "zemlo_types.h"

namespace zemlo {

struct scheduler_analysis_t {
  bool applies = false;  // false: no analysis fits the scheduler (why in `test`)
  // The test run, or "none: " and the reason none applies.
  std::string test;
  bool schedulable = false;
  // Whether the test bounds response times; then, per task of `tasks`
  // (name order), whether its response is bounded and the bound.
  bool has_bounds = false;
  std::vector<task_info_t*> tasks;
  std::vector<bool> bounded;
  std::vector<sc_core::sc_time> bounds;
};

// Fixed priorities (preemptive or job-level non-preemptive) and preemptive
// earliest deadline first, over periodic tasks with their WCETs, periods
// and deadlines, released together at 0, with the scheduler's scheduling
// time. None applies to tasks that have waited on channels, semaphores or
// events: call it after the run (the WCETs are final, and what the tasks
// waited on is known).
scheduler_analysis_t analyse_scheduler(scheduler& s);

// Reports an error for each task whose simulated worst response time is
// above its analysed bound (one of the two is wrong), and, under a test
// that found the set schedulable, for each task that missed a deadline.
// Every run is compared, late jobs and deadlines beyond the period
// included; a task whose body has returned is not (its later releases have
// no body to run them). Returns the number of faults reported.
unsigned check_simulation_against_analysis(scheduler& s, const scheduler_analysis_t& analysis);

}  // namespace zemlo

#endif
