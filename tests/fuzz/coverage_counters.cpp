// The range of one module's inline 8-bit coverage counters, the section the
// linker bounds with __start_/__stop_ symbols; hidden, so each module (the
// program, libzemlo.so) sees its own. Compiled without coverage
// instrumentation: in an instrumented unit the compiler declares the same
// symbols on its own terms, and a second declaration would disconnect its
// counters from libFuzzer. COVERAGE_COUNTERS_FUNCTION names the function of
// the module it is compiled into.
#include "coverage_counters.h"

extern "C" uint8_t __start___sancov_cntrs[] __attribute__((weak, visibility("hidden")));
extern "C" uint8_t __stop___sancov_cntrs[] __attribute__((weak, visibility("hidden")));

coverage_counter_range COVERAGE_COUNTERS_FUNCTION() {
  return {__start___sancov_cntrs, static_cast<std::size_t>(__stop___sancov_cntrs - __start___sancov_cntrs)};
}
