// Scheduler elaboration, processing elements and instruction-count WCETs.
#include "harness.h"

using namespace sc_core;
using namespace zemlo;
using zt::ms;

namespace {
// Takes plain numbers of milliseconds, fractions included, so a case can write 0.5 for 500 us. The
// hyperperiod test below calls zt::periodic_task directly because its periods are in microseconds.
task_info_t* periodic(const char* name, double wcet_ms, double period_ms) {
  return zt::periodic_task(name, ms(wcet_ms), ms(period_ms));
}
}  // namespace

// Priority 0 is reserved, and here both tasks ask for it explicitly. One error covers both
// offenders. The set is built as b, a but the message must list a, b, so the order in which the
// tasks are passed does not show in the report.
TEST(Priorities, ZeroPriorityIsAnError) {
  // A SystemC process has one global simulation context, so each model is built and started inside
  // its own ZEMLO_ISOLATED block. That is also why names such as "s" and "a" can be used again in
  // the next case. Starting for zero time is enough to run elaboration, where these checks happen.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    task_info_t* a = periodic("a", 1, 10);
    task_info_t* b = periodic("b", 1, 20);
    a->set_priority(0);
    b->set_priority(0);
    zt::on_pe(new scheduler(zt::taskset_of({b, a}), "s"));
    zt::capture_stdout([] { sc_start(SC_ZERO_TIME); });
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/scheduler",
                               "2 task(s) assigned with priority 0 (which is reserved) assigned to scheduler s\n Tasks "
                               "are: a, b.\n (check that you configured their priorities) \n"));
  });
}

// Equal priorities are worth a warning only where the user's priorities
// order the dispatch, and only between priorities the user gave: the
// monotonic policies and EDF order the tasks themselves.
TEST(Priorities, EqualPrioritiesWarnOnlyWhereTheUsersPrioritiesDispatch) {
  // One row gives the policy, the priorities handed to the three tasks, and what must come out on
  // both channels: the text on standard output and the list of warning reports, each compared
  // exactly.
  struct priority_case {
    const char* policy;  // "user", "rm" or "edf"
    // A 0 here means set_priority is not called at all. This differs from the test above, which
    // does call set_priority(0) and gets an error for it.
    unsigned a, b, c;    // priorities given; 0: none given
    std::string out;
    std::vector<std::string> warnings;
  };
  const std::string same = "More than one tasks assigned to the scheduler with the same priority";
  const std::string none_given = "Scheduler s dispatches by user priorities, but ";
  // A shared priority that was given and a priority that is missing are reported differently. With
  // 2, 2, 1 the tasks a and b are printed as sharing 2 and one general warning follows. With 255,
  // 3, 255 the value equals the one used for tasks without a priority, yet it counts as given, so
  // the duplicate report appears and not the "no priority" warning.
  const std::vector<priority_case> cases = {
      {"rm", 0, 0, 0, "", {}},
      {"rm", 2, 2, 2, "", {}},
      {"edf", 0, 0, 0, "", {}},
      {"edf", 4, 4, 1, "", {}},
      {"user", 1, 2, 3, "", {}},
      {"user", 2, 2, 1, "2 tasks assigned to scheduler s with priority 2\nTasks are: a, b\n", {same}},
      {"user", 255, 3, 255, "2 tasks assigned to scheduler s with priority 255\nTasks are: a, c\n", {same}},
      {"user", 0, 0, 0, "",
       {none_given + "3 of its tasks were given no priority: a, b, c. They share the lowest priority, 255, in no "
                     "defined order."}},
      {"user", 0, 0, 1, "",
       {none_given + "2 of its tasks were given no priority: a, b. They share the lowest priority, 255, in no "
                     "defined order."}},
      {"user", 0, 2, 1, "", {}},  // one task left without: the lowest, alone
  };
  for (const priority_case& c : cases) {
    // Labels a failure with its row, for example "user 2 2 1", since all rows run through the same
    // expectations.
    SCOPED_TRACE(std::string(c.policy) + " " + std::to_string(c.a) + " " + std::to_string(c.b) + " " +
                 std::to_string(c.c));
    // "user" calls neither policy setter, so the scheduler keeps its initial dispatch. For "rm"
    // the periods 30, 10 and 20 ms must give the order b, c, a even when all three tasks were
    // given priority 2, which shows that the periods alone decide. The third task is called t_c
    // because c is already the row.
    ZEMLO_ISOLATED({
      zt::capture_reports(false);
      task_info_t* a = periodic("a", 1, 30);
      task_info_t* b = periodic("b", 1, 10);
      task_info_t* t_c = periodic("c", 1, 20);
      if (c.a) a->set_priority(c.a);
      if (c.b) b->set_priority(c.b);
      if (c.c) t_c->set_priority(c.c);
      scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({a, b, t_c}), "s"));
      if (std::string(c.policy) == "rm") s->set_rate_monotonic();
      if (std::string(c.policy) == "edf") s->set_earliest_deadline_first();
      const std::string out = zt::capture_stdout([] { sc_start(SC_ZERO_TIME); });
      EXPECT_EQ(out, c.out);
      EXPECT_EQ(zt::texts(SC_WARNING), c.warnings);
      EXPECT_TRUE(zt::texts(SC_ERROR).empty());
      if (std::string(c.policy) == "rm") EXPECT_EQ(s->get_tasks_by_priority(), (tasks_by_priority_t{b, t_c, a}));
    });
  }
}

