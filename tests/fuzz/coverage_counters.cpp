// The range of this program's inline 8-bit coverage counters, the section
// the linker bounds with __start_/__stop_ symbols. Compiled without coverage
// instrumentation: in an instrumented unit the compiler declares the same
// symbols on its own terms, and a second declaration would disconnect its
// counters from libFuzzer.
#include "coverage_counters.h"

extern "C" uint8_t __start___sancov_cntrs[] __attribute__((weak, visibility("hidden")));
extern "C" uint8_t __stop___sancov_cntrs[] __attribute__((weak, visibility("hidden")));

uint8_t* coverage_counters() { return __start___sancov_cntrs; }

std::size_t coverage_counters_size() {
  return static_cast<std::size_t>(__stop___sancov_cntrs - __start___sancov_cntrs);
}
