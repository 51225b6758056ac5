#include "analysis.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <utility>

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

// Whether a busy period under this load never ends. Above 1 it never does.
// At exactly 1 it ends at the hyperperiod, unless some work comes on top of
// the periodic load (a pass under way, a blocking job): then it never ends
// either, and it grows so slowly that iterating would not find out. Loads
// within a hair of 1 are taken as 1 (the rounding of the sum).
bool never_drains(long double load, bool work_on_top) {
  return work_on_top ? load >= 1.0L - 1e-12L : load > 1.0L + 1e-12L;
}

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

// One task as it interferes with another, with the number of its releases
// before the last w looked at, ceil(w / T), and the end of the
// span over which that number holds ((count - 1) T < w <= count T):
// successive iterations, jobs and tasks look at nearby values of w, and most
// terms then need no division. (A period beyond the horizon counts as just
// above it: nothing below the horizon tells them apart, and the sums stay
// within 64 bits.)
struct interferer_t {
  ticks_t T = 0;
  wide_t cost = 0;  // one job with its passes
  ticks_t count = 0, end = 0;
  ticks_t releases_before(wide_t w128) {
    const ticks_t w = static_cast<ticks_t>(w128);
    if (w > end || w + T <= end) {
      count = w / T + (w % T != 0);
      end = count * T;
    }
    return count;
  }
};

// Whether every job with its passes leaves the processor some time under
// earliest deadline first: then its busy periods end.
bool edf_busy_periods_end(const std::vector<task_t>& tasks, ticks_t s) {
  long double u = 0;
  for (const task_t& t : tasks) u += static_cast<long double>(job_cost(t, s)) / t.T;
  return !never_drains(u, s > 0);
}

// What the analyses of earliest deadline first decide before any work: no
// task is schedulable; a period of 0, or a load under which busy periods
// never end, is not.
bool edf_decided_at_once(const std::vector<task_t>& tasks, ticks_t s, result_t& result) {
  result.schedulable = tasks.empty();
  return tasks.empty() || !all_periods_positive(tasks) || !edf_busy_periods_end(tasks, s);
}

// Whether the load of task i and the higher levels, with their passes (and
// the passes that lower releases and ticks cost, when they are charged),
// fills the processor so that the level-i busy period never ends.
bool overloaded(const task_t& ti, long double interfering, ticks_t s, bool work_on_top) {
  return never_drains(interfering + static_cast<long double>(job_cost(ti, s)) / ti.T, work_on_top);
}

}  // namespace

