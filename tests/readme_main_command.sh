#!/usr/bin/env bash
# README's main command builds only what it runs: the library, zemlo-xml and
# the example's task library, none of the tests, benchmarks or other
# examples. Its configure and build steps are taken from README as they are
# written, the build run dry (make -n) in a scratch build tree.
# Usage: readme_main_command.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
source_dir=$1
scratch=$2
rm -rf "$scratch"
trap 'rm -rf "$scratch"' EXIT

command=$(grep -m 1 '^    bash scripts/setup.sh && ' "$source_dir/README.md" | sed 's/^    //')
[ -n "$command" ] || { echo "README's main command is not a single line starting with 'bash scripts/setup.sh && '"; exit 1; }
configure= build= run=
IFS=$'\n' read -r -d '' -a steps < <(echo "$command" | sed 's/ && /\n/g' && printf '\0') || true
for step in "${steps[@]}"; do
  case $step in
    "cmake -S . -B build"*) configure=${step#cmake -S . -B build} ;;
    "cmake --build build"*) build=${step#cmake --build build} ;;
    *zemlo-xml*) run=$step ;;
  esac
done
[ -n "$build" ] && [ -n "$run" ] || { echo "README's main command has no build or no run step: $command"; exit 1; }

# shellcheck disable=SC2086  # the options as README splits them
cmake -S "$source_dir" -B "$scratch" -G "Unix Makefiles" $configure > /dev/null
# A dry run cannot link what takes objects from an object library that
# was not compiled (-k goes on past that), and links through scripts: the
# compiled sources tell what is built. What the run step starts, from
# build/examples/xml, is zemlo-xml (zemlo_xml.cpp, over the library), which
# loads ./libexample_tasks.so (example_tasks.cpp).
# shellcheck disable=SC2086
dry=$(cmake --build "$scratch" $build -- -n -k 2>&1 || true)

compiled=$(echo "$dry" | grep -o -- " -c [^ ]*\.cpp" | sed "s| -c ||; s|^$source_dir/||" | sort -u || true)
fail=0
for source in $compiled; do
  case $source in
    src/platform/system_level_bypass.cpp) echo "builds the bypass module: $source"; fail=1 ;;
    src/*|examples/xml/example_tasks.cpp) ;;
    *) echo "builds what the command does not run: $source"; fail=1 ;;
  esac
done
for needed in src/batch/zemlo_xml_main.cpp src/xml/zemlo_xml_point.cpp examples/xml/example_tasks.cpp src/core/scheduler.cpp; do
  echo "$compiled" | grep -qx "$needed" || { echo "does not build $needed"; fail=1; }
done
echo "$run" | grep -q "^\.\./\.\./src/xml/zemlo-xml pipeline_tdma.xml" || { echo "runs something else: $run"; fail=1; }
[ $fail -eq 0 ] && echo "README's main command builds $(echo "$compiled" | wc -l) sources, all of them run"
exit $fail
