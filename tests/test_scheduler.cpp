// The dispatcher: trigger lists, counters, selection under every policy and
// the classic schedules it must reproduce.
#include "harness.h"

#include <cmath>

using namespace sc_core;
using namespace zemlo;
using zt::ms;

namespace {
struct periodic_spec {
  const char* name;
  double wcet_ms;
  double period_ms;
  double deadline_ms;  // 0: implicit
};

std::vector<task_info_t*> make_periodic_tasks(const std::vector<periodic_spec>& specs) {
  std::vector<task_info_t*> out;
  for (const auto& sp : specs) {
    task_info_t* t = zt::periodic_task(sp.name, ms(sp.wcet_ms), ms(sp.period_ms));
    if (sp.deadline_ms > 0) t->set_Deadline(ms(sp.deadline_ms));
    out.push_back(t);
  }
  return out;
}

taskset_by_name_t* set_of(const std::vector<task_info_t*>& tasks) {
  auto* set = new taskset_by_name_t();
  for (task_info_t* t : tasks) (*set)[t->name()] = t;
  return set;
}

// Classic response-time analysis for fixed priorities, tasks in priority
// order (highest first): R = C + sum over higher tasks of ceil(R / T_j) C_j.
std::vector<double> response_time_analysis(const std::vector<periodic_spec>& by_priority) {
  std::vector<double> r;
  for (size_t i = 0; i < by_priority.size(); ++i) {
    double prev = 0, cur = by_priority[i].wcet_ms;
    while (std::fabs(cur - prev) > 1e-9) {
      prev = cur;
      cur = by_priority[i].wcet_ms;
      for (size_t j = 0; j < i; ++j) cur += std::ceil(prev / by_priority[j].period_ms - 1e-12) * by_priority[j].wcet_ms;
    }
    r.push_back(cur);
  }
  return r;
}

// Non-preemptive response-time analysis for fixed priorities, tasks in
// priority order: a job may wait for the longest lower-priority job, then
// for every higher-priority job released until it starts, w = B + sum of
// (floor(w / T_j) + 1) C_j; its response is bounded by w + C.
std::vector<double> non_preemptive_response_bounds(const std::vector<periodic_spec>& by_priority) {
  std::vector<double> r;
  for (size_t i = 0; i < by_priority.size(); ++i) {
    double blocking = 0;
    for (size_t j = i + 1; j < by_priority.size(); ++j) blocking = std::max(blocking, by_priority[j].wcet_ms);
    double prev = -1, w = blocking;
    while (std::fabs(w - prev) > 1e-9) {
      prev = w;
      w = blocking;
      for (size_t j = 0; j < i; ++j) w += (std::floor(prev / by_priority[j].period_ms + 1e-12) + 1) * by_priority[j].wcet_ms;
    }
    r.push_back(w + by_priority[i].wcet_ms);
  }
  return r;
}
}  // namespace

// Synchronous task sets under preemptive rate- and deadline-monotonic
// scheduling with zero scheduling time: the worst response time over three
// hyperperiods is the one of response-time analysis, found at release 0.
TEST(FixedPriorities, WorstResponseTimesMatchResponseTimeAnalysis) {
  struct scenario {
    bool deadline_monotonic;
    std::vector<periodic_spec> by_priority;
  };
  const std::vector<scenario> scenarios = {
      {false, {{"a", 1, 4, 0}, {"b", 2, 6, 0}, {"c", 3, 12, 0}}},
      {false, {{"t1", 2, 5, 0}, {"t2", 1, 8, 0}}},
      {false, {{"x", 1, 3, 0}, {"y", 1, 5, 0}, {"z", 2, 15, 0}}},
      {true, {{"p", 1, 10, 3}, {"q", 2, 5, 5}, {"r", 2, 20, 12}}},
  };
  for (const auto& sc : scenarios) {
    ZEMLO_ISOLATED({
      auto tasks = make_periodic_tasks(sc.by_priority);
      scheduler* s = zt::on_pe(new scheduler(set_of(tasks), "s"));
      if (sc.deadline_monotonic)
        s->set_deadline_monotonic();
      else
        s->set_rate_monotonic();
      s->set_sufficient_global_simulation_time(3);
      sc_start();
      const auto expected = response_time_analysis(sc.by_priority);
      for (size_t i = 0; i < tasks.size(); ++i) {
        EXPECT_EQ(tasks[i]->max_response_time(), ms(expected[i])) << tasks[i]->name();
        EXPECT_EQ(tasks[i]->location_of_worst_case_response_time(), SC_ZERO_TIME) << tasks[i]->name();
        EXPECT_FALSE(tasks[i]->miss_deadline()) << tasks[i]->name();
      }
    });
  }
}

