// The analyses beside the simulation: over seeded random periodic sets,
// released together, the simulated worst response time over one
// hyperperiod equals the analysed one under preemptive fixed priorities
// with no scheduling time, and stays within the bounds (or within the
// deadlines that a verdict promises) under the other policies and with a
// scheduling time.
//
// Only sets whose every job meets its deadline, with deadlines at most the
// periods, are simulated: what happens to a late job's successor is the
// scheduler's to define, not this test's.
#include "harness.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>

#include "analysis.h"
#include "scheduler_analysis.h"
#include "synch_comm/events.h"

using namespace sc_core;
using namespace zemlo;
using zt::us;

namespace {

struct drawn_task {
  unsigned c_us, t_us, d_us, priority;
};

// Periods whose least common multiple is 2 ms at most, so that one
// hyperperiod simulates quickly.
const unsigned periods_us[] = {100, 200, 250, 400, 500, 1000};

std::vector<drawn_task> draw_set(std::mt19937_64& rng) {
  const unsigned n = std::uniform_int_distribution<unsigned>(2, 5)(rng);
  const double load = std::uniform_real_distribution<double>(0.4, 0.95)(rng);
  std::vector<drawn_task> set(n);
  std::vector<unsigned> priorities(n);
  std::iota(priorities.begin(), priorities.end(), 1u);
  std::shuffle(priorities.begin(), priorities.end(), rng);
  for (unsigned i = 0; i < n; ++i) {
    drawn_task& t = set[i];
    t.t_us = periods_us[std::uniform_int_distribution<size_t>(0, 5)(rng)];
    const double share = std::uniform_real_distribution<double>(0.2, 1.8)(rng) * load / n;
    t.c_us = std::max(1u, static_cast<unsigned>(share * t.t_us));
    t.d_us = std::uniform_int_distribution<unsigned>(std::min(t.c_us, t.t_us), t.t_us)(rng);
    t.priority = priorities[i];
  }
  return set;
}

std::vector<analysis::task_t> figures_of(const std::vector<drawn_task>& set) {
  std::vector<analysis::task_t> out;
  for (const drawn_task& t : set) out.push_back({us(t.c_us).value(), us(t.t_us).value(), us(t.d_us).value(), t.priority});
  return out;
}

enum class policy_t { user_priorities, rate_monotonic, edf };

struct scenario_t {
  const char* what;
  scheduler_triggering_policy_t triggering;
  policy_t policy;
  unsigned scheduling_time_us;
  bool exact;  // the simulated worst equals the bound
  unsigned sets;
};

// The pure analysis the scheduler's settings call for, to pick the sets
// whose jobs all meet their deadlines.
bool analysed_schedulable(const scenario_t& sc, std::vector<drawn_task> set) {
  if (sc.policy == policy_t::rate_monotonic)
    for (drawn_task& t : set) t.priority = t.t_us;
  const std::vector<analysis::task_t> f = figures_of(set);
  const analysis::overheads_t o{us(sc.scheduling_time_us).value(), 0};
  if (sc.policy == policy_t::edf) return analysis::edf_preemptive(f, o.scheduling_time).schedulable;
  if (sc.triggering == PREEMPTIVE) return analysis::fixed_priority_preemptive(f, o).schedulable;
  return analysis::fixed_priority_non_preemptive(f, o).schedulable;
}

void simulate_and_compare(const scenario_t& sc, const std::vector<drawn_task>& set, unsigned index) {
  zt::capture_reports(false);
  std::vector<task_info_t*> tasks;
  auto* taskset = new taskset_by_name_t();
  for (size_t i = 0; i < set.size(); ++i) {
    const std::string name = "t" + std::to_string(i);
    task_info_t* t = zt::periodic_task(name.c_str(), us(set[i].c_us), us(set[i].t_us));
    t->set_Deadline(us(set[i].d_us));
    t->set_priority(set[i].priority);
    (*taskset)[t->name()] = t;
    tasks.push_back(t);
  }
  scheduler* s = zt::on_pe(new scheduler(taskset, "s"));
  s->set_triggering_policy(sc.triggering);
  switch (sc.policy) {
    case policy_t::user_priorities:
      s->set_static_priorities_policy(USER_PRIORITIES);
      break;
    case policy_t::rate_monotonic:
      s->set_rate_monotonic();
      break;
    case policy_t::edf:
      s->set_earliest_deadline_first();
      break;
  }
  s->set_scheduling_time(us(sc.scheduling_time_us));
  s->set_sufficient_global_simulation_time(1);
  zt::capture_stdout([] { sc_start(); });

  const scheduler_analysis_t a = analyse_scheduler(*s);
  ASSERT_TRUE(a.applies) << a.test;
  EXPECT_TRUE(a.schedulable) << sc.what << ", set " << index;
  EXPECT_EQ(check_simulation_against_analysis(*s, a), 0u) << sc.what << ", set " << index;
  for (size_t i = 0; i < a.tasks.size(); ++i) {
    task_info_t* t = a.tasks[i];
    EXPECT_FALSE(t->miss_deadline()) << sc.what << ", set " << index << ", " << t->name();
    if (!a.has_bounds) continue;
    ASSERT_TRUE(a.bounded[i]);
    if (sc.exact)
      EXPECT_EQ(t->max_response_time(), a.bounds[i]) << sc.what << ", set " << index << ", " << t->name();
    else
      EXPECT_LE(t->max_response_time(), a.bounds[i]) << sc.what << ", set " << index << ", " << t->name();
  }
}

}  // namespace