result_t fixed_priority_preemptive(const std::vector<task_t>& tasks, const overheads_t& overheads) {
  const size_t n = tasks.size();
  result_t result = none_bounded(n);
  if (!all_periods_positive(tasks)) return result;
  const ticks_t s = overheads.scheduling_time;
  const ticks_t tick = overheads.tick;
  // Per task, the load of its jobs with their passes and of its release
  // passes alone, summed below in the order of the tasks (the overload
  // verdict does not depend on the order the tasks are visited in).
  std::vector<long double> job_load(n), pass_load(n);
  for (size_t j = 0; j < n; ++j) {
    job_load[j] = static_cast<long double>(job_cost(tasks[j], s)) / tasks[j].T;
    pass_load[j] = static_cast<long double>(s) / tasks[j].T;
  }
  // The tasks from the highest priority down: those before task i's place
  // and its equals interfere with their jobs, those after it with their
  // release passes.
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return tasks[a].priority < tasks[b].priority; });
  std::vector<interferer_t> by_priority(n);
  for (size_t p = 0; p < n; ++p) {
    by_priority[p].T = std::min<ticks_t>(tasks[order[p]].T, static_cast<ticks_t>(horizon + 1));
    by_priority[p].cost = job_cost(tasks[order[p]], s);
  }
  size_t equals_end = 0;  // the end of task i's priority level in by_priority
  size_t previous = n;    // the last task whose first job was bounded
  wide_t previous_w = 0;  // that job's end
  for (size_t place = 0; place < n; ++place) {
    const size_t i = order[place];
    const task_t& ti = tasks[i];
    while (equals_end < n && tasks[order[equals_end]].priority <= ti.priority) ++equals_end;
    long double load = 0;
    for (size_t j = 0; j < n; ++j)
      if (j != i && tasks[j].priority <= ti.priority) load += job_load[j];
    if (s > 0) {
      for (size_t j = 0; j < n; ++j)
        if (j != i && tasks[j].priority > ti.priority) load += pass_load[j];
      if (tick > 0) load += static_cast<long double>(s) / tick;
    }
    if (overloaded(ti, load, s, s > 0)) continue;
    // Higher-priority jobs released before w, with their passes, and the
    // passes of lower releases and of ticks.
    interferer_t* const first = by_priority.data();
    interferer_t* const self = first + place;
    interferer_t* const level_end = first + equals_end;
    interferer_t* const last = first + n;
    auto interference = [&](wide_t w) {
      wide_t sum = 0;
      for (interferer_t* t = first; t != level_end; ++t)
        if (t != self) sum += wide_t(t->releases_before(w)) * t->cost;
      if (s > 0) {
        wide_t passes = 0;
        for (interferer_t* t = level_end; t != last; ++t) passes += t->releases_before(w);
        if (tick > 0) passes += ceil_div(w, tick);
        sum += passes * s;
      }
      return sum;
    };
    // The first job of a task of strictly lower priority ends no earlier
    // than the previous task's: each w short of that end is short of the
    // previous task's demand, which the lower task's demand covers (it
    // gains the previous task's jobs with their passes and loses at most
    // the passes of its own releases: covered while its period is at least
    // half the previous one, or with no scheduling time).
    wide_t w = 0;
    if (previous < n && ti.priority > tasks[previous].priority && (s == 0 || 2 * wide_t(ti.T) >= tasks[previous].T))
      w = previous_w;
    // Job q (q = 0, 1, ... of the busy period) ends at w_q: the pass under
    // way at the critical instant, q earlier jobs with their passes, its own
    // release pass and execution, and the interference. The busy period goes
    // on while a job and its end pass run past the next release.
    // Each later job ends at least one job's cost after the one before it
    // (its demand is that one's, plus a job).
    wide_t worst = 0;
    bool bounded = true;
    for (wide_t q = 0;; ++q) {
      const wide_t own = wide_t(s) + q * job_cost(ti, s) + ti.C + s;
      if (q > 0) w += job_cost(ti, s);
      w = least_fixed_point(std::max(w, start_at_load(own, load)), [&](wide_t x) { return own + interference(x); });
      if (w > horizon) {
        bounded = false;
        break;
      }
      if (q == 0) {
        previous = i;
        previous_w = w;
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
    // Blocking: the longest lower-priority job, started just before the
    // critical instant, and the pass at its end (or a pass under way).
    wide_t blocking = s;
    ticks_t longest = 0;
    for (const task_t* t : levels.lower) longest = std::max(longest, t->C);
    blocking += longest;
    if (overloaded(ti, load, s, blocking > 0)) continue;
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
  const ticks_t s = scheduling_time;
  if (edf_decided_at_once(tasks, s, result)) return result;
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

result_t edf_preemptive_response_times(const std::vector<task_t>& tasks, ticks_t scheduling_time,
                                       std::uint64_t max_steps) {
  const size_t n = tasks.size();
  result_t result = none_bounded(n);
  const ticks_t s = scheduling_time;
  if (edf_decided_at_once(tasks, s, result)) return result;
  // The synchronous busy period: a pass under way, then every job with its
  // passes. Every offset worth examining lies in it.
  wide_t first = s;
  for (const task_t& t : tasks) first += job_cost(t, s);
  const wide_t busy = least_fixed_point(first, [&](wide_t w) {
    wide_t sum = s;
    for (const task_t& k : tasks) sum += ceil_div(w, k.T) * job_cost(k, s);
    return sum;
  });
  if (busy > horizon) return result;

  // The offsets of task i from task j: a = k T_j + D_j - D_i, k >= 0, in
  // [0, busy). The first, and their count.
  auto first_offset = [&](const task_t& ti, const task_t& tj) -> wide_t {
    if (tj.D >= ti.D) return wide_t(tj.D - ti.D);
    return ceil_div(ti.D - tj.D, tj.T) * tj.T + tj.D - ti.D;
  };
  wide_t steps = 0;
  for (const task_t& ti : tasks)
    for (const task_t& tj : tasks) {
      const wide_t a0 = first_offset(ti, tj);
      if (a0 < busy) steps += (floor_div(busy - 1 - a0, tj.T) + 1) * n;
    }
  if (steps > max_steps) {
    result.bounds.clear();
    return result;
  }

  // The offsets in increasing order, merged from one sequence per task.
  using next_offset = std::pair<wide_t, size_t>;
  std::vector<next_offset> heap;
  heap.reserve(n);
  const auto later = std::greater<next_offset>();
  // Per task, its releases before the current L (kept as in the
  // fixed-priority analysis: L grows with a), and its jobs due by a + D_i
  // with the deadline of the next one (a grows too).
  std::vector<interferer_t> releases(n);
  for (size_t j = 0; j < n; ++j) releases[j].T = std::min<ticks_t>(tasks[j].T, static_cast<ticks_t>(horizon + 1));
  std::vector<wide_t> interfering(n), next_due(n);
  for (size_t i = 0; i < n; ++i) {
    const task_t& ti = tasks[i];
    for (size_t j = 0; j < n; ++j) {
      interfering[j] = 0;
      next_due[j] = tasks[j].D;
    }
    heap.clear();
    for (size_t j = 0; j < n; ++j) {
      const wide_t a0 = first_offset(ti, tasks[j]);
      if (a0 < busy) heap.emplace_back(a0, j);
    }
    std::make_heap(heap.begin(), heap.end(), later);
    wide_t worst = 0, length = 0, previous = busy;
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), later);
      const next_offset next = heap.back();
      heap.pop_back();
      const wide_t after = next.first + tasks[next.second].T;
      if (after < busy) {
        heap.emplace_back(after, next.second);
        std::push_heap(heap.begin(), heap.end(), later);
      }
      const wide_t a = next.first;
      if (a == previous) continue;
      previous = a;
      const wide_t due = a + ti.D;
      for (size_t j = 0; j < n; ++j)
        if (next_due[j] <= due) {
          interfering[j] = floor_div(due - tasks[j].D, tasks[j].T) + 1;
          next_due[j] = tasks[j].D + interfering[j] * tasks[j].T;
        }
      // The work that ends by L, the job at a being the last of it: a pass
      // under way; i's earlier jobs with their passes and the job itself
      // with its release pass; a pass for every release before L (i's
      // counted as if from 0, at least those up to a); the other jobs due
      // by a + D_i released before L, with their end passes.
      const wide_t earlier = floor_div(a, ti.T);
      const wide_t own = wide_t(s) + earlier * (wide_t(ti.C) + s) + ti.C;
      // Grows with a: each offset's fixed point starts at the previous one.
      length = least_fixed_point(length, [&](wide_t t) {
        wide_t sum = own + std::max<wide_t>(releases[i].releases_before(t), earlier + 1) * s;
        for (size_t j = 0; j < n; ++j) {
          if (j == i) continue;
          const wide_t released = releases[j].releases_before(t);
          sum += released * s + std::min(released, interfering[j]) * (wide_t(tasks[j].C) + s);
        }
        return sum;
      });
      if (length > horizon) break;
      // The job at a cannot take less than its own execution and passes.
      worst = std::max(worst, std::max(job_cost(ti, s), length > a ? length - a : 0));
    }
    if (length <= horizon) result.bounds[i] = {true, static_cast<ticks_t>(worst)};
  }
  return with_verdict(result, tasks);
}

}  // namespace analysis
}  // namespace zemlo