// The two equal priorities would be reported if the user's priorities dispatched. Under
// CYCLE_EXECUTIVE, chosen here in the constructor, nothing may be printed and no report of any
// severity may appear.
TEST(Priorities, CycleExecutiveChecksNothing) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    task_info_t* a = periodic("a", 1, 30);
    task_info_t* b = periodic("b", 1, 10);
    a->set_priority(5);
    b->set_priority(5);
    zt::on_pe(new scheduler(zt::taskset_of({a, b}), "s", ms(10), false, PREEMPTIVE, CYCLE_EXECUTIVE));
    const std::string out = zt::capture_stdout([] { sc_start(SC_ZERO_TIME); });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(zt::reports().empty());
  });
}

TEST(StaticSchedule, PreparationAndErrors) {
  // The same schedule can be given by task names, by pointers, or both ways. A row holds both
  // inputs, the merged schedule the scheduler ends up with, and the errors raised on the way.
  struct schedule_case {
    std::vector<std::string> by_names;
    // The loop below maps "t1" to the first task and any other text to the second, so an unknown
    // name can be tried only through by_names.
    std::vector<std::string> by_ptrs;  // task names turned into pointers
    std::vector<std::string> prepared;
    std::vector<std::string> errors;
  };
  const std::string p = "Scheduler s";
  // When both forms are given, the result is the pointer schedule followed by the name schedule.
  // So "t1" by name with "t1", "t2" by pointer gives t1, t2, t1, and two equal schedules give the
  // cycle twice. Disagreement is reported but does not stop the merge. The position in the
  // mismatch message counts from 0, so "1-th" is the second entry. An unknown name such as t9 is
  // dropped, and the rest keeps its order. With no schedule at all there is a single error and no
  // extra one per unscheduled task.
  const std::vector<schedule_case> cases = {
      {{"t1", "t2", "t1"}, {}, {"t1", "t2", "t1"}, {}},
      {{}, {"t2", "t1"}, {"t2", "t1"}, {}},
      {{"t1", "t2"}, {"t1", "t2"}, {"t1", "t2", "t1", "t2"}, {}},
      {{}, {}, {}, {p + " : No static schedule was provided."}},
      {{"t1"},
       {"t1", "t2"},
       {"t1", "t2", "t1"},
       {p + " : Non coherent schedules were provided both, by task names, and by pointers to task information "
            "handlers.\nSizes of schedulings are different. Size of schedule by names (1), Size of schedule by task "
            "handlers(2).",
        }},
      {{"t1", "t2"},
       {"t1", "t1"},
       {"t1", "t1", "t1", "t2"},
       {p + " : static schedules by task names and by pointers to task information handlers were provided, but they "
            "are not coherent.\nDetected discrepance at the 1-th task of the schedule:\nstatic_schedule_by_task_names "
            "->t2\nstatic_schedule_by_task_info_pointers ->t1"}},
      {{"t1", "t9", "t2"},
       {},
       {"t1", "t2"},
       {p + " : Task t9 does not belong to the task set assigned to the scheduler.\n"}},
      {{"t1"},
       {},
       {"t1"},
       {p + " : Task t2 is present in the task set assigned to the scheduler, but not in the static schedule. "
            "Therefore this task will be never executed."}},
  };
  for (const auto& c : cases) {
    // Both setters run before sc_start because the merge and its checks belong to elaboration. The
    // prepared schedule is compared in the failing rows too, so an error must still leave a
    // defined result behind.
    ZEMLO_ISOLATED({
      zt::capture_reports(false);
      task_info_t* t1 = zt::make_task("t1", [] { consume(ms(1)); });
      task_info_t* t2 = zt::make_task("t2", [] { consume(ms(1)); });
      scheduler* s =
          zt::on_pe(new scheduler(zt::taskset_of({t1, t2}), "s", ms(10), false, NON_PREEMPTIVE, STATIC_SCHEDULING));
      s->set_static_schedule(c.by_names);
      static_schedule_by_task_info_pointers_t ptrs;
      for (const auto& n : c.by_ptrs) ptrs.push_back(n == "t1" ? t1 : t2);
      s->set_static_schedule_by_task_ptrs(ptrs);
      sc_start(SC_ZERO_TIME);
      std::vector<std::string> prepared;
      for (task_info_t* t : s->get_static_schedule()) prepared.push_back(t->name());
      EXPECT_EQ(prepared, c.prepared);
      EXPECT_EQ(zt::texts(SC_ERROR), c.errors);
    });
  }
}

