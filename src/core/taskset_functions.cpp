#include "taskset_functions.h"

#include <algorithm>
#include <vector>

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

// The periods of the set in whole nanoseconds, each inserted at the front; a
// zero marks a task without a period.
std::vector<unsigned long long> periods_in_ns(taskset_by_name_t& taskset) {
  std::vector<unsigned long long> periods_ns;
  periods_ns.reserve(taskset.size());
  for (auto& entry : taskset) periods_ns.insert(periods_ns.begin(), whole_nanoseconds(entry.second->get_period()));
  return periods_ns;
}

// Whether the least common multiple of the (non-zero) periods, in the
// kernel's time units, stays within the kernel's longest time.
bool lcm_fits_kernel_time(const std::vector<unsigned long long>& periods_ns) {
  const unsigned __int128 per_ns = std::max<sc_time::value_type>(sc_time(1, SC_NS).value(), 1);
  const unsigned __int128 max_ns = sc_max_time().value() / per_ns;
  unsigned __int128 r = 1;
  for (unsigned long long p : periods_ns) {
    if (p == 0) continue;
    r = r / gcd2<unsigned __int128>(r, p) * p;
    if (r > max_ns) return false;
  }
  return true;
}
}  // namespace

bool hyperperiod_fits_kernel_time(taskset_by_name_t& taskset) { return lcm_fits_kernel_time(periods_in_ns(taskset)); }

bool is_periodic(taskset_by_name_t& taskset) {
  if (sc_is_running()) ZEMLO_ERROR(report_id::task, "is_period(taskset) function must be invoked before the beginning of the simulation");
  for (auto& entry : taskset)
    if (!entry.second->is_periodic()) return false;
  return true;
}

sc_time get_hyperperiod(taskset_by_name_t& taskset) {
  if (!is_periodic(taskset))
    ZEMLO_ERROR(report_id::task, std::string("Task set") + " is not periodic. Therefore, it is not possible to calculate an hyperperiod "
                "for it." + " Check that get_hyperperiod function is called after having settled all periods of the "
                "task set.");
  std::vector<unsigned long long> periods_ns = periods_in_ns(taskset);
  // A zero period (a task left aperiodic after the error above returned)
  // would make the least common multiple meaningless: no hyperperiod then.
  for (unsigned long long p : periods_ns)
    if (p == 0) return SC_ZERO_TIME;
  if (!lcm_fits_kernel_time(periods_ns)) {
    ZEMLO_ERROR(report_id::task, "The hyperperiod of the task set does not fit the kernel's time: the least common multiple of its "
                "periods is longer than " + sc_max_time().to_string() + ".");
    return sc_max_time();
  }
  // One task's hyperperiod is its period: nothing to warn of (lcm warns of
  // a list of one, which every single-task model would otherwise print).
  const unsigned long long h = periods_ns.size() == 1 ? periods_ns[0] : lcm(periods_ns);
  const sc_time::value_type per_ns = sc_time(1, SC_NS).value();
  if (per_ns > 0) return sc_time::from_value(h * per_ns);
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
