#!/usr/bin/env bash
# Points per second of zemlo-dse against bare loops of zemlo-xml runs, on the
# same 1000 design points of the pipeline example (pipeline_dse.xml, 10 ms
# simulated), with two jobs at a time (the driver with its default of 20
# points per job, and with one point per job).
# Usage: bash bench/dse_bench.sh [build folder]   (default: build)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
space=$(cd "$(dirname "$0")" && pwd)/dse_space.xml
zemlo_xml=$build/src/xml_if/zemlo-xml
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$build/examples/xml"

calc() { python3 -c "print($1)"; }
seconds() { local start=$(date +%s.%N); "$@" > /dev/null 2>&1; calc "$(date +%s.%N) - $start"; }

driver=$(seconds "$build/zemlo-dse/zemlo-dse" pipeline_dse.xml "$space" -o "$work/dse" --jobs 2 --no-progress)
one_per_job=$(seconds "$build/zemlo-dse/zemlo-dse" pipeline_dse.xml "$space" -o "$work/one" --jobs 2 --no-progress \
                --points-per-job 1)
points=$(ls "$work"/dse/points/*.in.xml | wc -l)

run_one() { "$zemlo_xml" pipeline_dse.xml --xml_system_configuration="$1" --xml_system_metrics="${1%.in.xml}.bare.xml" \
              --xml_system_metrics_definition="$space" > /dev/null 2>&1; }
export -f run_one; export zemlo_xml space
sequential=$(seconds bash -c 'for f in "$0"/dse/points/*.in.xml; do run_one "$f"; done' "$work")
two_at_a_time=$(seconds bash -c 'ls "$0"/dse/points/*.in.xml | xargs -P 2 -I{} bash -c "run_one {}"' "$work")

report() { printf '%-44s %7.1f s %8.1f points/s\n' "$1" "$2" "$(calc "$points / $2")"; }
echo "$points points, $(nproc) cores"
report "bare loop, one at a time" "$sequential"
report "bare loop, two at a time (xargs)" "$two_at_a_time"
report "zemlo-dse --jobs 2" "$driver"
report "zemlo-dse --jobs 2 --points-per-job 1" "$one_per_job"
printf 'run of one point (bare, one at a time): %.1f ms\n' "$(calc "1000 * $sequential / $points")"
printf 'driver overhead per point against the bare loop two at a time, per job slot: %.1f ms\n' \
  "$(calc "2000 * ($driver - $two_at_a_time) / $points")"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