TEST(SufficientTime, RaisesTheGlobalLimit) {
  // A row gives the policy, the factor, the limit in force before the request, and the limit
  // expected after elaboration.
  struct limit_case {
    scheduler_policy_t policy;
    unsigned factor;
    // A preset of 1 ns lies below every computed time, so the computed value shows through. The 50
    // ms preset lies above 3 x 6 = 18 ms and has to survive.
    sc_time preset;
    sc_time expected;
  };
  // The length that gets multiplied depends on the policy. STATIC_PRIORITIES uses the hyperperiod,
  // and periods of 2 and 3 ms meet every 6 ms. CYCLE_EXECUTIVE ignores the periods and adds each
  // WCET once, 0.5 + 1 = 1.5 ms, so a factor of 2 gives 3 ms. STATIC_SCHEDULING adds the WCETs
  // along the schedule, counting a task as often as it is listed.
  const std::vector<limit_case> cases = {
      {STATIC_PRIORITIES, 3, zt::ns(1), ms(18)},      // hyperperiod 6 ms
      {STATIC_PRIORITIES, 3, ms(50), ms(50)},         // never lowered
      {CYCLE_EXECUTIVE, 2, zt::ns(1), ms(2 * (0.5 + 1))},
      {STATIC_SCHEDULING, 1, zt::ns(1), ms(0.5 + 1 + 0.5)},  // one cycle of a, b, a
  };
  for (const auto& c : cases) {
    // The static schedule is set in all rows, whatever the policy. In the CYCLE_EXECUTIVE row it
    // must have no effect: counting the second a would give 2 x 2 = 4 ms and not 3 ms. The preset
    // has to be in place before sc_start for the comparison with the computed time to mean
    // anything.
    ZEMLO_ISOLATED({
      zt::capture_reports(false);
      task_info_t* a = periodic("a", 0.5, 2);
      task_info_t* b = periodic("b", 1, 3);
      scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({a, b}), "s", ms(10), false, PREEMPTIVE, c.policy));
      s->set_static_schedule({"a", "b", "a"});
      set_global_simulation_time_limit(c.preset);
      s->set_sufficient_global_simulation_time(c.factor);
      zt::capture_stdout([] { sc_start(SC_ZERO_TIME); });
      EXPECT_EQ(get_global_simulation_time_limit(), c.expected);
    });
  }
}

