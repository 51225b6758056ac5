// Test harness: every model runs in a forked child (the kernel elaborates and
// simulates once per process), reports are captured instead of printed, and
// task bodies can be lambdas.
#ifndef ZEMLO_TEST_HARNESS_H
#define ZEMLO_TEST_HARNESS_H

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "zemlo.h"

namespace zt {

struct report_record {
  sc_core::sc_severity severity;
  std::string type;
  std::string text;
  std::string file = "";  // where the report was made
  int line = 0;
};

// Captures every report. With errors_stop_run, an error is recorded and then
// thrown as the kernel's default actions do, ending sc_start(); otherwise the
// report returns to its caller.
void capture_reports(bool errors_stop_run);
const std::vector<report_record>& reports();
// Reports of one severity, in order.
std::vector<std::string> texts(sc_core::sc_severity severity);
bool has_report(sc_core::sc_severity severity, const std::string& type, const std::string& text);
// Runs sc_start() and returns the text of the error that ended it, or "" when
// it ended without one.
std::string start_until_error(const sc_core::sc_time& t = sc_core::SC_ZERO_TIME);

// Runs body in a forked child and returns its exit status: 0 when the child
// finished without a test failure.
int run_isolated(const std::function<void()>& body);

// Everything fn writes to the standard output.
std::string capture_stdout(const std::function<void()>& fn);

// The contents of a file, "" when it cannot be read.
std::string read_file(const std::string& path);

// A system task whose body is the given function (captures allowed).
zemlo::task_info_t* make_task(const char* name, std::function<void()> body);
// Body "consume the WCET, then wait for the period", for ever.
void periodic_body();

// A system task running periodic_body with the given WCET and period.
zemlo::task_info_t* periodic_task(const char* name, sc_core::sc_time wcet, sc_core::sc_time period);

// The states a task takes over time, each of non-zero duration with its
// start (a state replaced within its instant is left out).
std::vector<std::pair<sc_core::sc_time, char>>* record_states(zemlo::task_info_t* task);
std::string state_letters(const std::vector<std::pair<sc_core::sc_time, char>>& states);

// Maps the scheduler onto a new processing element (no default-PE warning).
zemlo::scheduler* on_pe(zemlo::scheduler* s);

// A physical link as the library prints it in its messages.
std::string printed(const zemlo::phy_link_t& link);

// Task set of the given tasks, owned by the caller (kept for ever by tests).
zemlo::taskset_by_name_t* taskset_of(std::initializer_list<zemlo::task_info_t*> tasks);

inline sc_core::sc_time ms(double v) { return sc_core::sc_time(v, sc_core::SC_MS); }
inline sc_core::sc_time us(double v) { return sc_core::sc_time(v, sc_core::SC_US); }
inline sc_core::sc_time ns(double v) { return sc_core::sc_time(v, sc_core::SC_NS); }

}  // namespace zt

#define ZEMLO_ISOLATED(...)                                                       \
  do {                                                                            \
    const int child_status = zt::run_isolated([&]() __VA_ARGS__);                 \
    EXPECT_EQ(child_status, 0) << "the model's child process failed (see above)"; \
  } while (0)

#endif
