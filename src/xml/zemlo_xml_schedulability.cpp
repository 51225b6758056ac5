/*
 * Keeps one analysis per scheduler for the whole process, keyed by address, so the check after the
 * run and later questions about bounds share one result.
 */
#include "zemlo_xml_schedulability.h"

#include <map>

#include "scheduler.h"
#include "task_info.h"

namespace zemlo {

namespace {

std::map<const scheduler*, scheduler_analysis_t>& analyses() {
  static std::map<const scheduler*, scheduler_analysis_t> kept;
  return kept;
}

}  // namespace

const scheduler_analysis_t& analysis_of(scheduler& s) {
  auto found = analyses().find(&s);
  // Later insertions in a map move no entry, so references already handed out stay valid.
  if (found == analyses().end()) found = analyses().emplace(&s, analyse_scheduler(s)).first;
  return found->second;
}

void analyse_and_check_rtos(std::vector<scheduler*>& RTOS) {
  for (scheduler* s : RTOS) check_simulation_against_analysis(*s, analysis_of(*s));
}

bool analysed_max_response_time(task_info_t& t, sc_core::sc_time& bound, std::string& instead) {
  instead = "none";
  if (t.get_scheduler() == nullptr) return false;
  const scheduler_analysis_t& a = analysis_of(*t.get_scheduler());
  if (!a.has_bounds) return false;
  // tasks, bounded and bounds share one index. An unbounded task leaves bound untouched.
  for (size_t i = 0; i < a.tasks.size(); ++i)
    if (a.tasks[i] == &t) {
      if (a.bounded[i]) bound = a.bounds[i];
      else instead = "unbounded";
      return a.bounded[i];
    }
  return false;
}

}  // namespace zemlo
