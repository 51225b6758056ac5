// Application code annotated with consume() runs natively against the bypass
// module: the call returns at once and no simulated time passes.
#include <gtest/gtest.h>

#include <chrono>

#include "system_level_bypass/system_level_bypass.h"

int sc_main(int, char*[]) { return 0; }

namespace {
// Functional code as a task body would hold it.
long long checksum(int n) {
  long long sum = 0;
  for (int i = 1; i <= n; ++i) {
    sum += i;
    consume(sc_core::sc_time(1, sc_core::SC_MS));
  }
  return sum;
}
}  // namespace

TEST(Bypass, ConsumeDoesNothing) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(checksum(1000), 500500);
  consume(sc_core::SC_ZERO_TIME);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 1.0);  // 1000 simulated ms, no waiting at all
  EXPECT_EQ(sc_core::sc_time_stamp(), sc_core::SC_ZERO_TIME);
}

#ifdef WITH_LIBRARY
#include "user_task_constructs.h"
// Linked together with the library, the global no-op and zemlo::consume are
// two functions; the call's spelling picks one.
TEST(Bypass, DistinctFromTheLibraryConsume) {
  void (*global_consume)(sc_core::sc_time) = &::consume;
  void (*library_consume)(sc_core::sc_time) = &zemlo::consume;
  EXPECT_NE(reinterpret_cast<void*>(global_consume), reinterpret_cast<void*>(library_consume));
  ::consume(sc_core::sc_time(5, sc_core::SC_MS));  // the no-op: no task needed
  EXPECT_EQ(sc_core::sc_time_stamp(), sc_core::SC_ZERO_TIME);
}
#endif
