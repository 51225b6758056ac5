// Timed driver of the schedulability analyses: one random periodic set of N
// tasks (default 1000), utilisation U (default 0.9) drawn by UUniFast,
// periods log-uniform from 1 ms to 1 s on a 1 us granularity, implicit
// deadlines, rate-monotonic priorities; the best of --repeat runs of each
// analysis, in milliseconds of wall and of processor time.
//
//   analysis_bench [--tasks N] [--utilisation U] [--repeat R] [--seed S]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

#include "analysis.h"

using namespace zemlo::analysis;

namespace {

std::vector<task_t> random_set(unsigned n, double u, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> shares;
  double remaining = u;
  for (unsigned i = 1; i < n; ++i) {
    const double next = remaining * std::pow(unit(rng), 1.0 / (n - i));
    shares.push_back(remaining - next);
    remaining = next;
  }
  shares.push_back(remaining);
  const ticks_t us = 1000000;  // in ps
  std::vector<task_t> tasks;
  for (double share : shares) {
    const ticks_t period = static_cast<ticks_t>(std::exp(std::log(1e3) + unit(rng) * std::log(1e3))) * us;
    const ticks_t wcet = std::max<ticks_t>(1, static_cast<ticks_t>(share * static_cast<double>(period)));
    tasks.push_back({wcet, period, period, 0});
  }
  // Rate-monotonic priorities, ties equal.
  std::vector<ticks_t> periods;
  for (const task_t& t : tasks) periods.push_back(t.T);
  std::sort(periods.begin(), periods.end());
  for (task_t& t : tasks)
    t.priority = static_cast<unsigned>(std::lower_bound(periods.begin(), periods.end(), t.T) - periods.begin());
  return tasks;
}

// The best wall time and the best processor time of the runs, in ms: on a
// shared machine the processor time is the steadier measure.
struct timing {
  double wall = 1e300, processor = 1e300;
};

timing best_ms(unsigned repeat, const std::function<result_t()>& analyse, result_t& result) {
  timing best;
  for (unsigned r = 0; r < repeat; ++r) {
    const std::clock_t cpu = std::clock();
    const auto start = std::chrono::steady_clock::now();
    result = analyse();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best.wall = std::min(best.wall, took.count());
    best.processor = std::min(best.processor, 1000.0 * static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned n = 1000, repeat = 5, seed = 1;
  double u = 0.9;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--tasks")) n = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--utilisation")) u = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--repeat")) repeat = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--seed")) seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else {
      std::fprintf(stderr, "usage: analysis_bench [--tasks N] [--utilisation U] [--repeat R] [--seed S]\n");
      return 2;
    }
  }
  const std::vector<task_t> tasks = random_set(n, u, seed);
  struct named {
    const char* name;
    std::function<result_t()> analyse;
  };
  const std::vector<named> analyses = {
      {"fixed priorities, preemptive", [&] { return fixed_priority_preemptive(tasks); }},
      {"fixed priorities, preemptive, scheduling time 1 us",
       [&] { return fixed_priority_preemptive(tasks, {1000000, 0}); }},
      {"fixed priorities, non-preemptive", [&] { return fixed_priority_non_preemptive(tasks); }},
      {"EDF processor demand (QPA)", [&] { return edf_preemptive(tasks); }},
      {"EDF response times (Spuri)", [&] { return edf_preemptive_response_times(tasks); }},
  };
  std::printf("%u tasks, utilisation %.3f, seed %u, best of %u\n", n, u, seed, repeat);
  for (const named& a : analyses) {
    result_t result;
    const timing t = best_ms(repeat, a.analyse, result);
    std::printf("%-52s %9.3f ms wall %9.3f ms processor  %s%s\n", a.name, t.wall, t.processor,
                result.schedulable ? "schedulable" : "not schedulable",
                result.bounds.empty() && std::strstr(a.name, "Spuri") ? " (no bounds: too many offsets)" : "");
  }
  return 0;
}
