// consume, consume_WCET, yield and wait_period as task bodies see them.
#include "harness.h"

using namespace sc_core;
using namespace zemlo;
using zt::ms;

namespace {
struct returned_at {
  sc_time time;
  sc_dt::uint64 delta;
};
}  // namespace

TEST(Consume, ZeroReturnsOneDeltaLaterUnderEveryPolicy) {
  for (scheduler_triggering_policy_t policy : {PREEMPTIVE, COOPERATIVE, NON_PREEMPTIVE}) {
    ZEMLO_ISOLATED({
      static returned_at before, after;
      task_info_t* t = zt::make_task("t", [] {
        before = {sc_time_stamp(), sc_delta_count()};
        consume(SC_ZERO_TIME);
        after = {sc_time_stamp(), sc_delta_count()};
      });
      scheduler* s = new scheduler(zt::taskset_of({t}), "s");
      s->set_triggering_policy(policy);
      sc_start(ms(1));
      EXPECT_EQ(after.time, SC_ZERO_TIME) << policy;
      EXPECT_EQ(after.delta, before.delta + 1) << policy;
    });
  }
}

// lo starts consume(10 ms) at 0; hi is released at 4 ms, runs 3 ms; lo's
// consumption resumes at 7 ms and returns at 13 ms.
TEST(Consume, PreemptedConsumptionResumesWhereItStopped) {
  ZEMLO_ISOLATED({
    static sc_time lo_returned;
    task_info_t* hi = zt::make_task("hi", [] {
      wait_period();
      consume(ms(3));
      for (;;) wait_period();  // later releases cost no time
    });
    hi->set_Period(ms(4));
    hi->set_priority(1);
    task_info_t* lo = zt::make_task("lo", [] {
      consume(ms(10));
      lo_returned = sc_time_stamp();
      consume(ms(100));
    });
    lo->set_priority(2);
    scheduler* s = new scheduler(zt::taskset_of({hi, lo}), "s");
    s->set_preemptive();
    set_global_simulation_time_limit(ms(20));
    sc_start();
    EXPECT_EQ(lo_returned, ms(13));
  });
}

// Under a cooperative scheduler neither a ready task nor the ticks of time
// slicing interrupt a consumption.
TEST(Consume, CooperativeSchedulerNeverPreempts) {
  ZEMLO_ISOLATED({
    static sc_time a_returned, b_started;
    task_info_t* a = zt::make_task("a", [] {
      consume(ms(10));
      a_returned = sc_time_stamp();
      yield();
    });
    task_info_t* b = zt::make_task("b", [] {
      b_started = sc_time_stamp();
      consume(ms(1));
    });
    zt::on_pe(new scheduler(zt::taskset_of({a, b}), "s", ms(1), true, COOPERATIVE, CYCLE_EXECUTIVE));
    set_global_simulation_time_limit(ms(20));
    sc_start(ms(20));  // ticks go on for ever; a ends with no pass at the limit
    EXPECT_EQ(a_returned, ms(10));
    EXPECT_EQ(b_started, ms(10));
  });
}

TEST(Consume, WcetOfTheCallingTask) {
  ZEMLO_ISOLATED({
    static sc_time returned;
    task_info_t* t = zt::make_task("t", [] {
      consume_WCET();
      returned = sc_time_stamp();
    });
    t->set_WCET(zt::us(7));
    new scheduler(zt::taskset_of({t}), "s");
    sc_start(ms(1));
    EXPECT_EQ(returned, zt::us(7));
  });
}

// A consumption that would end past the longest time the kernel represents
// (or that the kernel's conversion already saturated) is an error naming the
// task; the task then consumes up to the end of time, where the run ends,
// never to a wrapped time.
TEST(Consume, PastTheEndOfTimeIsAnErrorAndNeverWraps) {
  struct end_case {
    const char* what;
    sc_time first, second;  // first is consumed twice
  };
  const sc_time max = sc_max_time();
  // Twice the longest time a single consumption may take (a longer one is a
  // wrapped negative time) ends 1 ps before the kernel's longest time.
  const sc_time longest_consumption = sc_time::from_value((sc_dt::uint64(1) << 63) - 1);
  const std::vector<end_case> cases = {
      {"saturated 1e30 s", SC_ZERO_TIME, sc_time(1e30, SC_SEC)},
      {"ends past the maximum", longest_consumption, sc_time::from_value(20)},
  };
  for (scheduler_triggering_policy_t policy : {PREEMPTIVE, NON_PREEMPTIVE}) {
    for (const auto& c : cases) {
      ZEMLO_ISOLATED({
        zt::capture_reports(false);
        static sc_time first, second;
        first = c.first;
        second = c.second;
        task_info_t* t = zt::make_task("t", [] {
          consume(first);
          consume(first);
          consume(second);
        });
        scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({t}), "s"));
        s->set_triggering_policy(policy);
        set_global_simulation_time_limit(sc_max_time());
        sc_start();
        const auto errors = zt::texts(SC_ERROR);
        ASSERT_EQ(errors.size(), 1u) << c.what << " " << policy;
        EXPECT_EQ(errors[0].rfind("Task t: consume(", 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find("past the longest time"), std::string::npos) << errors[0];
        EXPECT_EQ(sc_time_stamp(), max) << c.what << " " << policy;
      });
    }
  }
}

