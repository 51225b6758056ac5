// Dispatch policies by name: the built-in names against the setters they
// stand for, the refusals of the registry, and a policy of one's own (the
// first-in-first-out policy of the examples) against schedules worked out by
// hand.
#include "harness.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "fifo_by_release_policy.h"

using namespace sc_core;
using namespace zemlo;
using zt::ms;

namespace {

struct timing {
  const char* name;
  double wcet_ms, period_ms, deadline_ms;  // deadline 0: the period
  unsigned priority;
};

// Periodic tasks of the given timing (a static schedule's tasks consume
// their WCET and yield, since they pass the processor on by yields).
taskset_by_name_t* tasks_of(const std::vector<timing>& timings, bool yielding) {
  std::vector<task_info_t*> tasks;
  for (const timing& t : timings) {
    task_info_t* task = yielding ? zt::make_task(t.name,
                                                 [] {
                                                   for (;;) {
                                                     consume_WCET();
                                                     yield();
                                                   }
                                                 })
                                 : zt::periodic_task(t.name, ms(t.wcet_ms), ms(t.period_ms));
    if (yielding) task->set_WCET(ms(t.wcet_ms));
    if (!yielding && t.deadline_ms > 0) task->set_Deadline(ms(t.deadline_ms));
    task->set_priority(t.priority);
    tasks.push_back(task);
  }
  auto* set = new taskset_by_name_t();
  for (task_info_t* t : tasks) (*set)[t->name()] = t;
  return set;
}

// What a user observes of a run: each task's states of non-zero duration
// with their times, the counts of schedulings and context switches, the
// worst response times and the policy settings the scheduler shows.
std::string observed_run(const std::vector<timing>& timings, bool yielding, double horizon_ms,
                         const std::function<void(scheduler*)>& choose) {
  char path[] = "/tmp/zemlo_policy_run_XXXXXX";
  const int fd = mkstemp(path);
  close(fd);
  ZEMLO_ISOLATED({
    taskset_by_name_t* set = tasks_of(timings, yielding);
    scheduler* s = zt::on_pe(new scheduler(set, "s", ms(1)));
    choose(s);
    std::vector<std::vector<std::pair<sc_time, char>>*> states;
    for (auto& entry : *set) states.push_back(zt::record_states(entry.second));
    set_global_simulation_time_limit(ms(horizon_ms));
    sc_start();
    std::ofstream out(path);
    size_t i = 0;
    for (auto& entry : *set) {
      out << entry.first << ":";
      for (const auto& st : *states[i++]) out << " " << st.first << " " << st.second;
      if (entry.second->is_periodic()) out << " R " << entry.second->max_response_time();
      out << "\n";
    }
    out << s->get_number_of_schedulings() << " schedulings, " << s->get_number_of_context_switches()
        << " context switches; policy " << s->get_policy() << "/" << s->get_static_priorities_policy() << "/"
        << s->get_dynamic_priorities_policy() << (s->is_preemptive() ? " preemptive" : "")
        << (s->time_slicing_enabled() ? " sliced" : "") << "\n";
  });
  const std::string observed = zt::read_file(path);
  std::remove(path);
  return observed;
}

// Deadlines and user priorities that set the priority orders apart: rate
// monotonic a, b, c; deadline monotonic b, a, c; user priorities c, b, a.
const std::vector<timing> three_tasks = {{"a", 1, 4, 0, 3}, {"b", 2, 6, 3, 2}, {"c", 3, 12, 0, 1}};

}  // namespace

// Each built-in name gives the very run of the setter it stands for.
TEST(PolicyRegistry, BuiltinNamesGiveTheSettersSchedules) {
  struct builtin_case {
    const char* name;
    std::function<void(scheduler*)> setter;
    bool static_schedule;
  };
  const std::vector<builtin_case> cases = {
      {"static_scheduling", [](scheduler* s) { s->set_policy(STATIC_SCHEDULING); }, true},
      {"fixed_priorities", [](scheduler* s) { s->set_static_priorities_policy(USER_PRIORITIES); }, false},
      {"user", [](scheduler* s) { s->set_static_priorities_policy(USER_PRIORITIES); }, false},
      {"rate_monotonic", [](scheduler* s) { s->set_rate_monotonic(); }, false},
      {"deadline_monotonic", [](scheduler* s) { s->set_deadline_monotonic(); }, false},
      {"density_monotonic", [](scheduler* s) { s->set_density_monotonic(); }, false},
      {"earliest_deadline_first", [](scheduler* s) { s->set_earliest_deadline_first(); }, false},
      {"cycle_executive", [](scheduler* s) { s->set_policy(CYCLE_EXECUTIVE); }, false},
      {"round_robin", [](scheduler* s) { s->set_round_robin(); }, false},
  };
  std::map<std::string, std::string> runs;
  for (const auto& c : cases) {
    // Round robin makes a cooperative scheduler preemptive, by either way.
    auto prepare = [&c](scheduler* s) {
      if (std::string(c.name) == "round_robin") s->set_cooperative();
      if (c.static_schedule) s->set_static_schedule({"b", "a", "c", "a"});
    };
    const std::string by_setter = observed_run(three_tasks, c.static_schedule, 24, [&](scheduler* s) {
      prepare(s);
      c.setter(s);
    });
    const std::string by_name = observed_run(three_tasks, c.static_schedule, 24, [&](scheduler* s) {
      prepare(s);
      s->set_dispatch_policy(c.name);
      EXPECT_EQ(s->get_dispatch_policy_name(), c.name);
    });
    EXPECT_FALSE(by_setter.empty()) << c.name;
    EXPECT_EQ(by_name, by_setter) << c.name;
    runs[c.name] = by_name;
  }
  // The names do choose: the priority orders give different runs.
  EXPECT_NE(runs["rate_monotonic"], runs["deadline_monotonic"]);
  EXPECT_NE(runs["rate_monotonic"], runs["user"]);
  EXPECT_NE(runs["rate_monotonic"], runs["earliest_deadline_first"]);
  EXPECT_NE(runs["cycle_executive"], runs["round_robin"]);
}

