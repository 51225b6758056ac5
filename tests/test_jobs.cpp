// Jobs of periodic tasks as established simulators model them: job k is
// released at k periods and due a relative deadline later; a job never runs
// before its release; releases that come while a job runs are kept; a job
// left unfinished past its deadline is late; a late job's successor with a
// new deadline is a scheduling decision under EDF; a job's end gives the
// processor back under job-level non-preemption.
//
// The expected schedules below were worked out by hand from those rules
// (and agree with the independent reference model of tests/reference).
#include <memory>

#include "harness.h"

using namespace sc_core;
using namespace zemlo;
using zt::ms;
using zt::us;

namespace {

struct job_t {
  sc_time start, end;
};

// A periodic body that records each job's first execution and its end; the
// consumption of job k is consumption(k).
struct recorded_task {
  std::vector<job_t> jobs;
  task_info_t* task = nullptr;
};

recorded_task* recorded(const char* name, sc_time period, sc_time deadline, std::function<sc_time(size_t)> consumption) {
  auto* r = new recorded_task();
  r->task = zt::make_task(name, [r, consumption] {
    for (;;) {
      const sc_time start = sc_time_stamp();  // the body resumes holding the processor
      consume(consumption(r->jobs.size()));
      r->jobs.push_back({start, sc_time_stamp()});
      wait_period();
    }
  });
  r->task->set_Period(period);
  if (deadline != SC_ZERO_TIME) r->task->set_Deadline(deadline);
  return r;
}

recorded_task* recorded(const char* name, sc_time wcet, sc_time period, sc_time deadline) {
  return recorded(name, period, deadline, [wcet](size_t) { return wcet; });
}

std::string jobs_text(const std::vector<job_t>& jobs) {
  std::string s;
  for (const job_t& j : jobs) s += "[" + j.start.to_string() + ", " + j.end.to_string() + "] ";
  return s;
}

}  // namespace

// One row per reproducer: the model, the horizon, and the jobs of the task
// watched, as peers give them.
TEST(Jobs, RunAtTheirReleaseAndKeepEveryRelease) {
  struct job_case {
    const char* what;
    std::function<recorded_task*()> build;  // returns the task watched
    sc_time horizon;
    std::vector<job_t> expected;
    bool missed;
  };
  const std::vector<job_case> cases = {
      // C = 3, T = 10, D = 2: the first job is late; the second still waits
      // for its release at 10 (it used to run from 3 to 6).
      {"late job's successor waits for its release",
       [] {
         recorded_task* r = recorded("t", ms(3), ms(10), ms(2));
         scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({r->task}), "s"));
         s->set_rate_monotonic();
         return r;
       },
       ms(21), {{ms(0), ms(3)}, {ms(10), ms(13)}}, true},
      // T = 4, D = 8, the first job takes 5 ms, the others 1 ms: the release
      // at 4 comes while the first job runs and its job starts at 5 (it used
      // to be lost, the second job waiting for the release at 8).
      {"release during a job is kept when D > T",
       [] {
         recorded_task* r = recorded("t", ms(4), ms(8), [](size_t k) { return k == 0 ? ms(5) : ms(1); });
         zt::on_pe(new scheduler(zt::taskset_of({r->task}), "s"))->set_rate_monotonic();
         return r;
       },
       ms(14), {{ms(0), ms(5)}, {ms(5), ms(6)}, {ms(8), ms(9)}, {ms(12), ms(13)}}, false},
  };
  for (const job_case& c : cases) {
    ZEMLO_ISOLATED({
      recorded_task* r = c.build();
      set_global_simulation_time_limit(c.horizon);
      sc_start();
      const std::vector<job_t>& ended = r->jobs;
      ASSERT_EQ(ended.size(), c.expected.size()) << c.what << ": " << jobs_text(ended);
      for (size_t k = 0; k < c.expected.size(); ++k) {
        EXPECT_EQ(ended[k].start, c.expected[k].start) << c.what << " job " << k << ": " << jobs_text(ended);
        EXPECT_EQ(ended[k].end, c.expected[k].end) << c.what << " job " << k << ": " << jobs_text(ended);
      }
      EXPECT_EQ(r->task->miss_deadline(), c.missed) << c.what;
    });
  }
}

// A: C = 6000 us, T = 10000, D = 9999; B: C = 5998, T = 6000, D = 5998. A's
// first job ends late at 11998 and its next (deadline 19999) would start at
// once; B's job due at 11998 runs first, to 17996.
TEST(Jobs, LateJobsSuccessorIsAnEdfDecision) {
  ZEMLO_ISOLATED({
    recorded_task* a = recorded("a", us(6000), us(10000), us(9999));
    recorded_task* b = recorded("b", us(5998), us(6000), us(5998));
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({a->task, b->task}), "s"));
    s->set_earliest_deadline_first();
    set_global_simulation_time_limit(ms(25));
    sc_start();
    ASSERT_GE(a->jobs.size(), 1u);
    EXPECT_EQ(a->jobs[0].end, us(11998)) << jobs_text(a->jobs);
    ASSERT_GE(b->jobs.size(), 2u) << jobs_text(b->jobs);
    EXPECT_EQ(b->jobs[1].start, us(11998)) << jobs_text(b->jobs);
    EXPECT_EQ(b->jobs[1].end, us(17996)) << jobs_text(b->jobs);
    EXPECT_TRUE(a->task->miss_deadline());
    EXPECT_TRUE(b->task->miss_deadline());
  });
}