// The kernel's time has no sign: a negative time, converted from a negative
// double or computed by a subtraction, wraps above 2^63 ps. consume says it
// is negative, with the time it stood for, and the task consumes nothing of
// it. (2^63 ps itself is a saturated conversion, reported above.) A C++
// model's report keeps the place of the reporting statement.
TEST(Consume, NegativeIsAnErrorAndConsumesNothing) {
  struct negative_case {
    const char* what;
    sc_time time;
    const char* shown;
  };
  const std::vector<negative_case> cases = {
      {"subtraction", ms(1) - ms(3), "consume(-2 ms)"},
      {"just above 2^63 ps", sc_time::from_value((sc_dt::uint64(1) << 63) + 1), "consume(-9223372036854775807 ps)"},
      {"largest value", sc_time::from_value(~sc_dt::uint64(0)), "consume(-1 ps)"},
      // The kernel's conversion adds half a unit, then truncates toward zero.
      {"negative double", sc_time(-1, SC_MS), "consume(-999999999 ps)"},
  };
  for (const auto& c : cases) {
    ZEMLO_ISOLATED({
      zt::capture_reports(false);
      static sc_time negative, after;
      negative = c.time;
      task_info_t* t = zt::make_task("t", [] {
        consume(ms(1));
        consume(negative);
        consume(ms(2));
        after = sc_time_stamp();
      });
      zt::on_pe(new scheduler(zt::taskset_of({t}), "s"));
      sc_start(ms(10));
      const auto errors = zt::texts(SC_ERROR);
      ASSERT_EQ(errors.size(), 1u) << c.what;
      EXPECT_EQ(errors[0].rfind(std::string("Task t: ") + c.shown, 0), 0u) << c.what << ": " << errors[0];
      EXPECT_NE(errors[0].find(" at 1 ms: the time to consume is negative. The task consumes nothing."),
                std::string::npos)
          << c.what << ": " << errors[0];
      EXPECT_EQ(after, ms(3)) << c.what;
      for (const zt::report_record& r : zt::reports())
        if (r.severity == SC_ERROR)
          EXPECT_NE(r.file.find("user_task_constructs.cpp"), std::string::npos) << c.what << ": " << r.file;
    });
  }
}

TEST(Yield, NonPreemptiveStaticScheduleYieldsSilently) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    static std::string order;
    task_info_t* a = zt::make_task("a", [] {
      for (;;) {
        order += 'a';
        consume(ms(1));
        yield();
      }
    });
    task_info_t* b = zt::make_task("b", [] {
      for (;;) {
        order += 'b';
        consume(ms(1));
        yield();
      }
    });
    scheduler* s =
        zt::on_pe(new scheduler(zt::taskset_of({a, b}), "s", ms(10), false, NON_PREEMPTIVE, STATIC_SCHEDULING));
    s->set_static_schedule({"b", "a"});
    set_global_simulation_time_limit(ms(4));
    sc_start();
    EXPECT_EQ(order, "baba");
    EXPECT_TRUE(zt::texts(SC_ERROR).empty());
    EXPECT_TRUE(zt::texts(SC_WARNING).empty());
  });
}

TEST(Yield, NonPreemptiveDynamicPolicyRefusesYield) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    static sc_time resumed;
    task_info_t* t = zt::make_task("t", [] {
      consume(ms(1));
      yield();
      resumed = sc_time_stamp();
    });
    scheduler* s = new scheduler(zt::taskset_of({t}), "s");
    s->set_non_preemptive();
    sc_start(ms(5));
    EXPECT_EQ(zt::texts(SC_ERROR),
              (std::vector<std::string>{
                  "Task t performing a yield() call at time 1 ms, while executed in the scheduler s, which is "
                  "configured as NON-PREEMPTIVE.\n An actual implementation will get locked at this point, You can "
                  "make ZemLO to ignore yield() calls as if they did not exist in the case of NON-PREEMPTIVE case. "
                  "For it, configure ZemLO by defining _IGNORE_YIELDS_IN_NON_PREEMPTIVE_SCHEDULER. In this case, "
                  "ZemLO will report yield accesses in non-preemptive schedulers as warnings."}));
    EXPECT_EQ(resumed, ms(1));  // no yield was made
  });
}