// The setters name the built-in policy they choose, in turn.
TEST(PolicyRegistry, SettersNameTheirPolicy) {
  ZEMLO_ISOLATED({
    scheduler* s = zt::on_pe(new scheduler(new taskset_by_name_t(), "s"));
    EXPECT_EQ(s->get_dispatch_policy_name(), "fixed_priorities");  // the constructor's default
    const std::vector<std::pair<std::function<void()>, std::string>> steps = {
        {[s] { s->set_rate_monotonic(); }, "rate_monotonic"},
        {[s] { s->set_policy(STATIC_SCHEDULING); }, "static_scheduling"},
        {[s] { s->set_policy(STATIC_PRIORITIES); }, "rate_monotonic"},  // the assignment stays
        {[s] { s->set_round_robin(); }, "round_robin"},
        {[s] { s->set_policy(DYNAMIC_PRIORITIES); }, "earliest_deadline_first"},
        {[s] { s->set_dynamic_priorities_policy(USER_DYNAMIC_PRIORITY_POLICY); }, ""},  // names no policy
        {[s] { s->set_dispatch_policy("user"); }, "user"},
        {[s] { s->set_density_monotonic(); }, "density_monotonic"},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
      steps[i].first();
      EXPECT_EQ(s->get_dispatch_policy_name(), steps[i].second) << "step " << i;
    }
  });
}

TEST(PolicyRegistry, UnknownNameIsRefusedWithTheRegisteredOnes) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    register_dispatch_policy<fifo_by_release_policy>("fifo_by_release");
    scheduler* s = zt::on_pe(new scheduler(new taskset_by_name_t(), "s"));
    s->set_rate_monotonic();
    for (const char* name : {"lottery", "", "Rate_Monotonic"})
      s->set_dispatch_policy(name);
    const std::string listed =
        "; the registered policies are static_scheduling, fixed_priorities, earliest_deadline_first, cycle_executive, "
        "round_robin, user, rate_monotonic, deadline_monotonic, density_monotonic or fifo_by_release.";
    EXPECT_EQ(zt::texts(SC_ERROR), (std::vector<std::string>{
                                       "Scheduler s: no dispatch policy is registered as 'lottery'" + listed,
                                       "Scheduler s: no dispatch policy is registered as ''" + listed,
                                       "Scheduler s: no dispatch policy is registered as 'Rate_Monotonic'" + listed}));
    // The scheduler keeps the policy it had.
    EXPECT_EQ(s->get_dispatch_policy_name(), "rate_monotonic");
    EXPECT_EQ(s->get_static_priorities_policy(), RATE_MONOTONIC);
  });
}

TEST(PolicyRegistry, RegistrationsRefused) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    const std::vector<std::string> before = registered_dispatch_policies();
    register_dispatch_policy<fifo_by_release_policy>("rate_monotonic");
    register_dispatch_policy<fifo_by_release_policy>("");
    register_dispatch_policy("empty", dispatch_policy_factory_t());
    EXPECT_EQ(zt::texts(SC_ERROR),
              (std::vector<std::string>{"Dispatch policy rate_monotonic is built in: register your policy under "
                                        "another name.",
                                        "A dispatch policy cannot be registered without a name.",
                                        "Dispatch policy empty cannot be registered without a factory."}));
    EXPECT_EQ(registered_dispatch_policies(), before);
    EXPECT_FALSE(dispatch_policy_registered("empty"));
    EXPECT_TRUE(dispatch_policy_registered("rate_monotonic"));
  });
}

