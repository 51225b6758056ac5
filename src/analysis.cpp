#include "analysis.h"

#include <algorithm>

namespace zemlo {
namespace analysis {

namespace {

using wide_t = unsigned __int128;

// Beyond this a busy period is taken not to end: the sums stay far from
// overflowing, and no simulated time comes near it.
constexpr wide_t horizon = wide_t(1) << 62;

// Divisions in 64 bits (what the sums reach stays below the horizon); the
// products and sums in 128.
wide_t ceil_div(wide_t a, ticks_t b) { return (static_cast<ticks_t>(a) + b - 1) / b; }
wide_t floor_div(wide_t a, ticks_t b) { return static_cast<ticks_t>(a) / b; }

// A start for the fixed point of w = fixed + (work of load u over w): any
// solution has w >= fixed / (1 - u), since the work over w is at least u w.
// Starting there (a hair below, for the rounding) skips most iterations.
wide_t start_at_load(wide_t fixed, long double u) {
  if (u >= 1.0L) return fixed;
  const long double lower = static_cast<long double>(fixed) / (1.0L - u) * (1.0L - 1e-12L);
  if (lower >= static_cast<long double>(horizon)) return horizon;
  const wide_t start = static_cast<wide_t>(lower);
  return start > fixed ? start : fixed;
}

// The processor time one job asks for: its execution and its two passes.
wide_t job_cost(const task_t& t, ticks_t s) { return wide_t(t.C) + 2 * wide_t(s); }

// The smallest w >= start with w = f(w), for f non-decreasing and start at
// or below that fixed point; above the horizon when there is none below it.
template <typename F>
wide_t least_fixed_point(wide_t start, F f) {
  wide_t w = start;
  for (;;) {
    const wide_t next = f(w);
    if (next > horizon) return horizon + 1;
    if (next <= w) return w;
    w = next;
  }
}

bool all_periods_positive(const std::vector<task_t>& tasks) {
  return std::all_of(tasks.begin(), tasks.end(), [](const task_t& t) { return t.T > 0; });
}

result_t none_bounded(size_t n) {
  result_t r;
  r.bounds.assign(n, task_bound_t{});
  return r;
}

result_t with_verdict(result_t r, const std::vector<task_t>& tasks) {
  r.schedulable = true;
  for (size_t i = 0; i < tasks.size(); ++i)
    if (!r.bounds[i].bounded || r.bounds[i].response > tasks[i].D) r.schedulable = false;
  return r;
}

// The tasks seen from task i under fixed priorities: those of higher or
// equal priority interfere, those of lower priority block or cost passes.
struct priority_levels_t {
  std::vector<const task_t*> higher;
  std::vector<const task_t*> lower;
  void split(const std::vector<task_t>& tasks, size_t i) {
    higher.clear();
    lower.clear();
    for (size_t j = 0; j < tasks.size(); ++j)
      if (j != i) (tasks[j].priority <= tasks[i].priority ? higher : lower).push_back(&tasks[j]);
  }
};

// Whether the load of task i and the higher levels, with their passes (and
// the passes that lower releases and ticks cost, when they are charged),
// exceeds the processor: then the level-i busy period never ends. A load of
// exactly 1 still has finite busy periods; the horizon catches what the
// rounding of this sum lets through.
// The load that interferes with task i: the higher levels with their
// passes, and the passes that lower releases and ticks cost when charged.
long double interfering_load(const priority_levels_t& levels, ticks_t s, ticks_t tick, bool lower_cost_passes) {
  long double u = 0;
  for (const task_t* t : levels.higher) u += static_cast<long double>(job_cost(*t, s)) / t->T;
  if (lower_cost_passes && s > 0) {
    for (const task_t* t : levels.lower) u += static_cast<long double>(s) / t->T;
    if (tick > 0) u += static_cast<long double>(s) / tick;
  }
  return u;
}

bool overloaded(const task_t& ti, long double interfering, ticks_t s) {
  return interfering + static_cast<long double>(job_cost(ti, s)) / ti.T > 1.0L + 1e-12L;
}

}  // namespace

result_t fixed_priority_preemptive(const std::vector<task_t>& tasks, const overheads_t& overheads) {
  result_t result = none_bounded(tasks.size());
  if (!all_periods_positive(tasks)) return result;
  const ticks_t s = overheads.scheduling_time;
  const ticks_t tick = overheads.tick;
  priority_levels_t levels;
  for (size_t i = 0; i < tasks.size(); ++i) {
    const task_t& ti = tasks[i];
    levels.split(tasks, i);
    const long double load = interfering_load(levels, s, tick, true);
    if (overloaded(ti, load, s)) continue;
    // Higher-priority jobs released before w, and the passes of lower
    // releases and of ticks.
    auto interference = [&](wide_t w) {
      wide_t sum = 0;
      for (const task_t* t : levels.higher) sum += ceil_div(w, t->T) * job_cost(*t, s);
      if (s > 0) {
        for (const task_t* t : levels.lower) sum += ceil_div(w, t->T) * s;
        if (tick > 0) sum += ceil_div(w, tick) * s;
      }
      return sum;
    };
    // Job q (q = 0, 1, ... of the busy period) ends at w_q: the pass under
    // way at the critical instant, q earlier jobs with their passes, its own
    // release pass and execution, and the interference. The busy period goes
    // on while a job and its end pass run past the next release.
    wide_t worst = 0, w = 0;
    bool bounded = true;
    for (wide_t q = 0;; ++q) {
      const wide_t own = wide_t(s) + q * job_cost(ti, s) + ti.C + s;
      w = least_fixed_point(std::max(w, start_at_load(own, load)), [&](wide_t x) { return own + interference(x); });
      if (w > horizon) {
        bounded = false;
        break;
      }
      worst = std::max(worst, w - q * ti.T);
      if (w + s <= (q + 1) * wide_t(ti.T)) break;
    }
    if (bounded) result.bounds[i] = {true, static_cast<ticks_t>(worst)};
  }
  return with_verdict(result, tasks);
}

result_t fixed_priority_non_preemptive(const std::vector<task_t>& tasks, const overheads_t& overheads) {
  result_t result = none_bounded(tasks.size());
  if (!all_periods_positive(tasks)) return result;
  const ticks_t s = overheads.scheduling_time;
  priority_levels_t levels;
  for (size_t i = 0; i < tasks.size(); ++i) {
    const task_t& ti = tasks[i];
    levels.split(tasks, i);
    const long double load = interfering_load(levels, s, 0, false);
    if (overloaded(ti, load, s)) continue;
    // Blocking: the longest lower-priority job, started just before the
    // critical instant, and the pass at its end (or a pass under way).
    wide_t blocking = s;
    ticks_t longest = 0;
    for (const task_t* t : levels.lower) longest = std::max(longest, t->C);
    blocking += longest;
    // The level-i busy period, and the number of jobs of task i in it.
    const long double own_load = static_cast<long double>(job_cost(ti, s)) / ti.T;
    const wide_t length = least_fixed_point(start_at_load(blocking + job_cost(ti, s), load + own_load), [&](wide_t t) {
      wide_t sum = blocking + ceil_div(t, ti.T) * job_cost(ti, s);
      for (const task_t* h : levels.higher) sum += ceil_div(t, h->T) * job_cost(*h, s);
      return sum;
    });
    if (length > horizon) continue;
    const wide_t jobs = std::max<wide_t>(1, ceil_div(length, ti.T));
    // Job q starts once the blocking, q earlier jobs and every higher-
    // priority job released up to its start (inclusive: a release at the
    // same instant wins the pass) are done; it then runs to its end.
    wide_t worst = 0, start = 0;
    bool bounded = true;
    for (wide_t q = 0; q < jobs && bounded; ++q) {
      const wide_t own = blocking + q * job_cost(ti, s);
      start = least_fixed_point(std::max(start, start_at_load(own, load)), [&](wide_t w) {
        wide_t sum = own;
        for (const task_t* h : levels.higher) sum += (floor_div(w, h->T) + 1) * job_cost(*h, s);
        return sum;
      });
      bounded = start <= horizon;
      // (A job cannot start before its release and its release pass.)
      const wide_t released = q * ti.T + s;
      worst = std::max(worst, std::max(start, released) + ti.C - q * ti.T);
    }
    if (bounded) result.bounds[i] = {true, static_cast<ticks_t>(worst)};
  }
  return with_verdict(result, tasks);
}

result_t edf_preemptive(const std::vector<task_t>& tasks, ticks_t scheduling_time) {
  result_t result;
  if (tasks.empty()) {
    result.schedulable = true;
    return result;
  }
  if (!all_periods_positive(tasks)) return result;
  const ticks_t s = scheduling_time;
  long double u = 0;
  for (const task_t& t : tasks) u += static_cast<long double>(job_cost(t, s)) / t.T;
  if (u > 1.0L + 1e-12L) return result;
  // Demand of the jobs with release and deadline in [0, t], each with its
  // passes; with a scheduling time, also the pass under way at 0 and the
  // release passes of jobs whose deadlines fall after t (at most
  // ceil(D/T) a task at any t).
  wide_t constant = 0;
  if (s > 0) {
    constant = s;
    for (const task_t& t : tasks) constant += ceil_div(t.D, t.T) * s;
  }
  auto demand = [&](wide_t t) {
    wide_t sum = constant;
    for (const task_t& k : tasks)
      if (t >= k.D) sum += (floor_div(t - k.D, k.T) + 1) * job_cost(k, s);
    return sum;
  };
  // The synchronous busy period bounds the deadlines to check.
  wide_t first = constant;
  for (const task_t& t : tasks) first += job_cost(t, s);
  const wide_t busy = least_fixed_point(first, [&](wide_t w) {
    wide_t sum = s;
    for (const task_t& k : tasks) sum += ceil_div(w, k.T) * job_cost(k, s);
    return std::max(sum, first);
  });
  if (busy > horizon) return result;
  // The latest absolute deadline before t; 0 when there is none.
  auto deadline_before = [&](wide_t t) {
    wide_t latest = 0;
    for (const task_t& k : tasks)
      if (k.D < t) latest = std::max(latest, k.D + floor_div(t - k.D - 1, k.T) * k.T);
    return latest;
  };
  wide_t d_min = tasks[0].D;
  for (const task_t& k : tasks) d_min = std::min<wide_t>(d_min, k.D);
  // Quick convergence Processor-demand Analysis: from the last deadline
  // before the busy period ends, step down to the demand or to the previous
  // deadline until the demand reaches the first deadline (schedulable) or
  // exceeds the point (a deadline is missed there).
  wide_t t = deadline_before(busy + 1);
  if (t == 0 && d_min > 0) {  // no deadline within the busy period
    result.schedulable = true;
    return result;
  }
  wide_t h = demand(t);
  while (h <= t && h > d_min) {
    t = h < t ? h : deadline_before(t);
    h = demand(t);
  }
  result.schedulable = h <= d_min;
  return result;
}

}  // namespace analysis
}  // namespace zemlo
