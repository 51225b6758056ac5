// Core vocabulary: unit factors, integer functions, phase checks, the global
// time limit, functional validation, registries and the banner.
#include "harness.h"

using namespace sc_core;
using namespace zemlo;
using zt::ms;

namespace {
// Each conversion function has its own error text because the accepted letters differ: 'B' is a
// unit only for throughput, 'm' or 'n' only for the decimal prefixes.
const char* kRateError =
    "Unknown unit. Supported units for throughput are 'b' (bps), 'B' (Bytes/s), 'K' or 'k' (Kbps), 'M' (Mbps), "
    "'G' (Gbps) and 'T' (Tbps).";
// The escaped backslash puts the two characters \0 into the message; a real null character would
// end the C string there.
const char* kIsuError =
    "Unknown unit.\nSupported units are '\\0' or '-' for units, 'K' or 'k' (Kilo), 'M' (Mega), 'G' (Giga), "
    "'T' (Tera), 'm' (mili), 'u' (micro), 'n' (nano), 'p' (pico), and 'f' (femto).";
}  // namespace

// A factor multiplies a figure in bits per second to express it in the unit of the letter: 8 bps
// times 0.125 is 1 byte per second, and 2e6 bps times 1e-6 is 2 Mbps.
TEST(UnitFactors, DataRateLetters) {
  const std::vector<std::pair<char, double>> cases = {{'b', 1},    {'B', 0.125}, {'K', 1e-3}, {'k', 1e-3},
                                                      {'M', 1e-6}, {'G', 1e-9},  {'T', 1e-12}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(conv_data_rate_factor(c.first), c.second) << c.first;
}

// The factors lead from plain units to the prefixed one, so small prefixes have large factors: 2
// units times 1e3 are 2000 'm'. Case matters for 'M' and 'm', but not for 'K' and 'k'. The null
// character and '-' both mean no prefix.
TEST(UnitFactors, DecimalPrefixLetters) {
  const std::vector<std::pair<char, double>> cases = {{'\0', 1}, {'-', 1},   {'K', 1e-3}, {'k', 1e-3},
                                                      {'M', 1e-6}, {'G', 1e-9}, {'T', 1e-12}, {'m', 1e3},
                                                      {'u', 1e6},  {'n', 1e9},  {'p', 1e12},  {'f', 1e15}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(conv_isu_factor(c.first), c.second) << c.first;
}

// An unknown letter yields the factor 0 along with the error, and the call returns, so a caller
// that multiplies by it gets zero.
TEST(UnitFactors, UnknownLettersReportTheirOwnErrors) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    EXPECT_DOUBLE_EQ(conv_data_rate_factor('x'), 0.0);
    EXPECT_DOUBLE_EQ(conv_isu_factor('x'), 0.0);
    ASSERT_EQ(zt::reports().size(), 2u);
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/simulation", kRateError));
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/simulation", kIsuError));
  });
}

TEST(IntegerFunctions, GcdAndLcm) {
  EXPECT_EQ(gcd2<unsigned long long>(0, 5), 5u);
  EXPECT_EQ(gcd2<unsigned long long>(12, 18), 6u);
  EXPECT_EQ(lcm2<unsigned long long>(4, 6), 12u);
  // A zero operand gives zero and no division by zero, as the divisor gcd2(0, 6) is 6.
  EXPECT_EQ(lcm2<unsigned long long>(0, 6), 0u);
  std::vector<unsigned long long> v = {4, 6, 10};
  // Taken pairwise, 4 and 6 give 12, then 12 and 10 give 12 / 2 * 10 = 60.
  EXPECT_EQ(lcm(v), 60u);
  // The division comes first, so a result near the top of the range survives.
  const unsigned long long big = 1ull << 62;
  // The greatest common divisor is 2^61, so 2^62 / 2^61 * 2^61 stays at 2^62. Multiplying first
  // would need 2^123 and wrap around in 64 bits.
  EXPECT_EQ(lcm2<unsigned long long>(big, big / 2), big);
}