TEST(AnalysisBesideSimulation, RandomSetsWithinTheirBounds) {
  const std::vector<scenario_t> scenarios = {
      {"preemptive, user priorities", PREEMPTIVE, policy_t::user_priorities, 0, true, 30},
      {"preemptive, rate monotonic (ties)", PREEMPTIVE, policy_t::rate_monotonic, 0, false, 10},
      {"preemptive, scheduling time 3 us", PREEMPTIVE, policy_t::user_priorities, 3, false, 10},
      {"job-level non-preemptive", NON_PREEMPTIVE_JOB, policy_t::user_priorities, 0, false, 10},
      {"job-level non-preemptive, scheduling time 3 us", NON_PREEMPTIVE_JOB, policy_t::user_priorities, 3, false, 10},
      {"earliest deadline first", PREEMPTIVE, policy_t::edf, 0, false, 10},
      {"earliest deadline first, scheduling time 3 us", PREEMPTIVE, policy_t::edf, 3, false, 10},
  };
  std::mt19937_64 rng(2510);
  for (const scenario_t& sc : scenarios) {
    unsigned simulated = 0, drawn = 0;
    while (simulated < sc.sets && drawn < 2000) {
      const std::vector<drawn_task> set = draw_set(rng);
      ++drawn;
      if (!analysed_schedulable(sc, set)) continue;
      const unsigned index = simulated++;
      ZEMLO_ISOLATED({ simulate_and_compare(sc, set, index); });
    }
    EXPECT_EQ(simulated, sc.sets) << sc.what << ": too few schedulable sets drawn";
  }
}

