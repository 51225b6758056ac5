// Schedulability analyses over plain task figures: published examples, the
// scheduling time as the scheduler spends it, overloads, and the demand test
// against an exhaustive check.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>

#include "analysis.h"

using namespace zemlo::analysis;

namespace {

std::vector<ticks_t> responses(const result_t& r) {
  std::vector<ticks_t> out;
  for (const task_bound_t& b : r.bounds) out.push_back(b.bounded ? b.response : ~ticks_t(0));
  return out;
}

constexpr ticks_t unbounded = ~ticks_t(0);

// A task set, where it comes from, and what an analysis gives for it.
struct example {
  const char* source;
  std::vector<task_t> tasks;
  std::vector<ticks_t> expected;
  bool schedulable;
};

}  // namespace

TEST(Analysis, PreemptiveFixedPrioritiesPublishedExamples) {
  const std::vector<example> examples = {
      // Burns and Wellings, Real-Time Systems and Programming Languages,
      // the response-time example: a (C 3, T 7), b (C 3, T 12), c (C 5,
      // T 20), deadlines at the periods; responses 3, 6 and 20.
      {"Burns and Wellings", {{3, 7, 7, 1}, {3, 12, 12, 2}, {5, 20, 20, 3}}, {3, 6, 20}, true},
      // Lehoczky, Fixed priority scheduling of periodic task sets with
      // arbitrary deadlines (RTSS 1990): t1 (C 26, T 70), t2 (C 62, T 100).
      // The level-2 busy period holds seven jobs of t2 with responses 114,
      // 102, 116, 104, 118, 106, 94: the worst is the fifth job's, 118,
      // although the first job's is 114. Deadline 120 is met, 117 is not.
      {"Lehoczky, D = 120", {{26, 70, 70, 1}, {62, 100, 120, 2}}, {26, 118}, true},
      {"Lehoczky, D = 117", {{26, 70, 70, 1}, {62, 100, 117, 2}}, {26, 118}, false},
      // The same analysis with the priorities given in the other order of
      // the input: bounds follow the tasks, not their places.
      {"Lehoczky, reversed input", {{62, 100, 120, 2}, {26, 70, 70, 1}}, {118, 26}, true},
  };
  for (const example& e : examples) {
    const result_t r = fixed_priority_preemptive(e.tasks);
    EXPECT_EQ(responses(r), e.expected) << e.source;
    EXPECT_EQ(r.schedulable, e.schedulable) << e.source;
  }
}

TEST(Analysis, NonPreemptiveFixedPrioritiesCanExample) {
  // Davis, Burns, Bril and Lukkien, Controller Area Network (CAN)
  // schedulability analysis: refuted, revisited and revised (Real-Time
  // Systems 35(3), 2007), Section 3: messages A, B, C in priority order,
  // each 1 ms on the bus (125 bits at 125 kbit/s), periods and deadlines
  // 2.5, 3.5 and 3.5 ms. The analysis that looks at the first instance only
  // gives C 3 ms; the second instance of C, pushed by the first instance's
  // interference, takes 3.5 ms. In microseconds:
  const std::vector<task_t> can = {{1000, 2500, 2500, 1}, {1000, 3500, 3500, 2}, {1000, 3500, 3500, 3}};
  const result_t r = fixed_priority_non_preemptive(can);
  EXPECT_EQ(responses(r), (std::vector<ticks_t>{2000, 3000, 3500}));
  EXPECT_TRUE(r.schedulable);
  // With C's deadline a microsecond shorter the second instance misses it,
  // which the first instance alone (3 ms) would not show.
  std::vector<task_t> tighter = can;
  tighter[2].D = 3499;
  EXPECT_FALSE(fixed_priority_non_preemptive(tighter).schedulable);
  // Preemptive, nothing blocks A and B, but C's first instance is cut by
  // A's second release at 2.5 ms and B's at 3.5 ms: 1, 2 and 5 ms.
  EXPECT_EQ(responses(fixed_priority_preemptive(can)), (std::vector<ticks_t>{1000, 2000, 5000}));
}

TEST(Analysis, NonPreemptiveBlockingByTheLongestLowerJob) {
  // The highest task waits for the longest lower job (7), not the sum of
  // the lower ones; the lowest is never blocked, and keeps the processor
  // when the highest is released again at 10.
  const std::vector<task_t> tasks = {{1, 10, 10, 1}, {7, 40, 40, 3}, {3, 40, 40, 2}};
  EXPECT_EQ(responses(fixed_priority_non_preemptive(tasks)), (std::vector<ticks_t>{8, 11, 11}));
}

