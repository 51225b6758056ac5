// The inline 8-bit coverage counters of the fuzz target's own code.
#ifndef ZEMLO_FUZZ_COVERAGE_COUNTERS_H
#define ZEMLO_FUZZ_COVERAGE_COUNTERS_H

#include <cstddef>
#include <cstdint>

uint8_t* coverage_counters();
std::size_t coverage_counters_size();

#endif
