// The inline 8-bit coverage counters of an instrumented module: the fuzz
// target itself (with the front end linked in statically), and libzemlo,
// into which the fuzz build compiles coverage_counters.cpp too.
#ifndef ZEMLO_FUZZ_COVERAGE_COUNTERS_H
#define ZEMLO_FUZZ_COVERAGE_COUNTERS_H

#include <cstddef>
#include <cstdint>

struct coverage_counter_range {
  uint8_t* begin;
  std::size_t size;
};

coverage_counter_range program_coverage_counters();
coverage_counter_range zemlo_library_coverage_counters();

#endif