TEST(Analysis, SchedulingTimeChargedPerPass) {
  // S = 1. Alone, a job waits for a pass under way, its release pass, then
  // runs: 1 + 1 + 3.
  const overheads_t s1{1, 0};
  EXPECT_EQ(responses(fixed_priority_preemptive({{3, 10, 10, 1}}, s1)), (std::vector<ticks_t>{5}));
  // Two tasks. The high one: the pass under way, its release pass, 2, and
  // the pass of the low release (the scheduler re-decides): 5. The low one:
  // the pass under way, the high job with its two passes (4), its own
  // release pass and 3: 9.
  const std::vector<task_t> two = {{2, 20, 20, 1}, {3, 20, 20, 2}};
  EXPECT_EQ(responses(fixed_priority_preemptive(two, s1)), (std::vector<ticks_t>{5, 9}));
  // Non-preemptive, a release during a job costs nothing, but the high one
  // may find the low job (3) just started, then its end pass: 1 + 3 + 2.
  // The low one: a pass under way, the high job with its passes, 3.
  EXPECT_EQ(responses(fixed_priority_non_preemptive(two, s1)), (std::vector<ticks_t>{6, 8}));
  const std::vector<task_t> fast_low = {{2, 20, 20, 1}, {1, 5, 5, 2}};
  EXPECT_EQ(responses(fixed_priority_preemptive(fast_low, s1))[0], 5u);  // 1 + 1 + 2 + a pass for the low release
  // Ticks of time slicing cost a pass each: a tick every 4 over a job of 3.
  EXPECT_EQ(responses(fixed_priority_preemptive({{3, 10, 10, 1}}, {1, 4})), (std::vector<ticks_t>{7}));
  // With S = 0 the charges vanish.
  EXPECT_EQ(responses(fixed_priority_preemptive(two, {0, 4})), (std::vector<ticks_t>{2, 5}));
}

TEST(Analysis, OverloadsAndTies) {
  struct overload_case {
    const char* what;
    std::vector<task_t> tasks;
    std::vector<ticks_t> preemptive;
    bool schedulable;
  };
  const std::vector<overload_case> cases = {
      // Load above 1: the lower task's busy period never ends.
      {"load 1.1", {{5, 10, 10, 1}, {6, 10, 10, 2}}, {5, unbounded}, false},
      // Load exactly 1, periods not harmonic: the busy period ends at the
      // hyperperiod 12, after the low task's first job missed (7 > 6).
      {"load 1", {{2, 4, 4, 1}, {3, 6, 6, 2}}, {2, 7}, false},
      {"load 1, harmonic", {{2, 4, 4, 1}, {4, 8, 8, 2}}, {2, 8}, true},
      // Equal priorities interfere both ways (the scheduler may order
      // them either way).
      {"tie", {{2, 10, 10, 1}, {3, 10, 10, 1}}, {5, 5}, true},
      // A period of zero is no periodic task: nothing is bounded.
      {"zero period", {{1, 0, 10, 1}, {1, 10, 10, 2}}, {unbounded, unbounded}, false},
  };
  for (const auto& c : cases) {
    const result_t r = fixed_priority_preemptive(c.tasks);
    EXPECT_EQ(responses(r), c.preemptive) << c.what;
    EXPECT_EQ(r.schedulable, c.schedulable) << c.what;
  }
  EXPECT_FALSE(fixed_priority_non_preemptive({{5, 10, 10, 1}, {6, 10, 10, 2}}).bounds[1].bounded);
  EXPECT_FALSE(edf_preemptive({{5, 10, 10, 1}, {6, 10, 10, 2}}).schedulable);
}

namespace {

// Processor demand of the jobs with release and deadline in [0, t].
ticks_t demand(const std::vector<task_t>& tasks, ticks_t t) {
  ticks_t sum = 0;
  for (const task_t& k : tasks)
    if (t >= k.D) sum += ((t - k.D) / k.T + 1) * k.C;
  return sum;
}

// The processor-demand criterion checked at every instant up to the
// hyperperiod plus the longest deadline (Baruah, Rosier and Howell, 1990).
bool exhaustive_edf(const std::vector<task_t>& tasks) {
  ticks_t h = 1, d_max = 0;
  double u = 0;
  for (const task_t& k : tasks) {
    h = std::lcm(h, k.T);
    d_max = std::max(d_max, k.D);
    u += double(k.C) / k.T;
  }
  if (u > 1) return false;
  for (ticks_t t = 1; t <= h + d_max; ++t)
    if (demand(tasks, t) > t) return false;
  return true;
}

}  // namespace