// With zero scheduling time the selection runs while the task preempted in
// the same pass still reads 'E'; it must still count as ready, or a lower
// priority task released meanwhile runs over it (H: 2/5 ms, L: 1/8 ms, at
// 16 ms L would run while H, released at 15 ms, is mid-job).
TEST(FixedPriorities, PreemptedTaskStaysEligibleWithZeroSchedulingTime) {
  for (double sched_us : {0.0, 10.0}) {
    ZEMLO_ISOLATED({
      auto tasks = make_periodic_tasks({{"H", 2, 5, 0}, {"L", 1, 8, 0}});
      scheduler* s = zt::on_pe(new scheduler(set_of(tasks), "s"));
      s->set_rate_monotonic();
      s->set_scheduling_time(zt::us(sched_us));
      auto* h_states = zt::record_states(tasks[0]);
      set_global_simulation_time_limit(ms(40));
      sc_start();
      // H's jobs run back to back from their release: in 'E' over [15, 17).
      sc_time entered_e_at_15 = SC_ZERO_TIME, left_e = SC_ZERO_TIME;
      for (size_t i = 0; i + 1 < h_states->size(); ++i)
        if ((*h_states)[i].second == 'E' && (*h_states)[i].first >= ms(15) && entered_e_at_15 == SC_ZERO_TIME) {
          entered_e_at_15 = (*h_states)[i].first;
          for (size_t j = i + 1; j < h_states->size(); ++j)
            if ((*h_states)[j].second == 'W' || (*h_states)[j].second == 'I') {
              left_e = (*h_states)[j].first;
              break;
            }
        }
      if (sched_us == 0.0) {
        EXPECT_EQ(tasks[0]->max_response_time(), ms(2));
        EXPECT_EQ(left_e - entered_e_at_15, ms(2));
      } else {
        // Each scheduling pass costs 10 us: H is never overtaken either, so
        // it waits at most two passes beyond its 2 ms.
        EXPECT_LE(tasks[0]->max_response_time(), ms(2) + zt::us(20));
      }
      EXPECT_FALSE(tasks[0]->miss_deadline());
    });
  }
}

// Earliest deadline first ranks by the absolute deadline of the current job:
// B released at 5 ms (deadline 10) must not preempt A (deadline 9).
TEST(EarliestDeadlineFirst, RanksByAbsoluteDeadline) {
  ZEMLO_ISOLATED({
    auto tasks = make_periodic_tasks({{"A", 8, 20, 9}, {"B", 1, 5, 0}});
    scheduler* s = zt::on_pe(new scheduler(set_of(tasks), "s"));
    s->set_earliest_deadline_first();
    set_global_simulation_time_limit(ms(40));
    sc_start();
    EXPECT_FALSE(s->miss_deadlines());
    EXPECT_EQ(tasks[0]->max_response_time(), ms(9));   // B first (deadline 5), then A 1..9
    EXPECT_EQ(tasks[1]->max_response_time(), ms(5));   // the job released at 5 runs 9..10
  });
}

TEST(EarliestDeadlineFirst, FeasibleSetsMissNoDeadline) {
  const std::vector<std::vector<periodic_spec>> sets = {
      {{"a", 2, 5, 0}, {"b", 3, 10, 0}, {"c", 1, 4, 0}},                   // U = 0.95
      {{"a", 1, 2, 0}, {"b", 1, 4, 0}, {"c", 2, 8, 0}},                    // U = 1
      {{"a", 3, 7, 0}, {"b", 2, 9, 0}, {"c", 1, 11, 0}, {"d", 1, 13, 0}},  // U ~ 0.84
  };
  for (const auto& specs : sets) {
    ZEMLO_ISOLATED({
      auto tasks = make_periodic_tasks(specs);
      scheduler* s = zt::on_pe(new scheduler(set_of(tasks), "s"));
      s->set_earliest_deadline_first();
      s->set_sufficient_global_simulation_time(2);
      sc_start();
      EXPECT_FALSE(s->miss_deadlines());
      EXPECT_GT(s->get_number_of_schedulings(), 0u);
    });
  }
}

