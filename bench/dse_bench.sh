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
# Wall seconds and processor seconds (user and system, children included) of
# a command, as "wall cpu". Wall times move with the load of the machine;
# processor time is the steadier measure of what the driver adds.
seconds() {
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" > /dev/null 2>&1
  read -r wall user sys < "$work/time"
  echo "$wall $(calc "$user + $sys")"
}

driver=$(seconds "$build/zemlo-dse/zemlo-dse" pipeline_dse.xml "$space" -o "$work/dse" --jobs 2 --no-progress)
one_per_job=$(seconds "$build/zemlo-dse/zemlo-dse" pipeline_dse.xml "$space" -o "$work/one" --jobs 2 --no-progress \
                --points-per-job 1)
points=$(ls "$work"/dse/points/*.in.xml | wc -l)

run_one() { "$zemlo_xml" pipeline_dse.xml --xml_system_configuration="$1" --xml_system_metrics="${1%.in.xml}.bare.xml" \
              --xml_system_metrics_definition="$space" > /dev/null 2>&1; }
run_list() { while read -r f; do run_one "$f"; done < "$1"; }
# The bare loops start nothing but zemlo-xml: two at a time is two loops over
# the halves of the points, so the driver is measured against the cheapest
# way to keep both cores busy.
ls "$work"/dse/points/*.in.xml > "$work/all"
split -n l/2 "$work/all" "$work/half."
export -f run_one run_list; export zemlo_xml space
sequential=$(seconds bash -c 'run_list "$0"' "$work/all")
two_at_a_time=$(seconds bash -c 'run_list "$0" & run_list "$1"; wait' "$work/half.aa" "$work/half.ab")

report() {
  set -- "$1" $2
  printf '%-40s %6.1f s %6.1f points/s %6.1f ms processor a point\n' "$1" "$2" "$(calc "$points / $2")" \
    "$(calc "1000 * $3 / $points")"
}
cpu() { echo "${1#* }"; }
echo "$points points, $(nproc) cores"
report "bare loop, one at a time" "$sequential"
report "bare loop, two at a time" "$two_at_a_time"
report "zemlo-dse --jobs 2" "$driver"
report "zemlo-dse --jobs 2 --points-per-job 1" "$one_per_job"
printf 'driver overhead: %.1f ms of processor time a point over the bare loop (two at a time)\n' \
  "$(calc "1000 * ($(cpu "$driver") - $(cpu "$two_at_a_time")) / $points")"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
