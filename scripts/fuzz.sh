#!/usr/bin/env bash
# Builds the fuzz target of zemlo-xml (clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) in build-fuzz and runs it for the given
# number of seconds (default 60), seeded with the example descriptions and
# those of tests/fuzz/seeds, which reach library branches that the examples
# leave out.
# Fails on any finding; the input that caused it is left in build-fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
sanitizers="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# Only the library, the front end, the target and the example task library
# are built (no tests, benchmarks or other examples).
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Fuzz "-DCMAKE_CXX_FLAGS_FUZZ=-O1 -gline-tables-only" \
  -DZEMLO_BUILD_FUZZ=ON -DZEMLO_BUILD_TESTS=OFF -DZEMLO_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS=$sanitizers" > /dev/null
cmake --build build-fuzz -j2 --target zemlo_xml_fuzz example_tasks
root=$(pwd)
corpus=$root/build-fuzz/corpus
mkdir -p "$corpus"
cp examples/xml/*.xml tests/fuzz/seeds/*.xml "$corpus"/  # the seeds
cd build-fuzz/examples/xml  # where the seeds find ./libexample_tasks.so
# Leaks are not findings: the front end keeps every model element for the
# whole run by design.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ./zemlo_xml_fuzz -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
  -dict="$root/tests/fuzz/zemlo_xml.dict" \
  -artifact_prefix="$root/build-fuzz/" "$corpus"