TEST(Dispatcher, EmptyTaskSetNeverSchedules) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    scheduler* s = zt::on_pe(new scheduler(new taskset_by_name_t(), "s"));
    sc_start(ms(5));
    EXPECT_EQ(s->state_signal.read(), 'E');
    EXPECT_EQ(s->get_number_of_schedulings(), 0u);
    EXPECT_EQ(s->get_number_of_context_switches(), 0u);
    EXPECT_TRUE(zt::reports().empty() || zt::texts(SC_ERROR).empty());
  });
}

TEST(Dispatcher, MissingTaskSetIsRefused) {
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    zt::on_pe(new scheduler("s"));
    EXPECT_EQ(zt::start_until_error(ms(1)), "Scheduler s has not task set assigned.");
  });
}

TEST(Dispatcher, StaticScheduleIsFollowedCyclically) {
  ZEMLO_ISOLATED({
    static std::string order;
    auto body = [](char c) {
      return [c] {
        for (;;) {
          order += c;
          consume(ms(1));
          yield();
        }
      };
    };
    task_info_t* a = zt::make_task("A", body('A'));
    task_info_t* b = zt::make_task("B", body('B'));
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({a, b}), "s", ms(10), false, PREEMPTIVE, STATIC_SCHEDULING));
    s->set_static_schedule({"A", "B", "A"});
    set_global_simulation_time_limit(ms(6) - zt::ns(1));
    sc_start(ms(6) - zt::ns(1));
    EXPECT_EQ(order, "ABAABA");
    EXPECT_EQ(s->get_number_of_schedulings(), 6u);
    EXPECT_EQ(s->get_number_of_context_switches(), 4u);
  });
}

TEST(Dispatcher, FirstDispatchIsNoContextSwitch) {
  ZEMLO_ISOLATED({
    task_info_t* t = zt::make_task("t", [] { consume(ms(1)); });
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({t}), "s"));
    s->set_non_preemptive();
    set_global_simulation_time_limit(ms(5));
    sc_start(ms(1) - zt::ns(1));
    EXPECT_EQ(s->get_number_of_schedulings(), 1u);
    EXPECT_EQ(s->get_number_of_context_switches(), 0u);
    sc_start(ms(1));
    // Completion makes the scheduler grant the same (finished) task again.
    EXPECT_EQ(s->get_number_of_schedulings(), 2u);
    EXPECT_EQ(s->get_number_of_context_switches(), 0u);
    EXPECT_EQ(t->state_signal.read(), 'F');
  });
}

TEST(Dispatcher, RoundRobinSlicesTime) {
  ZEMLO_ISOLATED({
    std::vector<task_info_t*> tasks;
    for (const char* n : {"a", "b", "c"}) tasks.push_back(zt::make_task(n, [] { consume(ms(100)); }));
    scheduler* s = zt::on_pe(new scheduler(set_of(tasks), "s", ms(1), false, COOPERATIVE, STATIC_PRIORITIES));
    s->set_round_robin();
    EXPECT_TRUE(s->is_preemptive());
    EXPECT_EQ(s->get_policy(), CYCLE_EXECUTIVE);
    EXPECT_TRUE(s->time_slicing_enabled());
    std::vector<std::vector<std::pair<sc_time, char>>*> states;
    for (task_info_t* t : tasks) states.push_back(zt::record_states(t));
    set_global_simulation_time_limit(ms(6));
    sc_start();
    for (size_t i = 0; i < 3; ++i) {
      std::vector<sc_time> starts;
      for (const auto& st : *states[i])
        if (st.second == 'E') starts.push_back(st.first);
      EXPECT_EQ(starts, (std::vector<sc_time>{ms(i), ms(i + 3)})) << tasks[i]->name();
    }
    // Each task ran 2 of the 6 ms, including the stay cut by the stop.
    for (task_info_t* t : tasks) EXPECT_DOUBLE_EQ(s->get_task_utilization(t->name()), 1.0 / 3) << t->name();
  });
}

TEST(Dispatcher, TicksOfANonPreemptiveSchedulerWakeNobody) {
  ZEMLO_ISOLATED({
    task_info_t* t = zt::make_task("t", [] { consume(ms(10)); });
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({t}), "s", ms(1), true, COOPERATIVE, CYCLE_EXECUTIVE));
    sc_start(ms(5));
    EXPECT_EQ(s->get_number_of_schedulings(), 1u);
  });
}

