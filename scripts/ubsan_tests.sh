#!/usr/bin/env bash
# Builds the library, zemlo-xml, the examples and every test with
# UndefinedBehaviorSanitizer in build-ubsan (no benchmarks) and runs the whole
# test suite there: any finding aborts the program it occurs in, and so
# fails its test.
set -euo pipefail
cd "$(dirname "$0")/.."
ubsan="-fsanitize=undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# Not optimised and without debug information: the checks are the same, the
# build far shorter; the stack traces still name the functions.
cmake -S . -B build-ubsan -DCMAKE_BUILD_TYPE=UBSan -DCMAKE_CXX_FLAGS_UBSAN=-O0 -DZEMLO_BUILD_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=$ubsan" "-DCMAKE_EXE_LINKER_FLAGS=$ubsan" "-DCMAKE_SHARED_LINKER_FLAGS=$ubsan" > /dev/null
cmake --build build-ubsan -j2
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --test-dir build-ubsan -j2 --output-on-failure
