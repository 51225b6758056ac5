// The analyses beside the simulation: over seeded random periodic sets,
// released together, the simulated worst response time over one
// hyperperiod equals the analysed one under preemptive fixed priorities
// with no scheduling time, and stays within the bounds (or within the
// deadlines that a verdict promises) under the other policies and with a
// scheduling time.
//
// Most scenarios simulate sets whose every job meets its deadline, with
// deadlines at most the periods; the others draw deadlines up to twice the
// periods and keep every set whose responses the analysis bounds, late jobs
// included (jobs run in release order, each response from its own release,
// as the analyses take them).
//
// Under preemptive earliest deadline first, Spuri's bound is the worst over
// every release offset of the task; released all together the simulated
// worst stays at or below it, and reaches it only for some tasks (the
// pure test of the analysis counts them).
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

std::vector<drawn_task> draw_set(std::mt19937_64& rng, bool any_deadlines) {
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
    t.d_us = std::uniform_int_distribution<unsigned>(std::min(t.c_us, t.t_us), any_deadlines ? 2 * t.t_us : t.t_us)(rng);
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
  // Deadlines up to twice the periods, and late jobs: any set whose
  // responses are all bounded, schedulable or not.
  bool any_deadlines = false;
};

// The pure analysis the scheduler's settings call for, to pick the sets to
// simulate: those whose jobs all meet their deadlines, or, with any
// deadlines, those whose responses are all bounded.
bool worth_simulating(const scenario_t& sc, std::vector<drawn_task> set, bool& schedulable) {
  if (sc.policy == policy_t::rate_monotonic)
    for (drawn_task& t : set) t.priority = t.t_us;
  const std::vector<analysis::task_t> f = figures_of(set);
  const analysis::overheads_t o{us(sc.scheduling_time_us).value(), 0};
  analysis::result_t r;
  if (sc.policy == policy_t::edf) {
    r = analysis::edf_preemptive_response_times(f, o.scheduling_time);
    r.schedulable = r.schedulable && analysis::edf_preemptive(f, o.scheduling_time).schedulable;
  } else if (sc.triggering == PREEMPTIVE) {
    r = analysis::fixed_priority_preemptive(f, o);
  } else {
    r = analysis::fixed_priority_non_preemptive(f, o);
  }
  schedulable = r.schedulable;
  if (!sc.any_deadlines) return r.schedulable;
  return std::all_of(r.bounds.begin(), r.bounds.end(), [](const analysis::task_bound_t& b) { return b.bounded; });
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
  if (!sc.any_deadlines) EXPECT_TRUE(a.schedulable) << sc.what << ", set " << index;
  EXPECT_EQ(check_simulation_against_analysis(*s, a), 0u) << sc.what << ", set " << index;
  ASSERT_TRUE(a.has_bounds) << a.test;
  for (size_t i = 0; i < a.tasks.size(); ++i) {
    task_info_t* t = a.tasks[i];
    const std::string where = std::string(sc.what) + ", set " + std::to_string(index) + ", " + t->name();
    ASSERT_TRUE(a.bounded[i]) << where;
    // A bound within the deadline promises no miss; an exact bound beyond
    // it is a miss the run must show.
    const bool bound_met = a.bounds[i] <= t->get_deadline();
    if (bound_met || sc.exact) EXPECT_EQ(t->miss_deadline(), !bound_met) << where;
    if (sc.exact)
      EXPECT_EQ(t->max_response_time(), a.bounds[i]) << where;
    else
      EXPECT_LE(t->max_response_time(), a.bounds[i]) << where;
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
      {"preemptive, user priorities, any deadlines", PREEMPTIVE, policy_t::user_priorities, 0, true, 20, true},
      {"job-level non-preemptive, any deadlines", NON_PREEMPTIVE_JOB, policy_t::user_priorities, 0, false, 10, true},
      {"earliest deadline first, any deadlines", PREEMPTIVE, policy_t::edf, 0, false, 15, true},
      {"earliest deadline first, any deadlines, scheduling time 3 us", PREEMPTIVE, policy_t::edf, 3, false, 10,
       true},
  };
  std::mt19937_64 rng(2510);
  for (const scenario_t& sc : scenarios) {
    unsigned simulated = 0, drawn = 0, unschedulable = 0;
    while (simulated < sc.sets && drawn < 2000) {
      const std::vector<drawn_task> set = draw_set(rng, sc.any_deadlines);
      ++drawn;
      bool schedulable = false;
      if (!worth_simulating(sc, set, schedulable)) continue;
      unschedulable += !schedulable;
      const unsigned index = simulated++;
      ZEMLO_ISOLATED({ simulate_and_compare(sc, set, index); });
    }
    EXPECT_EQ(simulated, sc.sets) << sc.what << ": too few sets drawn";
    // With any deadlines, sets with late jobs were compared too.
    if (sc.any_deadlines) EXPECT_GT(unschedulable, 0u) << sc.what;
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

TEST(AnalysisBesideSimulation, RunsWithJobsOutlivingTheirSuccessorsReleaseAreCompared) {
  // h (2/4) over l (3/6) under RM: l's first job ends at 7, after its
  // deadline and its successor's release at 6, and the bound is 7. With l's
  // deadline at 6 the set is unschedulable, at 8 (beyond its period) it is
  // schedulable; either way jobs outlive their successors' releases, and the
  // run is compared with the bounds: an honest l stays at 7, an l whose
  // jobs take 4 us (declaring 3) ends its first job at 8 and is reported.
  struct late_case {
    double l_deadline_us;
    double l_job_us;
    unsigned faults;
  };
  const std::vector<late_case> cases = {{6, 3, 0}, {8, 3, 0}, {6, 4, 1}, {8, 4, 1}};
  for (const late_case& c : cases) {
    ZEMLO_ISOLATED({
      zt::capture_reports(false);
      task_info_t* h = zt::periodic_task("h", us(2), us(4));
      const double job_us = c.l_job_us;
      task_info_t* l = zt::make_task("l", [job_us] {
        for (;;) {
          consume(us(job_us));
          wait_period();
        }
      });
      l->set_WCET(us(3));
      l->set_Period(us(6));
      l->set_Deadline(us(c.l_deadline_us));
      scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({h, l}), "s"));
      s->set_preemptive();
      s->set_rate_monotonic();
      s->set_sufficient_global_simulation_time(2);
      zt::capture_stdout([] { sc_start(); });
      const scheduler_analysis_t a = analyse_scheduler(*s);
      EXPECT_EQ(a.schedulable, c.l_deadline_us > 6.0);
      EXPECT_EQ(a.bounds[1], us(7));
      if (c.faults == 0) EXPECT_EQ(l->max_response_time(), us(7));
      EXPECT_EQ(check_simulation_against_analysis(*s, a), c.faults);
      const auto errors = zt::texts(SC_ERROR);
      ASSERT_EQ(errors.size(), c.faults);
      if (c.faults > 0)
        EXPECT_NE(errors[0].find("task l: the simulated worst response time"), std::string::npos) << errors[0];
    });
  }
}

TEST(AnalysisBesideSimulation, ATaskWhoseBodyReturnedIsNotCompared) {
  // once does one job and returns: its later releases find no body, and
  // count as late jobs. That is no fault of the scheduling or of the WCET:
  // no error, though the set is schedulable by analysis.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    task_info_t* once = zt::make_task("once", [] {
      consume_WCET();
      wait_period();
    });
    once->set_WCET(us(10));
    once->set_Period(us(100));
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({once}), "s"));
    s->set_preemptive();
    s->set_rate_monotonic();
    s->set_sufficient_global_simulation_time(3);
    zt::capture_stdout([] { sc_start(); });
    const scheduler_analysis_t a = analyse_scheduler(*s);
    EXPECT_TRUE(a.schedulable);
    EXPECT_TRUE(once->miss_deadline());
    EXPECT_EQ(check_simulation_against_analysis(*s, a), 0u);
    EXPECT_TRUE(zt::texts(SC_ERROR).empty());
  });
}
