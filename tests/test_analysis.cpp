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

}  // namespace

TEST(Analysis, PreemptiveFixedPrioritiesPublishedExamples) {
  struct example {
    const char* source;
    std::vector<task_t> tasks;
    std::vector<ticks_t> expected;
    bool schedulable;
  };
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