// Periodic tasks keep producing events, so sc_start() without a duration returns only because the
// limit stops the kernel, at 3 x 6 ms = 18 ms. SC_STOPPED tells this apart from a run that merely
// paused.
TEST(SufficientTime, SimulationStopsThereByItself) {
  ZEMLO_ISOLATED({
    task_info_t* a = periodic("a", 0.5, 2);
    task_info_t* b = periodic("b", 1, 3);
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({a, b}), "s"));
    s->set_rate_monotonic();
    s->set_sufficient_global_simulation_time(3);
    sc_start();
    EXPECT_EQ(sc_time_stamp(), ms(18));
    EXPECT_EQ(sc_get_status(), SC_STOPPED);
  });
}

// Three requests fail for different reasons: a factor of 0 is refused at the call, a factor of 2
// finds an aperiodic task and so has no length to multiply, and the last one comes too late. The
// limit must read 1 ns afterwards, so none of them raised it.
TEST(SufficientTime, RefusedRequests) {
  // The scheduler pointer is static because the member functions of a local struct cannot use
  // automatic variables of the enclosing function.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    task_info_t* a = new task_info_t("a", zt::periodic_body, SYSTEM_TASK);  // aperiodic
    static scheduler* s;
    s = zt::on_pe(new scheduler(zt::taskset_of({a}), "s"));
    s->set_sufficient_global_simulation_time(0);
    s->set_sufficient_global_simulation_time(2);
    struct late : sc_module {
      explicit late(sc_module_name n) : sc_module(n) {}
      // This callback runs within sc_start, when the time for such requests is already over. Its
      // error therefore comes second in the list, after the one for factor 0.
      void end_of_elaboration() override { s->set_sufficient_global_simulation_time(1); }
    };
    new late("late");
    sc_start(SC_ZERO_TIME);
    EXPECT_EQ(zt::texts(SC_ERROR),
              (std::vector<std::string>{
                  "Scheduler s: set_sufficient_global_simulation_time(0) invalid. The multiplication factor has to be "
                  "1 (default), or bigger.",
                  "Scheduler s: set_sufficient_global_simulation_time(n) has to be called at elaboration time (before "
                  "the sc_start)."}));
    EXPECT_TRUE(zt::has_report(SC_WARNING, "ZemLO/scheduler",
                               "Scheduler s: set_sufficient_global_simulation_time() will not take effect because the "
                               "scheduler is neither static, nor it has assigned a periodic task set"));
    EXPECT_EQ(get_global_simulation_time_limit(), zt::ns(1));
  });
}

// Neither scheduler is mapped, so each must receive a processing element of its own. The names
// have to differ because PEref_by_name is keyed by them. The ASSERT lines stop the case before a
// null pointer would be dereferenced, and rfind with position 0 tests for a leading "PE_".
TEST(DefaultProcessingElement, CreatedWithWarningAndDistinctNames) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    scheduler* s1 = new scheduler(new taskset_by_name_t(), "s1");
    scheduler* s2 = new scheduler(new taskset_by_name_t(), "s2");
    sc_start(SC_ZERO_TIME);
    ASSERT_NE(s1->get_PE(), nullptr);
    ASSERT_NE(s2->get_PE(), nullptr);
    EXPECT_STRNE(s1->get_PE()->name(), s2->get_PE()->name());
    EXPECT_EQ(std::string(s1->get_PE()->basename()).rfind("PE_", 0), 0u);
    EXPECT_TRUE(zt::has_report(SC_WARNING, "ZemLO/scheduler",
                               "Scheduler s1 was not assigned to a PE. The scheduler was automatically mapped to an "
                               "automatically created processing element " +
                                   std::string(s1->get_PE()->name()) + ", created without network interface."));
    EXPECT_EQ(s1->get_PE()->get_clock_period_ns(), 20u);
    EXPECT_EQ(PEref_by_name.at(s1->get_PE()->name()), s1->get_PE());
  });
}