// Jobs that never end are late: a job that never returns, a task starved by
// a greedy higher-priority one, and one starved under cooperative
// triggering. Each is flagged, with a warning that gives the deadline, and
// its worst response time is at least the time its job has waited.
TEST(Jobs, UnfinishedJobIsLateAtItsDeadline) {
  struct unfinished_case {
    const char* what;
    scheduler_triggering_policy_t triggering;
    bool body_never_returns;  // else starved by a greedy task
  };
  for (const unfinished_case c : {unfinished_case{"job never returns", PREEMPTIVE, true},
                                  unfinished_case{"starved by a greedy task", PREEMPTIVE, false},
                                  unfinished_case{"starved under cooperative", COOPERATIVE, false}}) {
    ZEMLO_ISOLATED({
      zt::capture_reports(false);
      task_info_t* late = c.body_never_returns ? zt::periodic_task("late", ms(1000), ms(10))
                                               : zt::periodic_task("late", ms(1), ms(10));
      late->set_priority(2);
      std::vector<task_info_t*> tasks{late};
      if (!c.body_never_returns) {
        task_info_t* greedy = zt::make_task("greedy", [] {
          for (;;) consume(ms(1000));
        });
        greedy->set_priority(1);
        tasks.push_back(greedy);
      }
      auto* set = new taskset_by_name_t();
      for (task_info_t* t : tasks) (*set)[t->name()] = t;
      scheduler* s = zt::on_pe(new scheduler(set, "s"));
      s->set_triggering_policy(c.triggering);
      set_global_simulation_time_limit(ms(35));
      sc_start();
      EXPECT_TRUE(late->miss_deadline()) << c.what;
      EXPECT_TRUE(s->miss_deadlines()) << c.what;
      const auto warnings = zt::texts(SC_WARNING);
      const bool named_deadline = std::any_of(warnings.begin(), warnings.end(), [](const std::string& w) {
        return w.find("late tasks MISSED DEADLINE") != std::string::npos &&
               w.find("due trigger = 10 ms") != std::string::npos;
      });
      EXPECT_TRUE(named_deadline) << c.what;
      EXPECT_EQ(late->worst_case_response_time(), ms(35)) << c.what;  // released at 0, unfinished at 35
      EXPECT_EQ(late->location_of_worst_case_response_time(), ms(0)) << c.what;
    });
  }
}

// a (C = 2, T = 8) and b (C = 1, T = 4), cycle executive, job-level
// non-preemptive, 16 ms: at 8 b's release and a's come together while b
// idles on the processor; a runs 8-10 and b 10-11 (b used to consume from 8
// without the processor, and b's utilisation read 0.3125).
TEST(Jobs, JobEndGivesTheProcessorBackUnderJobLevelNonPreemption) {
  ZEMLO_ISOLATED({
    recorded_task* a = recorded("a", ms(2), ms(8), SC_ZERO_TIME);
    recorded_task* b = recorded("b", ms(1), ms(4), SC_ZERO_TIME);
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({a->task, b->task}), "s"));
    s->set_policy(CYCLE_EXECUTIVE);
    s->set_non_preemptive_job();
    set_global_simulation_time_limit(ms(16));
    sc_start();
    EXPECT_DOUBLE_EQ(s->get_task_utilization("b"), 0.25);
    EXPECT_DOUBLE_EQ(s->get_task_utilization("a"), 0.25);
    // (b's body is back from wait_period at 8, and loses the processor at
    // that instant, before it executes: its job's end tells where it ran.)
    ASSERT_GE(b->jobs.size(), 3u);
    EXPECT_EQ(b->jobs[2].end, ms(11)) << jobs_text(b->jobs);
    ASSERT_GE(a->jobs.size(), 2u);
    EXPECT_EQ(a->jobs[1].start, ms(8)) << jobs_text(a->jobs);
    EXPECT_EQ(a->jobs[1].end, ms(10)) << jobs_text(a->jobs);
  });
}

// A static schedule [a, b] whose a returns after two turns: the cycle goes
// on with b alone (it used to stall on the finished a).
TEST(Jobs, StaticScheduleGoesOnWithoutAFinishedTask) {
  ZEMLO_ISOLATED({
    task_info_t* a = zt::make_task("a", [] {
      consume(ms(1));
      yield();
      consume(ms(1));
    });
    auto* b_turns = new int(0);
    task_info_t* b = zt::make_task("b", [b_turns] {
      for (;;) {
        consume(ms(1));
        ++*b_turns;
        yield();
      }
    });
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({a, b}), "s"));
    s->set_policy(STATIC_SCHEDULING);
    s->set_static_schedule({"a", "b"});
    set_global_simulation_time_limit(ms(10));
    sc_start();
    EXPECT_EQ(sc_time_stamp(), ms(10));
    EXPECT_EQ(*b_turns, 8);  // b's turns end at 2, then without a at 4, 5, ..., 10
    EXPECT_EQ(a->state_signal.read(), 'F');
  });
}