// A single period is returned as it is, with a warning. An empty list is an error, and only the
// report is checked, not the value returned.
TEST(IntegerFunctions, LcmOfOneOrNoPeriods) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    std::vector<unsigned long long> one = {7};
    EXPECT_EQ(lcm(one), 7u);
    EXPECT_TRUE(zt::has_report(SC_WARNING, "ZemLO/simulation",
                               "Trying to obtain the least common multiple of a list of only one period. Such an "
                               "unique value will be returned"));
    std::vector<unsigned long long> none;
    lcm(none);
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/simulation",
                               "Trying to obtain the least common multiple of an empty list of periods."));
  });
}

// A module whose thread calls the given checks once the simulation runs.
struct probe : sc_module {
  // Held as a member because the spawned process calls it after the constructor has returned.
  std::function<void()> fn;
  probe(sc_module_name n, std::function<void()> f) : sc_module(n), fn(std::move(f)) {
    // The process captures this, so the probe must stay alive while the simulation runs; the tests
    // create it with new. It calls fn once and then ends.
    sc_spawn([this] { fn(); }, "run");
  }
};

// Each check is made in both phases, and reports only in the wrong one. The calls before sc_start
// give one error and those in the probe's thread another, hence two in all.
TEST(PhaseChecks, ElaborationVersusRunning) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    check_call_before_sim_start("early_call");
    EXPECT_TRUE(zt::reports().empty());
    check_call_after_sim_start("late_call");
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/simulation", "late_call has to be called after simulation start."));
    new probe("p", [] {
      check_call_before_sim_start("early_call");
      check_call_after_sim_start("late_call2");
    });
    sc_start(ms(1));
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/simulation", "early_call has to be called before simulation start."));
    EXPECT_EQ(zt::texts(SC_ERROR).size(), 2u);  // nothing for late_call2
  });
}

// The limit starts at 1 ns and can be changed until the simulation starts. The refused call leaves
// the earlier value in force: 1 s, not 5 ms.
TEST(GlobalTimeLimit, SetDuringElaborationRefusedWhileRunning) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    EXPECT_EQ(get_global_simulation_time_limit(), zt::ns(1));
    set_global_simulation_time_limit(sc_time(1, SC_SEC));
    EXPECT_EQ(get_global_simulation_time_limit(), sc_time(1, SC_SEC));
    new probe("p", [] { set_global_simulation_time_limit(ms(5)); });
    sc_start(ms(1));
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/simulation", "Global simulation time has to be settled before the simulation start."));
    EXPECT_EQ(get_global_simulation_time_limit(), sc_time(1, SC_SEC));
  });
}

// A model silences one subsystem by its message type and counts the others,
// with the kernel's own report handler.
TEST(ReportTypes, OneSubsystemSilencedByItsType) {
  // The scheduler type is silenced before any scheduler exists, and the whole model is built and
  // started inside the capture, so that all its messages would show up in out.
  ZEMLO_ISOLATED({
    sc_report_handler::set_actions(report_id::scheduler, SC_DO_NOTHING);
    const std::string out = zt::capture_stdout([] {
      task_info_t* t = zt::make_task("t", [] {});
      t->set_Period(ms(10));
      // The period has to be set before this line, as the expected warning compares the 20 ms with
      // the 10 ms already stored.
      t->set_Deadline(ms(20));  // a task warning
      t->set_priority(1);
      (new scheduler("s"))->allocate(zt::taskset_of({t}));  // no PE: a scheduler warning
      ZEMLO_WARNING("the model's own warning");
      // Starts the simulation without letting simulated time pass.
      sc_start(SC_ZERO_TIME);
    });
    EXPECT_NE(out.find("Warning: ZemLO/task: Stablishing a Deadline=20 ms greater than the Period=10 ms"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Warning: ZemLO/model: the model's own warning"), std::string::npos) << out;
    EXPECT_EQ(out.find("was not assigned to a PE"), std::string::npos) << out;
    EXPECT_EQ(out.find("ZemLO/scheduler"), std::string::npos) << out;
    // Silenced, yet made and counted under its type.
    EXPECT_GE(sc_report_handler::get_count(report_id::scheduler), 1);
    EXPECT_EQ(sc_report_handler::get_count(report_id::task), 1);
    EXPECT_EQ(sc_report_handler::get_count(report_id::model), 1);
  });
}

// The failure is only recorded when set; the error comes when the simulation ends.
TEST(FunctionalValidation, FailureReportedAtEndOfSimulation) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    enable_functional_validation();
    ASSERT_NE(functionality_monitor, nullptr);
    EXPECT_STREQ(functionality_monitor->name(), "FUNCTIONAL_VALIDATION");
    new probe("p", [] {
      set_functional_failure();
      // Needed because SystemC runs its end-of-simulation callbacks on sc_stop, not when sc_start
      // merely runs out of events.
      sc_stop();
    });
    sc_start();
    EXPECT_TRUE(functionality_monitor->failed());
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/simulation", "Validation of FUNCTIONAL_VALIDATION failed."));
  });
}