TEST(AnalysisBesideSimulation, SchedulersWithoutAnAnalysisSayWhy) {
  struct none_case {
    const char* what;
    std::function<void(scheduler*)> configure;
    bool synchronise;
    std::string test;
  };
  const std::vector<none_case> cases = {
      {"cycle executive", [](scheduler* s) { s->set_policy(CYCLE_EXECUTIVE); }, false,
       "none: no analysis of this dispatch policy"},
      {"cooperative", [](scheduler* s) { s->set_cooperative(); s->set_rate_monotonic(); }, false,
       "none: no analysis of cooperative scheduling"},
      {"non-preemptive EDF",
       [](scheduler* s) {
         s->set_non_preemptive_job();
         s->set_earliest_deadline_first();
       },
       false, "none: no analysis of non-preemptive earliest deadline first"},
      {"an event", [](scheduler* s) { s->set_preemptive(); s->set_rate_monotonic(); }, true,
       "none: task a waits on channels, semaphores or events"},
      {"preemptive RM", [](scheduler* s) { s->set_preemptive(); s->set_rate_monotonic(); }, false,
       "response-time analysis, preemptive fixed priorities"},
  };
  for (const none_case& c : cases) {
    ZEMLO_ISOLATED({
      zt::capture_reports(false);
      task_info_t* t = c.synchronise ? zt::make_task("a",
                                                     [] {
                                                       static memoryless_event never;
                                                       consume_WCET();
                                                       wait(never);
                                                     })
                                     : zt::periodic_task("a", us(10), us(100));
      t->set_WCET(us(10));
      t->set_Period(us(100));
      scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({t}), "s"));
      c.configure(s);
      s->set_sufficient_global_simulation_time(1);
      zt::capture_stdout([] { sc_start(); });
      const scheduler_analysis_t a = analyse_scheduler(*s);
      EXPECT_EQ(a.test, c.test) << c.what;
      EXPECT_EQ(a.applies, c.test.rfind("none", 0) != 0) << c.what;
    });
  }
}

TEST(AnalysisBesideSimulation, ATaskDoingMoreThanItsWcetIsReported) {
  // The body consumes 30 us a job while the task declares 10: the simulated
  // worst response (30 us) is above the bound (10 us), an error names both.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    task_info_t* t = zt::make_task("greedy", [] {
      for (;;) {
        consume(us(30));
        wait_period();
      }
    });
    t->set_WCET(us(10));
    t->set_Period(us(100));
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({t}), "s"));
    s->set_preemptive();
    s->set_rate_monotonic();
    s->set_sufficient_global_simulation_time(1);
    zt::capture_stdout([] { sc_start(); });
    const scheduler_analysis_t a = analyse_scheduler(*s);
    EXPECT_EQ(check_simulation_against_analysis(*s, a), 1u);
    const auto errors = zt::texts(SC_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("task greedy: the simulated worst response time (30 us) is above the bound"),
              std::string::npos)
        << errors[0];
    EXPECT_NE(errors[0].find("(10 us)"), std::string::npos) << errors[0];
  });
}

TEST(AnalysisBesideSimulation, RunsWithJobsOutlivingTheirSuccessorsReleaseAreNotCompared) {
  // h (2/4) over l (3/6) under RM: l's first job ends at 7, after its
  // deadline and its successor's release at 6; the analysis declares the set
  // unschedulable. With l's deadline at 8 (beyond its period) the set is
  // schedulable by analysis, but its jobs outlive their successors' releases
  // too. What the run measures then is the scheduler's rule: no comparison,
  // no error.
  for (const double l_deadline_us : {6.0, 8.0}) {
    ZEMLO_ISOLATED({
      zt::capture_reports(false);
      task_info_t* h = zt::periodic_task("h", us(2), us(4));
      task_info_t* l = zt::periodic_task("l", us(3), us(6));
      l->set_Deadline(us(l_deadline_us));
      scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({h, l}), "s"));
      s->set_preemptive();
      s->set_rate_monotonic();
      s->set_sufficient_global_simulation_time(2);
      zt::capture_stdout([] { sc_start(); });
      const scheduler_analysis_t a = analyse_scheduler(*s);
      EXPECT_EQ(a.schedulable, l_deadline_us > 6.0);
      EXPECT_EQ(a.bounds[1], us(7));
      EXPECT_EQ(check_simulation_against_analysis(*s, a), 0u);
      EXPECT_TRUE(zt::texts(SC_ERROR).empty());
    });
  }
}