// The run stops in the delta in which the grant is withdrawn: the running
// task's last stay in 'E' still counts.
TEST(Dispatcher, StayCutByTheStopIsCounted) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    task_info_t* t = zt::make_task("t", [] { consume(ms(100)); });
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({t}), "s", ms(5), true, PREEMPTIVE, CYCLE_EXECUTIVE));
    set_global_simulation_time_limit(ms(10));
    sc_start();
    EXPECT_EQ(sc_time_stamp(), ms(10));
    EXPECT_EQ(t->get_occupation_time(), ms(10));
    EXPECT_DOUBLE_EQ(s->get_task_utilization("t"), 1.0);
    EXPECT_FALSE(s->assess_starvation("t"));
  });
}

TEST(Dispatcher, UnsupportedPoliciesFailAtFirstSelection) {
  struct policy_case {
    scheduler_policy_t policy;
    bool user_dynamic;
    const char* type;
    const char* text;
  };
  const std::vector<policy_case> cases = {
      {DYNAMIC_PRIORITIES, true, "ZemLO/scheduler",
       "Unknown or non-supported dynamic dispatch policy settled in scheduler s. Please, review it."},
      // 7: no policy, yet a value of the enumeration (beyond 7 the cast itself
      // would be undefined).
      {static_cast<scheduler_policy_t>(7), false, "ZemLO/scheduler",
       "Unknown or non-supported dispatch policy settled in scheduler s. Please, review it."},
  };
  for (const auto& c : cases) {
    ZEMLO_ISOLATED({
      zt::capture_reports(true);
      task_info_t* t = zt::make_task("t", [] { consume(ms(1)); });
      t->set_priority(1);
      scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({t}), "s"));
      if (c.user_dynamic)
        s->set_dynamic_priorities_policy(USER_DYNAMIC_PRIORITY_POLICY);
      else
        s->set_policy(c.policy);
      EXPECT_EQ(zt::start_until_error(ms(1)), c.text);
      EXPECT_TRUE(zt::has_report(SC_ERROR, c.type, c.text));
      EXPECT_EQ(s->get_number_of_schedulings(), 0u);
    });
  }
}

// The random policies have no selection rule: refused where they are set,
// the constructor's or set_policy's, and the policy before stays.
TEST(Configuration, RandomPoliciesRefusedWhenSet) {
  struct policy_case {
    scheduler_policy_t policy;
    bool in_constructor;
    const char* text;
  };
  const std::vector<policy_case> cases = {
      {RANDOM_SCHEDULING, false, "Scheduler s: RANDOM scheduling not implemented yet; choose another dispatch policy."},
      {PSEUDO_RANDOM_SCHEDULING, false,
       "Scheduler s: PSEUDO-RANDOM scheduling not implemented yet; choose another dispatch policy."},
      {RANDOM_SCHEDULING, true, "Scheduler s: RANDOM scheduling not implemented yet; choose another dispatch policy."},
      {PSEUDO_RANDOM_SCHEDULING, true,
       "Scheduler s: PSEUDO-RANDOM scheduling not implemented yet; choose another dispatch policy."},
  };
  for (const auto& c : cases) {
    ZEMLO_ISOLATED({
      zt::capture_reports(false);
      scheduler* s;
      if (c.in_constructor) {
        s = new scheduler(new taskset_by_name_t(), "s", ms(10), false, PREEMPTIVE, c.policy);
      } else {
        s = new scheduler(new taskset_by_name_t(), "s");
        s->set_rate_monotonic();
        s->set_policy(c.policy);
      }
      EXPECT_EQ(zt::texts(SC_ERROR), std::vector<std::string>{c.text});
      EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/scheduler", c.text));
      EXPECT_EQ(s->get_policy(), STATIC_PRIORITIES);
      EXPECT_EQ(s->get_dispatch_policy_name(), c.in_constructor ? "fixed_priorities" : "rate_monotonic");
    });
  }
}

TEST(Configuration, SettersRefusedWhileRunning) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    static scheduler* s;
    task_info_t* t = zt::make_task("t", [] {
      s->set_policy(CYCLE_EXECUTIVE);
      s->set_tick_timer_delay(ms(3));
      s->enable_time_slicing();
      s->set_round_robin();
      s->set_rate_monotonic();
      consume(ms(1));
    });
    s = zt::on_pe(new scheduler(zt::taskset_of({t}), "s", ms(10), false, COOPERATIVE, STATIC_PRIORITIES));
    t->set_priority(1);
    sc_start(ms(2));
    const std::string policy = "Dispatch Policy in scheduler s has to be set and configured before the simulation starts.";
    const std::string slicing = "Time slicing in scheduler s has to be set before the simulation starts.";
    EXPECT_EQ(zt::texts(SC_ERROR),
              (std::vector<std::string>{
                  policy, "Tick timer delay in scheduler s has to be set before the simulation starts.", slicing,
                  "While setting triggering policy of scheduler s. This has to be done before the simulation starts.",
                  policy, slicing, policy}));
    EXPECT_EQ(s->get_policy(), STATIC_PRIORITIES);
    EXPECT_EQ(s->get_static_priorities_policy(), USER_PRIORITIES);
    EXPECT_EQ(s->get_tick_timer_delay(), ms(10));
    EXPECT_TRUE(s->is_cooperative());
    EXPECT_FALSE(s->time_slicing_enabled());
  });
}