TEST(Analysis, EdfVerdictMatchesExhaustiveDemand) {
  // Known cases first: implicit deadlines are schedulable exactly when the
  // load is at most 1 (Liu and Layland, 1973); a constrained set of load 0.75
  // fails at t = 3, where 4 units are due.
  EXPECT_TRUE(edf_preemptive({{2, 4, 4, 0}, {3, 6, 6, 0}}).schedulable);
  EXPECT_FALSE(edf_preemptive({{2, 4, 4, 0}, {3, 6, 6, 0}, {1, 100, 100, 0}}).schedulable);
  EXPECT_FALSE(edf_preemptive({{2, 4, 2, 0}, {2, 8, 3, 0}}).schedulable);
  EXPECT_TRUE(edf_preemptive({}).schedulable);
  EXPECT_TRUE(edf_preemptive({{2, 4, 4, 0}}).bounds.empty());  // a verdict, no bounds
  // Then random sets with constrained and arbitrary deadlines.
  std::mt19937_64 rng(25);
  // Periods whose least common multiple stays small (120 at most).
  const ticks_t periods[] = {2, 3, 4, 5, 6, 8, 10, 12, 15, 20, 24, 30, 40, 60};
  std::uniform_int_distribution<int> n_tasks(1, 5), period(0, 13);
  int schedulable = 0, checked = 0;
  for (int set = 0; set < 1500; ++set) {
    std::vector<task_t> tasks(n_tasks(rng));
    for (task_t& t : tasks) {
      t.T = periods[period(rng)];
      t.C = std::uniform_int_distribution<ticks_t>(1, std::max<ticks_t>(1, t.T * 2 / tasks.size()))(rng);
      t.D = std::uniform_int_distribution<ticks_t>(t.C, 2 * t.T)(rng);
    }
    const bool expected = exhaustive_edf(tasks);
    ASSERT_EQ(edf_preemptive(tasks).schedulable, expected) << "set " << set;
    schedulable += expected;
    ++checked;
  }
  // Both verdicts were exercised.
  EXPECT_GT(schedulable, checked / 10);
  EXPECT_LT(schedulable, checked * 9 / 10);
}

TEST(Analysis, EdfWithSchedulingTimeIsNoLooserThanWithout) {
  // Each pass takes processor time: a set feasible at S = 0 with slack
  // stays feasible at a small S and fails at a large one, and a set
  // infeasible at S = 0 never becomes feasible.
  const std::vector<task_t> tasks = {{2, 10, 10, 0}, {3, 20, 15, 0}};
  EXPECT_TRUE(edf_preemptive(tasks, 0).schedulable);
  EXPECT_TRUE(edf_preemptive(tasks, 1).schedulable);
  EXPECT_FALSE(edf_preemptive(tasks, 3).schedulable);
  EXPECT_FALSE(edf_preemptive({{2, 4, 2, 0}, {2, 8, 3, 0}}, 1).schedulable);
}