TEST(Yield, PassesTheProcessorUnderCooperativeRoundRobin) {
  ZEMLO_ISOLATED({
    static std::string order;
    auto body = [](char c) {
      return [c] {
        for (int i = 0; i < 2; ++i) {
          order += c;
          consume(ms(1));
          yield();
        }
        consume(ms(1));
      };
    };
    task_info_t* a = zt::make_task("a", body('a'));
    task_info_t* b = zt::make_task("b", body('b'));
    scheduler* s = new scheduler(zt::taskset_of({a, b}), "s");
    s->set_cooperative();
    s->set_policy(CYCLE_EXECUTIVE);
    set_global_simulation_time_limit(ms(10));
    sc_start(ms(10));
    EXPECT_EQ(order, "abab");
  });
}

TEST(WaitPeriod, LateJobWarnsAndStartsAtOnce) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    static task_info_t* t;
    static std::vector<sc_time> starts;
    t = zt::make_task("t", [] {
      starts.push_back(sc_time_stamp());
      consume(ms(12));
      wait_period();
      starts.push_back(sc_time_stamp());
      EXPECT_EQ(t->get_current_absolute_deadline(), ms(20));
      consume(ms(1));
      wait_period();
      starts.push_back(sc_time_stamp());
    });
    t->set_Period(ms(10));
    zt::on_pe(new scheduler(zt::taskset_of({t}), "s"));
    set_global_simulation_time_limit(ms(30));
    sc_start(ms(30));
    EXPECT_EQ(starts, (std::vector<sc_time>{SC_ZERO_TIME, ms(12), ms(20)}));
    EXPECT_TRUE(t->miss_deadline());
    EXPECT_EQ(zt::texts(SC_WARNING),
              (std::vector<std::string>{"s.t tasks MISSED DEADLINE. \nperiod = 10 ms, due trigger = 10 ms, actual "
                                        "trigger time = 12 ms"}));
  });
}

TEST(WaitPeriod, JobEndingExactlyAtItsDeadlineIsNotLate) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    static sc_time second_start;
    static task_info_t* t;
    t = zt::make_task("t", [] {
      consume(ms(10));
      wait_period();
      second_start = sc_time_stamp();
      consume(ms(1));
      wait_period();
    });
    t->set_Period(ms(10));
    zt::on_pe(new scheduler(zt::taskset_of({t}), "s"));
    set_global_simulation_time_limit(ms(15));
    sc_start(ms(15));
    EXPECT_EQ(second_start, ms(10));
    EXPECT_FALSE(t->miss_deadline());
    EXPECT_TRUE(zt::texts(SC_WARNING).empty());
  });
}

TEST(WaitPeriod, AperiodicTaskIsRefused) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    task_info_t* t = zt::make_task("t", [] { wait_period(); });
    new scheduler(zt::taskset_of({t}), "s");
    sc_start(ms(1));
    EXPECT_EQ(zt::texts(SC_ERROR),
              (std::vector<std::string>{"Calling wait_period method in task s.t, which is not periodic, is forbidden."}));
  });
}

// Outside a task body every primitive reports and returns; nothing crashes.
TEST(Primitives, OutsideATaskBody) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    consume(ms(1));
    yield();
    wait_period();
    consume_WCET();
    ASSERT_EQ(zt::texts(SC_ERROR).size(), 4u);
    EXPECT_EQ(zt::texts(SC_ERROR)[0],
              "consume called from outside any process, which is not the body of a task allocated to a scheduler. "
              "Task primitives can only be called from task bodies.");
    struct plain : sc_module {
      explicit plain(sc_module_name n) : sc_module(n) {
        sc_spawn([] { consume(ms(1)); }, "thread");
      }
    };
    new plain("plain");
    sc_start(ms(2));
    ASSERT_EQ(zt::texts(SC_ERROR).size(), 5u);
    EXPECT_EQ(zt::texts(SC_ERROR)[4],
              "consume called from process plain.thread, which is not the body of a task allocated to a scheduler. "
              "Task primitives can only be called from task bodies.");
  });
}

TEST(AnnotationCounters, ExportedAndIdle) {
  EXPECT_EQ(uc_segment_time, 0u);
  EXPECT_EQ(uc_segment_instr, 0u);
  uc_icache_line_t line{1, 0};
  ic_insert_line(&line);
  EXPECT_EQ(sizeof(icache_line_s), 2u);
  EXPECT_EQ(line.num_set, 1);
}