TEST(Configuration, AllocateAndMapOnlyDuringConstruction) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    struct late_config : sc_module {
      scheduler* s;
      late_config(sc_module_name n, scheduler* sched) : sc_module(n), s(sched) {}
      void before_end_of_elaboration() override {
        s->allocate(new taskset_by_name_t());
        s->map_to(nullptr);
      }
    };
    scheduler* s = zt::on_pe(new scheduler(new taskset_by_name_t(), "s"));
    processing_element* pe = s->get_PE();
    new late_config("late", s);
    sc_start(ms(1));
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/scheduler",
                               "Scheduler s: allocate() has to be called at elaboration time (before the sc_start)."));
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/scheduler",
                               "Scheduler s: map_to() has to be called at elaboration time (before the sc_start)."));
    EXPECT_EQ(s->get_PE(), pe);
  });
}

TEST(Configuration, SchedulingTimeLongerThanTick) {
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    task_info_t* t = zt::make_task("t", [] { consume(ms(1)); });
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({t}), "s", ms(1), true, PREEMPTIVE, CYCLE_EXECUTIVE));
    s->set_scheduling_time(ms(2));
    EXPECT_EQ(zt::start_until_error(ms(1)),
              "Scheduler s : Scheduling time (2 ms) is bigger than tick timer delay (1 ms), so there is no chance for "
              "tasks execution.");
  });
}

TEST(Configuration, RegistryAndConstructorDefaults) {
  ZEMLO_ISOLATED({
    scheduler* first = new scheduler("s", ms(3), true, NON_PREEMPTIVE, CYCLE_EXECUTIVE);
    EXPECT_EQ(scheds_by_name.at("s"), first);
    EXPECT_EQ(first->get_tick_timer_delay(), ms(3));
    EXPECT_TRUE(first->time_slicing_enabled());
    EXPECT_TRUE(first->is_non_preemptive());
    EXPECT_EQ(first->get_static_priorities_policy(), USER_PRIORITIES);
    EXPECT_EQ(first->get_dynamic_priorities_policy(), EARLIEST_DEADLINE_FIRST);
    EXPECT_EQ(first->get_PE(), nullptr);
    EXPECT_EQ(first->get_allocated_taskset(), nullptr);
    EXPECT_FALSE(first->static_comm_scheduling_set());
  });
}

// Job-level non-preemptive scheduling: a release never takes the processor
// away, a job ends with its wait for the next period. Each schedule below is
// derived by hand over one hyperperiod (zero scheduling time); fixed-priority
// sets also stay within non-preemptive response-time analysis.
//   H 2/5, L 4/20, RM: H 0-2, L 2-6, H (5) 6-8      -> H 3 at 5, L 6 at 0
//   A 1/4, B 2/6, C 3/12, RM: A 0-1, B 1-3, C 3-6, A (4) 6-7, B (6) 7-9,
//     A (8) 9-10                                  -> A 3 at 4, B 3 at 0, C 6 at 0
//   A 2/4, B 3/8, EDF: A 0-2, B 2-5, A (4) 5-7, A (8) 8-10, B (8) 10-13,
//     A (12) 13-15                                -> A 3 at 4, B 5 at 0
//   H 1/4, L 1/6, RM: H 0-1, L 1-2, H (4) 4-5, L (6) 6-7 although H, idle,
//     holds the processor, H (8) 8-9             -> H 1 at 0, L 2 at 0
TEST(JobNonPreemptive, ResponsesOfHandDerivedSchedules) {
  struct expected_t {
    double response_ms, at_ms;
  };
  struct np_case {
    bool edf;
    std::vector<periodic_spec> by_priority;
    std::vector<expected_t> expected;  // in the order of by_priority
  };
  const std::vector<np_case> cases = {
      {false, {{"h", 2, 5, 0}, {"l", 4, 20, 0}}, {{3, 5}, {6, 0}}},
      {false, {{"a", 1, 4, 0}, {"b", 2, 6, 0}, {"c", 3, 12, 0}}, {{3, 4}, {3, 0}, {6, 0}}},
      {true, {{"a", 2, 4, 0}, {"b", 3, 8, 0}}, {{3, 4}, {5, 0}}},
      {false, {{"h", 1, 4, 0}, {"l", 1, 6, 0}}, {{1, 0}, {2, 0}}},
  };
  for (const auto& c : cases) {
    ZEMLO_ISOLATED({
      zt::capture_reports(false);
      const std::vector<task_info_t*> tasks = make_periodic_tasks(c.by_priority);
      scheduler* s = zt::on_pe(new scheduler(set_of(tasks), "s"));
      s->set_non_preemptive_job();
      if (c.edf)
        s->set_earliest_deadline_first();
      else
        s->set_rate_monotonic();
      s->set_sufficient_global_simulation_time(2);
      zt::capture_stdout([] { sc_start(); });
      const std::vector<double> bounds = non_preemptive_response_bounds(c.by_priority);
      for (size_t i = 0; i < tasks.size(); ++i) {
        EXPECT_EQ(tasks[i]->max_response_time(), ms(c.expected[i].response_ms)) << tasks[i]->name();
        EXPECT_EQ(tasks[i]->location_of_worst_case_response_time(), ms(c.expected[i].at_ms)) << tasks[i]->name();
        if (!c.edf) EXPECT_LE(tasks[i]->max_response_time(), ms(bounds[i])) << tasks[i]->name();
        EXPECT_FALSE(tasks[i]->miss_deadline()) << tasks[i]->name();
      }
    });
  }
}

