// Static properties of task sets.
#include "harness.h"

using namespace sc_core;
using namespace zemlo;
using zt::ms;

// Builds small task sets, maps from task name to task, and checks the figures computed from them
// before any simulation: periodicity, hyperperiod, utilization and density. The hyperperiod is the
// least common multiple of the periods in whole nanoseconds, so 10, 15 and 4 ms give 60 ms. Sets
// that have no proper answer must produce a report, and the tests check the fallback value where
// one matters. One test asks from inside a running task body, where the question itself is
// reported.
TEST(TaskSet, Hyperperiods) {
  struct hp_case {
    std::vector<sc_time> periods;
    sc_time expected;
  };
  const std::vector<hp_case> cases = {
      {{ms(10), ms(15), ms(4)}, ms(60)},
      {{zt::ns(1.5), zt::ns(2)}, zt::ns(2)},  // 1.5 ns is taken as 1 ns
      {{zt::ns(13), zt::ns(2)}, zt::ns(26)},  // exact whole nanoseconds
      {{zt::us(300), zt::us(700)}, ms(2.1)},
  };
  for (const auto& c : cases) {
    ZEMLO_ISOLATED({
      taskset_by_name_t set;
      std::vector<std::string> names;
      for (size_t i = 0; i < c.periods.size(); ++i) {
        names.push_back("t" + std::to_string(i));
        task_info_t* t = zt::periodic_task(names.back().c_str(), SC_ZERO_TIME, c.periods[i]);
        set[t->name()] = t;
      }
      EXPECT_TRUE(is_periodic(set));
      EXPECT_EQ(get_hyperperiod(set), c.expected);
    });
  }
}

// An empty set counts as periodic, since no member lacks a period, yet it has no least common
// multiple and reports an error. With one member the result is that member's own period.
TEST(TaskSet, SinglePeriodAndEmptySet) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    taskset_by_name_t set;
    EXPECT_TRUE(is_periodic(set));
    get_hyperperiod(set);
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/simulation",
                               "Trying to obtain the least common multiple of an empty list of periods."));
    task_info_t* t = zt::periodic_task("only", SC_ZERO_TIME, zt::us(7));
    set[t->name()] = t;
    EXPECT_EQ(get_hyperperiod(set), zt::us(7));
    EXPECT_TRUE(zt::texts(SC_WARNING).empty()) << "a single task is no fault";
  });
}

// 14 prime periods between 1009 and 1091 us: their product, about 1.85e48 ps,
// is far beyond the kernel's 2^64 ps.
namespace {
std::vector<double> prime_periods_us() {
  return {1009, 1013, 1019, 1021, 1031, 1033, 1039, 1049, 1051, 1061, 1063, 1069, 1087, 1091};
}
}  // namespace

// Distinct primes share no factor, so the multiple cannot be smaller than the full product. The
// overflow must show as sc_max_time with exactly one error, because a wrapped value could pass for
// a real hyperperiod.
TEST(TaskSet, HyperperiodBeyondTheKernelTimeIsAnError) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    taskset_by_name_t set;
    for (double p : prime_periods_us()) {
      task_info_t* t = zt::periodic_task(("t" + std::to_string(static_cast<int>(p))).c_str(), SC_ZERO_TIME, zt::us(p));
      set[t->name()] = t;
    }
    EXPECT_EQ(get_hyperperiod(set), sc_max_time());
    const auto errors = zt::texts(SC_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("does not fit"), std::string::npos) << errors[0];
  });
}

// Utilization is 2/10 + 3/15 = 0.4. For density, a has no deadline of its own and uses its period,
// 2/10, while b uses its 6 ms deadline, 3/6. Adding c, which has no period, reports an error and
// contributes 0, so the sum stays at 0.4.
TEST(TaskSet, UtilizationDensityAndAperiodicMembers) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    taskset_by_name_t set;
    task_info_t* a = zt::periodic_task("a", ms(2), ms(10));
    task_info_t* b = zt::periodic_task("b", ms(3), ms(15));
    b->set_Deadline(ms(6));
    set[a->name()] = a;
    set[b->name()] = b;
    EXPECT_DOUBLE_EQ(utilization(set), 0.4);
    EXPECT_DOUBLE_EQ(density(set), 0.2 + 0.5);
    EXPECT_TRUE(zt::reports().empty());

    task_info_t* c = new task_info_t("c", zt::periodic_body, SYSTEM_TASK);
    set[c->name()] = c;
    EXPECT_FALSE(is_periodic(set));
    EXPECT_DOUBLE_EQ(utilization(set), 0.4);
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/task",
                               "No period has been settled for task c. Therefore, utilization cannot be statically "
                               "calculated."));
    get_hyperperiod(set);
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/task",
                               "Task set is not periodic. Therefore, it is not possible to calculate an hyperperiod "
                               "for it. Check that get_hyperperiod function is called after having settled all "
                               "periods of the task set."));
  });
}

TEST(TaskSet, IsPeriodicRefusedWhileRunning) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    static taskset_by_name_t* set;
    task_info_t* t = zt::make_task("t", [] {
      // The answer is false because t has no period. set is assigned after this lambda is written
      // but before sc_start runs it, so the pointer is valid here.
      EXPECT_FALSE(is_periodic(*set));  // still answered
      consume(ms(1));
    });
    set = zt::taskset_of({t});
    zt::on_pe(new scheduler(set, "s"));
    sc_start(ms(2));
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/task",
                               "is_period(taskset) function must be invoked before the beginning of the simulation"));
  });
}