// The names before the renaming stay, deprecated, for the models written
// with them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST(DeprecatedNames, OldNamesStillWork) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    processing_element* pe = new processing_element("pe");
    pe->setIntraComP2Pdelay_per_bit(zt::ns(0.5));
    pe->setIntraComMaxP2Pdelay_per_bit(zt::ns(2));
    EXPECT_EQ(pe->intra_pe_transfer_delay(4), zt::ns(2));
    EXPECT_EQ(pe->intra_pe_max_transfer_delay(4), zt::ns(8));
    EXPECT_EQ(pe->getIntraComP2Pdelay(4), zt::ns(2));
    EXPECT_EQ(pe->getIntraComMaxP2Pdelay(4), zt::ns(8));
    scheduler* s = new scheduler(new taskset_by_name_t(), "s");
    s->set_cooperative();
    s->set_Round_Robin();
    EXPECT_EQ(s->get_dispatch_policy_name(), "round_robin");
    EXPECT_EQ(s->get_policy(), CYCLE_EXECUTIVE);
    EXPECT_TRUE(s->time_slicing_enabled());
    EXPECT_TRUE(s->is_preemptive());
    EXPECT_TRUE(zt::reports().empty());
  });
}
#pragma GCC diagnostic pop

TEST(ProcessingElement, DefaultsDelaysAndPhaseChecks) {
  // A new element has zero transfer delay until a delay per bit is set, after which the delay is
  // bits times that value: 64 x 1 ns = 64 ns, 3 x 0.5 ns = 1.5 ns. The pointer is static so that
  // the task body, a lambda without captures, can reach it.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    static processing_element* pe;
    pe = new processing_element("pe");
    EXPECT_EQ(pe->get_clock_period_ns(), 20u);
    EXPECT_EQ(pe->get_CPI(), 1u);
    EXPECT_EQ(pe->intra_pe_transfer_delay(64), SC_ZERO_TIME);
    EXPECT_EQ(PEref_by_name.at("pe"), pe);
    pe->set_intra_pe_max_transfer_delay_per_bit(zt::ns(1));
    pe->set_intra_pe_transfer_delay_per_bit(zt::ns(0.5));
    EXPECT_EQ(pe->intra_pe_max_transfer_delay(64), zt::ns(64));
    EXPECT_EQ(pe->intra_pe_max_transfer_delay(0), SC_ZERO_TIME);
    EXPECT_EQ(pe->intra_pe_transfer_delay(3), zt::ns(1.5));
    task_info_t* t = zt::make_task("t", [] {
      // The body runs after simulation start, so both setters report an error, in call order, and
      // still store the new value.
      pe->set_CPI(4);
      pe->set_clock_period_ns(7);
    });
    new scheduler(zt::taskset_of({t}), "s");
    sc_start(ms(1));
    EXPECT_EQ(zt::texts(SC_ERROR),
              (std::vector<std::string>{"set_CPI, called for PE pe, has to be called before simulation start.",
                                        "set_clock_period_ns, called for PE pe, has to be called before simulation "
                                        "start."}));
    EXPECT_EQ(pe->get_CPI(), 4u);  // applied all the same
    EXPECT_EQ(pe->get_clock_period_ns(), 7u);
  });
}

TEST(InstructionCounts, WcetDerivedFromTheProcessingElement) {
  // The WCET is instructions x CPI x clock period: 1000 x 2 x 5 ns = 10000 ns. A WCET given
  // directly wins over the count, so "both" stays at 3 us. The scheduler "d" is left unmapped, and
  // its task uses the defaults of the automatically created element: 50 x 1 x 20 ns = 1 us. The
  // derivation must therefore come after that element exists.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    task_info_t* only_wcei = new task_info_t("only_wcei", zt::periodic_body, SYSTEM_TASK);
    only_wcei->set_WCEI(1000);
    task_info_t* both = new task_info_t("both", zt::periodic_body, SYSTEM_TASK);
    both->set_WCET(zt::us(3));
    both->set_WCEI(1000);
    task_info_t* neither = new task_info_t("neither", zt::periodic_body, SYSTEM_TASK);
    task_info_t* on_default = new task_info_t("on_default", zt::periodic_body, SYSTEM_TASK);
    on_default->set_WCEI(50);
    processing_element* pe = new processing_element("pe");
    pe->set_CPI(2);
    pe->set_clock_period_ns(5);
    scheduler* s = new scheduler(zt::taskset_of({only_wcei, both, neither}), "s");
    s->map_to(pe);
    new scheduler(zt::taskset_of({on_default}), "d");
    sc_start(SC_ZERO_TIME);
    EXPECT_EQ(only_wcei->get_WCET(), zt::ns(10000));
    EXPECT_EQ(both->get_WCET(), zt::us(3));
    EXPECT_EQ(neither->get_WCET(), SC_ZERO_TIME);
    EXPECT_EQ(on_default->get_WCET(), zt::us(1));
  });
}

