#include "taskset_functions.h"

#include "report.h"
#include "task_info.h"
#include "utils.h"

namespace zemlo {

using namespace sc_core;

namespace {
// Periods are compared at 1 ns, fractions dropped. Integer division of the
// kernel's time value: seconds x 1e9 in floating point truncates 13 ns to 12.
unsigned long long whole_nanoseconds(const sc_time& t) {
  const sc_time::value_type per_ns = sc_time(1, SC_NS).value();
  if (per_ns > 0) return t.value() / per_ns;
  return static_cast<unsigned long long>(t.to_seconds() * 1e9 + 0.5);  // resolution coarser than 1 ns
}
}  // namespace

bool is_periodic(taskset_by_name_t& taskset) {
  if (sc_is_running()) ZEMLO_ERROR("is_period(taskset) function must be invoked before the beginning of the simulation");
  for (auto& entry : taskset)
    if (!entry.second->is_periodic()) return false;
  return true;
}

sc_time get_hyperperiod(taskset_by_name_t& taskset) {
  if (!is_periodic(taskset))
    ZEMLO_ERROR(std::string("Task set") + " is not periodic. Therefore, it is not possible to calculate an hyperperiod "
                "for it." + " Check that get_hyperperiod function is called after having settled all periods of the "
                "task set.");
  std::vector<unsigned long long> periods_ns;
  periods_ns.reserve(taskset.size());
  for (auto& entry : taskset) periods_ns.insert(periods_ns.begin(), whole_nanoseconds(entry.second->get_period()));
  // A zero period (a task left aperiodic after the error above returned)
  // would make the least common multiple meaningless: no hyperperiod then.
  for (unsigned long long p : periods_ns)
    if (p == 0) return SC_ZERO_TIME;
  const unsigned long long h = lcm(periods_ns);
  return sc_time(static_cast<double>(h), SC_NS);
}

double utilization(taskset_by_name_t& taskset) {
  double sum = 0.0;
  for (auto& entry : taskset) sum += entry.second->utilization();
  return sum;
}

double density(taskset_by_name_t& taskset) {
  double sum = 0.0;
  for (auto& entry : taskset) sum += entry.second->density();
  return sum;
}

}  // namespace zemlo