TEST(PolicyRegistry, NameChosenWhileRunningIsRefused) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    static scheduler* s;
    task_info_t* t = zt::make_task("t", [] {
      s->set_dispatch_policy("earliest_deadline_first");
      consume(ms(1));
    });
    t->set_priority(1);
    s = zt::on_pe(new scheduler(zt::taskset_of({t}), "s"));
    sc_start(ms(2));
    EXPECT_EQ(zt::texts(SC_ERROR),
              (std::vector<std::string>{
                  "Dispatch Policy in scheduler s has to be set and configured before the simulation starts."}));
    EXPECT_EQ(s->get_dispatch_policy_name(), "fixed_priorities");
    EXPECT_EQ(s->get_policy(), STATIC_PRIORITIES);
  });
}

// A registered name again replaces the factory; a factory that makes no
// policy is refused at the first selection.
TEST(PolicyRegistry, FactoriesOfARegisteredName) {
  ZEMLO_ISOLATED({
    static int made_by_first = 0, made_by_second = 0;
    register_dispatch_policy("mine", [](scheduler& s) {
      ++made_by_first;
      return std::unique_ptr<dispatch_policy_t>(new fifo_by_release_policy(s));
    });
    register_dispatch_policy("mine", [](scheduler& s) {
      ++made_by_second;
      return std::unique_ptr<dispatch_policy_t>(new fifo_by_release_policy(s));
    });
    scheduler* s = zt::on_pe(new scheduler(tasks_of({{"a", 1, 4, 0, 1}}, false), "s"));
    s->set_dispatch_policy("mine");
    EXPECT_EQ(s->get_policy(), DYNAMIC_PRIORITIES);
    EXPECT_EQ(s->get_dynamic_priorities_policy(), USER_DYNAMIC_PRIORITY_POLICY);
    set_global_simulation_time_limit(ms(8));
    sc_start();
    EXPECT_EQ(made_by_first, 0);
    EXPECT_EQ(made_by_second, 1);
    EXPECT_GT(s->get_number_of_schedulings(), 0u);
  });
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    register_dispatch_policy("none", [](scheduler&) { return std::unique_ptr<dispatch_policy_t>(); });
    scheduler* s = zt::on_pe(new scheduler(tasks_of({{"a", 1, 4, 0, 1}}, false), "s"));
    s->set_dispatch_policy("none");
    EXPECT_EQ(zt::start_until_error(ms(4)),
              "Dispatch policy none of scheduler s made no policy: its factory returned none.");
    EXPECT_EQ(s->get_number_of_schedulings(), 0u);
  });
}

// First in, first out by release (preemptive, no scheduling time): the
// times each task starts executing, worked out by hand.
TEST(UserPolicy, FifoByReleaseFollowsTheSchedulesWorkedByHand) {
  struct fifo_case {
    const char* what;
    std::vector<timing> tasks;
    double horizon_ms;
    std::map<std::string, std::vector<double>> starts_ms;  // entries into 'E'
  };
  const std::vector<fifo_case> cases = {
      // A 0-2; B 2-5 (A's release at 4 is younger); A 5-7 (B's at 6 is
      // younger); B 7-10; A 10-12.
      {"a running job keeps the processor against younger releases",
       {{"A", 2, 4, 0, 1}, {"B", 3, 6, 0, 1}},
       12,
       {{"A", {0, 5, 10}}, {"B", {2, 7}}}},
      // Released together: name order, a 0-3 before b (rate monotonic would
      // run b first); b's second job is released as its first ends, 3-5.
      {"equal releases go in name order",
       {{"a", 3, 12, 0, 1}, {"b", 1, 4, 0, 1}},
       12,
       {{"a", {0}}, {"b", {3, 8}}}},
      // L 0-5; S's first job 5-6, late, its second (released at 3) starts at
      // once, 6-7; S's third job (released at 6) starts at once at 7, tied
      // with L's job released at 6, which goes first by name: L 7-12.
      {"a late job's successor is ranked by its own release",
       {{"L", 5, 6, 0, 1}, {"S", 1, 3, 0, 1}},
       12,
       {{"L", {0, 7}}, {"S", {5}}}},
  };
  for (const auto& c : cases) {
    ZEMLO_ISOLATED({
      zt::capture_reports(false);  // the late jobs' warnings
      register_dispatch_policy<fifo_by_release_policy>("fifo_by_release");
      taskset_by_name_t* set = tasks_of(c.tasks, false);
      scheduler* s = zt::on_pe(new scheduler(set, "s"));
      s->set_dispatch_policy("fifo_by_release");
      std::map<std::string, std::vector<std::pair<sc_time, char>>*> states;
      for (auto& entry : *set) states[entry.first] = zt::record_states(entry.second);
      set_global_simulation_time_limit(ms(c.horizon_ms));
      sc_start();
      for (const auto& expected : c.starts_ms) {
        std::vector<sc_time> starts, wanted;
        for (const auto& st : *states[expected.first])
          if (st.second == 'E' && st.first < ms(c.horizon_ms)) starts.push_back(st.first);
        for (double t : expected.second) wanted.push_back(ms(t));
        EXPECT_EQ(starts, wanted) << c.what << ": task " << expected.first;
      }
    });
  }
}