TEST(FunctionalValidation, SilentWithoutFailureOrMonitor) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    enable_functional_validation();
    new probe("p", [] { sc_stop(); });
    sc_start();
    EXPECT_TRUE(functionality_monitor->validated());
    EXPECT_TRUE(zt::texts(SC_ERROR).empty());
  });
  // This block never enables validation, so the failure has no monitor to record it.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    new probe("p", [] {
      set_functional_failure();  // no monitor: ignored
      sc_stop();
    });
    sc_start();
    EXPECT_TRUE(zt::texts(SC_ERROR).empty());
  });
}

// Validators created without a name are numbered from 0 in order of creation. A given name is kept
// in validation_t, and OK holds until something fails.
TEST(FunctionalValidation, ValidatorNames) {
  ZEMLO_ISOLATED({
    validator_t a;
    validator_t b;
    EXPECT_STREQ(a.name(), "global_validator_0");
    EXPECT_STREQ(b.name(), "global_validator_1");
    validator_t c("checksum");
    EXPECT_EQ(c.validation_t, "checksum");
    EXPECT_TRUE(c.OK);
  });
}

// Only the system task enters task_info_by_name. The lookup in the set uses a string with the same
// characters at another address, so keys must match by content, not by pointer.
TEST(Registries, TasksByNameAndByContent) {
  ZEMLO_ISOLATED({
    task_info_t* sys = new task_info_t("sys", zt::periodic_body, SYSTEM_TASK);
    task_info_t* env = new task_info_t("env", zt::periodic_body, ENV_TASK);
    EXPECT_EQ(task_info_by_name.at("sys"), sys);
    EXPECT_EQ(task_info_by_name.count("env"), 0u);
    taskset_by_name_t set;
    set[sys->name()] = sys;
    std::string other_copy = "sys";
    EXPECT_EQ(set.find(other_copy.c_str())->second, sys);
    // An environment task keeps default values.
    EXPECT_EQ(env->get_priority(), 0u);
    EXPECT_EQ(sys->get_priority(), 255u);
  });
}

TEST(VersionBanner, Layout) {
  const std::string out = zt::capture_stdout([] { zemlo_version::print(); });
  std::vector<std::string> lines;
  std::stringstream ss(out);
  for (std::string l; std::getline(ss, l);) lines.push_back(l);
  ASSERT_GE(lines.size(), 5u);
  const std::string stars = " " + std::string(77, '*') + " ";
  EXPECT_EQ(lines.front(), stars);
  EXPECT_EQ(lines[1], std::string(" ZemLO Library : ") + ZEMLO_PROJECT_VERSION);  // 3.2.3, with its dots
  EXPECT_EQ(lines[2], " ");
  EXPECT_EQ(lines.back(), stars);
  const std::string& date = lines[lines.size() - 2];
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(date.rfind(" Compilation date: ", 0), 0u) << date;
  EXPECT_NE(date.find(" at "), std::string::npos);
  // Covers the lines between the header and the date, and runs zero times for a banner of five
  // lines. Adding 2 to i avoids subtracting from an unsigned size.
  for (size_t i = 3; i + 2 < lines.size(); ++i) EXPECT_EQ(lines[i][0], ' ') << lines[i];
}