TEST(Analysis, EdfResponseTimesWorkedExample) {
  // Worked by hand from Spuri's equations (Analysis of deadline scheduled
  // real-time systems, INRIA RR-2772, 1996): a (C 2, T 5), b (C 4, T 7),
  // deadlines at the periods, load 0.971; the synchronous busy period is 14.
  // For b the offsets are 0 and 7 (its own releases) and 3, 8 and 13 (where
  // a's deadlines fall on b's): the job at 0 ends at 6 behind a's first job
  // (6); the one at 3 (due 10) behind two jobs of a at 8 (5); at 7 (due 14)
  // at 12 (5); at 8 (due 15) behind three jobs of a at 14 (6); at 13 (due
  // 20) the work is done before it, so its own 4. Worst: 6.
  // For a the offsets are 0, 5 and 10 and 2 and 9: the job released at 2,
  // due 7 as b's first job is, loses the tie and ends at 6 (4); the job at
  // 10 (due 15) ends at 14 (4); the others take 2 or 3. Worst: 4.
  const std::vector<task_t> two = {{2, 5, 5, 0}, {4, 7, 7, 0}};
  const result_t r = edf_preemptive_response_times(two);
  EXPECT_EQ(responses(r), (std::vector<ticks_t>{4, 6}));
  EXPECT_TRUE(r.schedulable);
  // b due at 5 misses (its response is 6); the demand test agrees.
  const std::vector<task_t> tight = {{2, 5, 5, 0}, {4, 7, 5, 0}};
  EXPECT_FALSE(edf_preemptive_response_times(tight).schedulable);
  EXPECT_FALSE(edf_preemptive(tight).schedulable);

  // The scheduling time (S = 1) as in the fixed-priority analyses: alone, a
  // pass under way, the release pass and 3; two tasks due together, each
  // may lose the tie: a pass under way, both release passes, the other's
  // job and its end pass, its own job.
  EXPECT_EQ(responses(edf_preemptive_response_times({{3, 10, 10, 0}}, 1)), (std::vector<ticks_t>{5}));
  EXPECT_EQ(responses(edf_preemptive_response_times({{2, 20, 20, 0}, {3, 20, 20, 0}}, 1)),
            (std::vector<ticks_t>{9, 9}));
  // A later deadline still costs its release pass: b (due 20) released
  // while a (due 5) runs.
  EXPECT_EQ(responses(edf_preemptive_response_times({{2, 10, 5, 0}, {3, 20, 20, 0}}, 1))[0], 5u);

  const std::vector<example> edges = {
      {"load above 1: no busy period ends", {{5, 10, 10, 0}, {6, 10, 10, 0}}, {unbounded, unbounded}, false},
      // (a's job at 8, due 12 as b's second job, loses the tie: ends at 12.)
      {"load exactly 1", {{2, 4, 4, 0}, {3, 6, 6, 0}}, {4, 6}, true},
      {"zero period", {{1, 0, 10, 0}, {1, 10, 10, 0}}, {unbounded, unbounded}, false},
      {"no tasks", {}, {}, true},
  };
  for (const example& e : edges) {
    const result_t r = edf_preemptive_response_times(e.tasks);
    EXPECT_EQ(responses(r), e.expected) << e.source;
    EXPECT_EQ(r.schedulable, e.schedulable) << e.source;
  }
  // Too many offsets for the work allowed: no bounds, no verdict.
  const result_t capped = edf_preemptive_response_times(two, 0, 10);
  EXPECT_TRUE(capped.bounds.empty());
  EXPECT_FALSE(capped.schedulable);
}

namespace {

// Preemptive EDF in unit steps over [0, until), task k first released at
// phases[k]; equal deadlines go against task `loser`. The worst response
// of each task over the jobs that ended. By priority instead of deadline
// (`fixed`), the same for preemptive fixed priorities.
std::vector<ticks_t> simulate_edf(const std::vector<task_t>& tasks, const std::vector<ticks_t>& phases, size_t loser,
                                  ticks_t until, bool fixed = false) {
  struct job {
    ticks_t release, left;
  };
  const size_t n = tasks.size();
  std::vector<std::vector<job>> pending(n);
  std::vector<ticks_t> worst(n, 0);
  for (ticks_t t = 0; t < until; ++t) {
    for (size_t k = 0; k < n; ++k)
      if (t >= phases[k] && (t - phases[k]) % tasks[k].T == 0) pending[k].push_back({t, tasks[k].C});
    size_t best = n;
    for (size_t k = 0; k < n; ++k) {
      if (pending[k].empty()) continue;
      if (best == n) {
        best = k;
        continue;
      }
      const ticks_t dk = fixed ? tasks[k].priority : pending[k].front().release + tasks[k].D;
      const ticks_t db = fixed ? tasks[best].priority : pending[best].front().release + tasks[best].D;
      if (dk < db || (dk == db && best == loser)) best = k;
    }
    if (best == n) continue;
    job& j = pending[best].front();
    if (j.left > 0) --j.left;
    if (j.left == 0) {
      worst[best] = std::max(worst[best], t + 1 - j.release);
      pending[best].erase(pending[best].begin());
    }
  }
  return worst;
}

}  // namespace