TEST(InstructionCounts, TaskWithoutSchedulerIsReported) {
  // CPI and clock period are reached through the scheduler's processing element. Without a
  // scheduler there is nothing to derive from, so the WCET stays zero and the error names the
  // task.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    task_info_t* lone = new task_info_t("lone", zt::periodic_body, SYSTEM_TASK);
    lone->set_WCEI(10);
    sc_start(SC_ZERO_TIME);
    EXPECT_EQ(zt::texts(SC_ERROR),
              std::vector<std::string>{"Task lone has a worst-case instruction count but no scheduler at the end of "
                                       "elaboration, so its WCET cannot be derived."});
    EXPECT_EQ(lone->get_WCET(), SC_ZERO_TIME);
  });
}

// A factor that would take the limit past what the kernel's time can hold
// gives the longest representable time.
TEST(SufficientTime, HugeFactorIsHeldAtTheLongestTime) {
  // Under static scheduling the 20 ms WCET is what gets multiplied, not the 40 ms period. The
  // factor itself fits in an unsigned, so only the product overflows. At picosecond resolution
  // 2e19 would wrap in 64 bits to about 1.6e18, a limit of some 1.6e6 s that looks plausible,
  // which is why the exact maximum is checked.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    task_info_t* a = periodic("a", 20, 40);  // 20 ms x 1e9 = 2e7 s, past ~1.8e7 s
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({a}), "s", ms(10), false, NON_PREEMPTIVE, STATIC_SCHEDULING));
    s->set_static_schedule({"a"});
    s->set_sufficient_global_simulation_time(1000000000u);
    sc_start(SC_ZERO_TIME);
    EXPECT_EQ(get_global_simulation_time_limit(), sc_max_time());
  });
}

// A hyperperiod the kernel's time cannot hold leaves nothing to multiply: the
// limit is held at the longest time, with a warning instead of an error.
TEST(SufficientTime, HyperperiodBeyondTheKernelTimeIsHeldAtTheLongestTime) {
  // The periods are distinct primes, so their least common multiple is their product. Five of them
  // already exceed 1e15 us, while the kernel's time ends near 1.8e13 us, so the overflow happens
  // inside the hyperperiod calculation, before the factor of 1 matters.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    auto* set = new taskset_by_name_t();
    for (int p : {1009, 1013, 1019, 1021, 1031, 1033, 1039, 1049, 1051, 1061, 1063, 1069, 1087, 1091}) {
      // The WCET is zero because only the periods count here. The map key is taken from the task
      // itself, so the key and the task name agree.
      task_info_t* t = zt::periodic_task(("t" + std::to_string(p)).c_str(), SC_ZERO_TIME, zt::us(p));
      (*set)[t->name()] = t;
    }
    scheduler* s = zt::on_pe(new scheduler(set, "s"));
    s->set_rate_monotonic();
    s->set_sufficient_global_simulation_time(1);
    zt::capture_stdout([] { sc_start(SC_ZERO_TIME); });
    EXPECT_EQ(get_global_simulation_time_limit(), sc_max_time());
    EXPECT_TRUE(zt::texts(SC_ERROR).empty());
    bool warned = false;
    for (const auto& w : zt::texts(SC_WARNING)) warned |= w.find("does not fit") != std::string::npos;
    EXPECT_TRUE(warned);
  });
}
