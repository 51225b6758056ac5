// How a run ends: at an explicit time limit even when no scheduling pass
// falls there, and with an error when simulated time stops advancing.
#include "harness.h"

using namespace sc_core;
using namespace zemlo;
using zt::ms;

// No scheduling pass falls on 20 ms. Preemptive: high (1 ms every 4 ms) ends
// its job at 21 ms, the first pass after the limit. Cooperative: high keeps
// the processor through its W -> E turns and no pass ever comes again.
TEST(TimeLimit, EndsTheRunWhenNoSchedulingPassFallsOnIt) {
  struct limit_case {
    scheduler_triggering_policy_t triggering;
    bool raised_by_scheduler;
  };
  for (const limit_case c : {limit_case{PREEMPTIVE, false}, limit_case{COOPERATIVE, true}}) {
    ZEMLO_ISOLATED({
      task_info_t* high = zt::periodic_task("high", ms(1), ms(4));
      high->set_priority(1);
      task_info_t* low = zt::make_task("low", [] { consume(ms(2)); });
      low->set_priority(2);
      if (c.raised_by_scheduler) low->set_Period(ms(20));  // hyperperiod 20 ms
      scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({high, low}), "s"));
      s->set_triggering_policy(c.triggering);
      if (c.raised_by_scheduler)
        s->set_sufficient_global_simulation_time(1);
      else
        set_global_simulation_time_limit(ms(20));
      sc_start();
      EXPECT_EQ(sc_get_status(), SC_STOPPED) << c.triggering;
      EXPECT_EQ(sc_time_stamp(), ms(20)) << c.triggering;
      EXPECT_DOUBLE_EQ(s->get_task_utilization("high"), 5.0 / 20) << c.triggering;  // jobs at 0, 4, ... 16
    });
  }
}

// One task consumes 5 ms and ends, which makes the first pass after 1 ns.
TEST(TimeLimit, UntouchedDefaultStopsAtTheFirstPassAfterIt) {
  ZEMLO_ISOLATED({
    task_info_t* t = zt::make_task("t", [] { consume(ms(5)); });
    zt::on_pe(new scheduler(zt::taskset_of({t}), "s"));
    sc_start();
    EXPECT_EQ(sc_time_stamp(), ms(5));
    EXPECT_EQ(sc_get_status(), SC_STOPPED);
  });
}

// An explicit limit cuts only activity that goes past it: three tasks that
// all finish at 6 ms under a 1 s safety limit end the run at 6 ms, with
// their utilisations measured over 6 ms (it used to run on to 1 s: 0.003).
TEST(TimeLimit, RunEndsWithItsActivityBeforeTheLimit) {
  ZEMLO_ISOLATED({
    task_info_t* t1 = zt::make_task("t1", [] { consume(ms(1)); });
    task_info_t* t2 = zt::make_task("t2", [] { consume(ms(2)); });
    task_info_t* t3 = zt::make_task("t3", [] { consume(ms(3)); });
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({t1, t2, t3}), "s"));
    set_global_simulation_time_limit(ms(1000));
    sc_start();
    EXPECT_EQ(sc_time_stamp(), ms(6));
    EXPECT_DOUBLE_EQ(s->get_task_utilization("t3"), 0.5);
    EXPECT_DOUBLE_EQ(s->get_tasks_utilization(), 1.0);
  });
}

namespace {
void zero_time_turns() {
  for (;;) {
    consume(SC_ZERO_TIME);
    yield();
  }
}
}  // namespace

// Both models loop at 0 s for ever; each is stopped with an error that names
// what makes no progress and the time.
TEST(NoProgress, ModelStuckAtOneInstantIsStoppedWithAnError) {
  struct stuck_case {
    const char* what;
    std::function<void()> build;
    std::string names;
  };
  const std::vector<stuck_case> cases = {
      {"static schedule of zero-time turns",
       [] {
         task_info_t* a = new task_info_t("a", zero_time_turns, SYSTEM_TASK);
         task_info_t* b = new task_info_t("b", zero_time_turns, SYSTEM_TASK);
         scheduler* s = zt::on_pe(
             new scheduler(zt::taskset_of({a, b}), "rtos", ms(10), false, NON_PREEMPTIVE, STATIC_SCHEDULING));
         s->set_static_schedule({"a", "b"});
       },
       "Scheduler rtos"},
      {"body consuming zero time for ever",
       [] {
         task_info_t* t = zt::make_task("spin", [] {
           for (;;) consume(SC_ZERO_TIME);
         });
         zt::on_pe(new scheduler(zt::taskset_of({t}), "rtos"));
       },
       "Task spin"},
  };
  for (const auto& c : cases) {
    ZEMLO_ISOLATED({
      zt::capture_reports(true);
      c.build();
      set_global_simulation_time_limit(ms(1));
      const std::string error = zt::start_until_error();
      EXPECT_NE(error.find(c.names), std::string::npos) << c.what << ": " << error;
      EXPECT_NE(error.find("at 0 s"), std::string::npos) << c.what << ": " << error;
      EXPECT_NE(error.find("has not advanced"), std::string::npos) << c.what << ": " << error;
      EXPECT_EQ(sc_time_stamp(), SC_ZERO_TIME) << c.what;
    });
  }
}