TEST(Analysis, EdfResponseTimesAreTheWorstOverReleaseOffsets) {
  // Spuri's bound is exact for sporadic tasks: its worst case has the
  // other tasks released together and task i's jobs shifted by some phase.
  // Simulating every phase of task i, the other tasks at 0, gives back the
  // bound exactly; released all together (the synchronous periodic set)
  // the simulation stays at or below it, and reaches it for some tasks
  // but not for all. Random sets, constrained and arbitrary deadlines.
  std::mt19937_64 rng(2511);
  const ticks_t periods[] = {2, 3, 4, 5, 6, 8, 10, 12, 15, 20};
  std::uniform_int_distribution<int> n_tasks(1, 4), period(0, 9);
  unsigned tasks_checked = 0, reached_synchronously = 0, schedulable = 0, sets = 0;
  while (sets < 400) {
    std::vector<task_t> tasks(n_tasks(rng));
    ticks_t h = 1, d_max = 0;
    long double u = 0;
    for (task_t& t : tasks) {
      t.T = periods[period(rng)];
      t.C = std::uniform_int_distribution<ticks_t>(1, std::max<ticks_t>(1, t.T * 2 / tasks.size()))(rng);
      t.D = std::uniform_int_distribution<ticks_t>(t.C, 3 * t.T / 2)(rng);
      h = std::lcm(h, t.T);
      d_max = std::max(d_max, t.D);
      u += static_cast<long double>(t.C) / t.T;
    }
    if (u > 1) continue;
    ++sets;
    const result_t r = edf_preemptive_response_times(tasks);
    ASSERT_EQ(r.bounds.size(), tasks.size());
    // With no scheduling time both tests are exact: the same verdict.
    EXPECT_EQ(r.schedulable, edf_preemptive(tasks).schedulable) << "set " << sets;
    schedulable += r.schedulable;
    const ticks_t until = 3 * h + d_max + 20;
    const std::vector<ticks_t> synchronous = simulate_edf(tasks, std::vector<ticks_t>(tasks.size(), 0), tasks.size(), until);
    for (size_t i = 0; i < tasks.size(); ++i) {
      ASSERT_TRUE(r.bounds[i].bounded);
      ticks_t worst = 0;
      std::vector<ticks_t> phases(tasks.size(), 0);
      for (ticks_t phase = 0; phase < tasks[i].T; ++phase) {
        phases[i] = phase;
        worst = std::max(worst, simulate_edf(tasks, phases, i, until + phase)[i]);
      }
      EXPECT_EQ(worst, r.bounds[i].response) << "set " << sets << ", task " << i;
      EXPECT_LE(synchronous[i], r.bounds[i].response) << "set " << sets << ", task " << i;
      reached_synchronously += synchronous[i] == r.bounds[i].response;
      ++tasks_checked;
    }
  }
  EXPECT_GT(reached_synchronously, 0u);
  EXPECT_LT(reached_synchronously, tasks_checked);
  // Both verdicts were exercised.
  EXPECT_GT(schedulable, sets / 10);
  EXPECT_LT(schedulable, sets - sets / 20);
}

TEST(Analysis, EdfAgainstRateMonotonicPublishedExample) {
  // Buttazzo, Rate Monotonic vs. EDF: Judgment Day (Real-Time Systems 29(1),
  // 2005), Figure 1: t1 (C 2, T 5), t2 (C 4, T 7), deadlines at the periods,
  // U = 2/5 + 4/7 = 0.97.
  // Under rate monotonic t2's first job misses its deadline at 7 (t1 runs
  // in [0, 2) and [5, 7), t2 has one unit left); under EDF no deadline is
  // missed. Each figure is checked against the unit-step simulation and the
  // exhaustive demand check as well as against the analyses.
  const std::vector<task_t> set = {{2, 5, 5, 1}, {4, 7, 7, 2}};
  const ticks_t hyperperiod = 35;

  // Rate monotonic: t2's first job ends at 8, after its deadline.
  EXPECT_EQ(simulate_edf(set, {0, 0}, 2, 8, true), (std::vector<ticks_t>{2, 8}));
  const result_t rm = fixed_priority_preemptive(set);
  EXPECT_FALSE(rm.schedulable);
  ASSERT_TRUE(rm.bounds[1].bounded);
  EXPECT_GE(rm.bounds[1].response, 8u);
  // Synchronous release is the worst case under fixed priorities: the
  // simulation over a hyperperiod gives the analysed bounds.
  EXPECT_EQ(simulate_edf(set, {0, 0}, 2, hyperperiod, true), responses(rm));

  // EDF: the demand test, the exhaustive check and the simulation agree
  // that no deadline is missed; Spuri's bounds are within the deadlines and
  // are the worst responses over the phases of each task.
  EXPECT_TRUE(exhaustive_edf(set));
  EXPECT_TRUE(edf_preemptive(set).schedulable);
  const result_t edf = edf_preemptive_response_times(set);
  EXPECT_TRUE(edf.schedulable);
  for (size_t i = 0; i < set.size(); ++i) {
    ticks_t worst = 0;
    for (ticks_t phase = 0; phase < set[i].T; ++phase) {
      std::vector<ticks_t> phases(set.size(), 0);
      phases[i] = phase;
      worst = std::max(worst, simulate_edf(set, phases, i, 2 * hyperperiod + phase)[i]);
    }
    ASSERT_TRUE(edf.bounds[i].bounded);
    EXPECT_EQ(edf.bounds[i].response, worst) << "task " << i;
    EXPECT_LE(worst, set[i].D) << "task " << i;
  }
}