// The same two tasks, preemptive and job-level non-preemptive; and the plain
// non-preemptive policy, which keeps the processor through the period waits,
// is unchanged: H never gives it back, and L's first job, never run, is late
// with a response of at least the whole 40 ms run.
TEST(JobNonPreemptive, AgainstTheOtherTriggeringPolicies) {
  struct policy_case {
    scheduler_triggering_policy_t triggering;
    double h_response, l_response;
  };
  for (const policy_case c : {policy_case{PREEMPTIVE, 2, 8}, policy_case{NON_PREEMPTIVE_JOB, 3, 6},
                              policy_case{NON_PREEMPTIVE, 2, 40}}) {
    ZEMLO_ISOLATED({
      zt::capture_reports(false);
      task_info_t* h = zt::periodic_task("h", ms(2), ms(5));
      task_info_t* l = zt::periodic_task("l", ms(4), ms(20));
      scheduler* s = zt::on_pe(new scheduler(set_of({h, l}), "s"));
      s->set_triggering_policy(c.triggering);
      s->set_rate_monotonic();
      set_global_simulation_time_limit(ms(40));
      sc_start();
      EXPECT_EQ(h->max_response_time(), ms(c.h_response)) << c.triggering;
      EXPECT_EQ(l->max_response_time(), ms(c.l_response)) << c.triggering;
      if (c.triggering == NON_PREEMPTIVE) {
        EXPECT_EQ(l->get_occupation_time(), SC_ZERO_TIME);
        EXPECT_TRUE(l->miss_deadline());
      }
    });
  }
}

// A task that blocks gives the processor back under job-level non-preemptive
// scheduling; yield is refused there as under the non-preemptive policy.
TEST(JobNonPreemptive, BlockingGivesTheProcessorBackAndYieldIsRefused) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    static semaphore* sem;
    static sc_time reader_resumed, writer_started;
    sem = new semaphore("sem", 0);
    task_info_t* reader = zt::make_task("reader", [] {
      sem->wait();
      reader_resumed = sc_time_stamp();
      yield();
    });
    reader->set_priority(1);
    task_info_t* writer = zt::make_task("writer", [] {
      writer_started = sc_time_stamp();
      consume(ms(3));
      sem->post();
      consume(ms(1));
    });
    writer->set_priority(2);
    scheduler* s = zt::on_pe(new scheduler(set_of({reader, writer}), "s"));
    s->set_non_preemptive_job();
    set_global_simulation_time_limit(ms(10));
    sc_start();
    EXPECT_EQ(writer_started, SC_ZERO_TIME);
    // The post at 3 ms makes the reader ready, but the writer's job goes on.
    EXPECT_EQ(reader_resumed, ms(4));
    bool refused = false;
    for (const auto& e : zt::texts(SC_ERROR)) refused |= e.find("performing a yield() call") != std::string::npos;
    EXPECT_TRUE(refused);
  });
}
