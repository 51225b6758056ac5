#!/usr/bin/env bash
# The schedulability experiment of the user guide, timed: 8 tasks, utilisation
# 0.5 to 1.0 by 0.05, SETS sets a step (default 200), RM, DM, EDF and
# job-level non-preemptive RM, two runs at a time; then the analysis of a
# 1000-task set (analysis_bench). Prints wall and processor seconds, and
# leaves acceptance.csv and acceptance.png in OUT.
# Usage: bash bench/experiment_bench.sh [build folder] [SETS] [OUT]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
sets=${2:-200}
out=${3:-$(mktemp -d)/experiment}
/usr/bin/time -f 'experiment: %e s wall, %U s user, %S s system (children included)' \
  "$build/zemlo-dse/zemlo-dse" experiment --tasks 8 --utilisation 0.5:1.0:0.05 --sets "$sets" \
  --policies rm,dm,edf,np-rm --jobs 2 -o "$out"
echo "results in $out"
"$build/bench/analysis_bench"