namespace {

// The textbook iteration of the preemptive fixed-priority analysis, kept
// plain to compare the library's faster one with: every fixed point from
// the job's own demand, every sum from scratch, a busy period that runs past
// `limit` taken as never ending.
std::vector<ticks_t> textbook_fixed_priority(const std::vector<task_t>& tasks, ticks_t s, ticks_t tick, ticks_t limit) {
  std::vector<ticks_t> out;
  for (const task_t& ti : tasks) {
    auto demand = [&](ticks_t own, ticks_t w) {
      ticks_t sum = own;
      for (const task_t& tj : tasks) {
        if (&tj == &ti) continue;
        const ticks_t releases = (w + tj.T - 1) / tj.T;
        sum += releases * (tj.priority <= ti.priority ? tj.C + 2 * s : s);
      }
      if (tick > 0) sum += (w + tick - 1) / tick * s;
      return sum;
    };
    ticks_t worst = 0;
    bool bounded = true;
    for (ticks_t q = 0; bounded; ++q) {
      const ticks_t own = s + q * (ti.C + 2 * s) + ti.C + s;
      ticks_t w = own;
      for (ticks_t next; (next = demand(own, w)) != w && next <= limit;) w = next;
      bounded = w <= limit && demand(own, w) == w;
      if (!bounded) break;
      worst = std::max(worst, w - q * ti.T);
      if (w + s <= (q + 1) * ti.T) break;
    }
    out.push_back(bounded ? worst : unbounded);
  }
  return out;
}

}  // namespace

TEST(Analysis, PreemptiveFixedPrioritiesAsTheTextbookIteration) {
  // The library starts each fixed point from the interfering load, carries
  // release counts from one iteration, job and task to the next, and starts
  // a task's first job from the previous task's: none of it may change a
  // bound. Random sets with ties, any deadlines, scheduling times and ticks,
  // periods spread over two decades so that tasks of higher priority may
  // have longer periods.
  std::mt19937_64 rng(2512);
  const ticks_t periods[] = {20, 25, 30, 40, 50, 60, 75, 100, 120, 150, 200, 300, 400, 600, 1200};
  std::uniform_int_distribution<int> n_tasks(1, 9), period(0, 14), priority(1, 6);
  const ticks_t overheads[][2] = {{0, 0}, {1, 0}, {2, 0}, {1, 7}, {0, 7}};
  unsigned bounded = 0, unbounded_tasks = 0, seeded_pairs = 0;
  for (int set = 0; set < 1500; ++set) {
    std::vector<task_t> tasks(n_tasks(rng));
    const double load = std::uniform_real_distribution<double>(0.3, 1.1)(rng);
    for (task_t& t : tasks) {
      t.T = periods[period(rng)];
      t.C = std::max<ticks_t>(1, static_cast<ticks_t>(load * t.T / tasks.size() *
                                                      std::uniform_real_distribution<double>(0.3, 1.7)(rng)));
      t.D = std::uniform_int_distribution<ticks_t>(t.C, 2 * t.T)(rng);
      t.priority = priority(rng);
    }
    const ticks_t* o = overheads[set % 5];
    const std::vector<ticks_t> expected = textbook_fixed_priority(tasks, o[0], o[1], 40 * 1200);
    const result_t r = fixed_priority_preemptive(tasks, {o[0], o[1]});
    ASSERT_EQ(responses(r), expected) << "set " << set << ", scheduling time " << o[0] << ", tick " << o[1];
    for (ticks_t b : expected) (b == unbounded ? unbounded_tasks : bounded) += 1;
    for (size_t a = 0; a < tasks.size(); ++a)
      for (size_t b = 0; b < tasks.size(); ++b) seeded_pairs += tasks[b].priority == tasks[a].priority + 1;
  }
  // Both outcomes, and tasks one level below another, were exercised.
  EXPECT_GT(bounded, 1000u);
  EXPECT_GT(unbounded_tasks, 100u);
  EXPECT_GT(seeded_pairs, 1000u);
}
