#!/usr/bin/env bash
# Points per second of zemlo-dse against bare loops of zemlo-xml runs, on the
# same 1000 design points of the pipeline example (pipeline_dse.xml, 10 ms
# simulated), with two jobs at a time (the driver with its default points
# per job, and with one point per job), and against two bare zemlo-xml
# --batch processes on the halves of the points, which is what the driver's
# jobs run.
# Then the driver at scale, with points of 1 ms of processor time
# (dse_stub_simulator.c stands in for zemlo-xml, so that what the driver adds
# is what is measured): a space of 10^6 points sampled to 10^4, and full
# factorial designs of FULL points (default 10^5) and of a tenth of that,
# over --jobs 2. For each: the driver's own peak memory (flat in the number
# of points), its processor time a point outside the simulator (all
# processor time of the sweep less that of a bare loop starting the stand-in
# as often), and how soon the first point started.
# Usage: bash bench/dse_bench.sh [build folder] [FULL]   (default: build 100000)
# DSE_BENCH_SCALE_ONLY=1 skips the first part.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
space=$(cd "$(dirname "$0")" && pwd)/dse_space.xml
zemlo_xml=$build/src/xml/zemlo-xml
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

pipeline() {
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
batch_list() {
  while read -r f; do
    echo "pipeline_dse.xml --xml_system_configuration=$f --xml_system_metrics=${f%.in.xml}.batch.xml" \
      "--xml_system_metrics_definition=$space --log=${f%.in.xml}.batch.log"
  done < "$1" | SC_COPYRIGHT_MESSAGE=DISABLE "$zemlo_xml" --batch=- > /dev/null 2>&1
}
export -f batch_list
two_batches=$(seconds bash -c 'batch_list "$0" & batch_list "$1"; wait' "$work/half.aa" "$work/half.ab")

report() {
  set -- "$1" $2
  printf '%-40s %6.1f s %6.1f points/s %6.1f ms processor a point\n' "$1" "$2" "$(calc "$points / $2")" \
    "$(calc "1000 * $3 / $points")"
}
cpu() { echo "${1#* }"; }
echo "$points points, $(nproc) cores"
report "bare loop, one at a time" "$sequential"
report "bare loop, two at a time" "$two_at_a_time"
report "bare zemlo-xml --batch, two at a time" "$two_batches"
report "zemlo-dse --jobs 2" "$driver"
report "zemlo-dse --jobs 2 --points-per-job 1" "$one_per_job"
printf 'driver overhead: %.1f ms of processor time a point over the bare loop, %.1f ms over the bare batches (two at a time)\n' \
  "$(calc "1000 * ($(cpu "$driver") - $(cpu "$two_at_a_time")) / $points")" \
  "$(calc "1000 * ($(cpu "$driver") - $(cpu "$two_batches")) / $points")"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
}
[ -n "${DSE_BENCH_SCALE_ONLY:-}" ] || pipeline

# ---------------------------------------------------------------- at scale
full=${2:-100000}
sample=${DSE_BENCH_SAMPLE:-10000}
stub=$work/stub
cc -O2 -o "$stub" "$(dirname "$space")/dse_stub_simulator.c"
# A space of n points: cpu1_mhz takes n / 100 values, cpu2_mhz 100.
scale_space() {
  sed -e "s/min=\"101\" max=\"200\"/min=\"1\" max=\"$(($1 / 100))\"/" -e 's/min="101" max="110"/min="1" max="100"/' \
    "$space" > "$work/space-$1.xml"
  echo "$work/space-$1.xml"
}
# The driver run in this Python, which then reports its own peak memory
# (GNU parallel and the points are other processes) and the time from the
# command to the start of the first job (GNU parallel's job log).
measured_driver() {
  /usr/bin/python3 - "$build/zemlo-dse/zemlo-dse" "$@" <<'PYTHON'
import resource, runpy, sys, time
launcher, args = sys.argv[1], sys.argv[2:]
out = args[args.index("-o") + 1]
sys.argv = [launcher] + args
started = time.time()
try:
    runpy.run_path(launcher, run_name="__main__")
except SystemExit as e:
    status = e.code
with open(out + "/joblog") as f:
    first = min(float(line.split("\t")[2]) for line in f.read().splitlines()[1:])
own = resource.getrusage(resource.RUSAGE_SELF)
print("DRIVER %d %.2f %s %.3f" % (own.ru_maxrss, first - started, status, own.ru_utime + own.ru_stime),
      file=sys.stderr)
PYTHON
}
# "points wall cpu peak_kB first_s driver_cpu" of one sweep
scale_sweep() {
  local out=$1
  shift
  /usr/bin/time -f '%e %U %S' -o "$work/time" bash -c 'measured_driver "$@" 2> "$0"' "$work/driver" "$@" \
    -o "$out" --jobs 2 --no-progress --zemlo-xml "$stub" > /dev/null
  read -r wall user sys < "$work/time"
  read -r _ peak first status own < <(grep '^DRIVER' "$work/driver")
  [ "$status" = 0 ] || { echo "sweep failed: $status" >&2; exit 1; }
  echo "$(ls "$out"/points | grep -c '\.status$') $wall $(calc "$user + $sys") $peak $first $own"
}
export -f measured_driver
export build
# The bare loop: the stand-in on the points' inputs, two loops at a time.
bare_per_point() {
  ls "$1"/points/*.in.xml > "$work/bare-all"
  split -n l/2 "$work/bare-all" "$work/bare."
  stub_list() { while read -r f; do "$stub" x --xml_system_configuration="$f" --xml_system_metrics="$f.bare"; done < "$1"; }
  export -f stub_list; export stub
  local t
  t=$(seconds bash -c 'stub_list "$0" & stub_list "$1"; wait' "$work/bare.aa" "$work/bare.ab")
  calc "${t#* } / $(wc -l < "$work/bare-all")"
}
# The driver's cost a point is its Python process's own processor time (the
# steady figure), and the sweep's whole processor time less the bare loop's
# (GNU parallel and the job script too, but as unsteady as the machine's load).
scale_report() {
  set -- "$1" $2 "$3"
  printf '%-36s %6d points %6.1f s  peak %5.1f MB  first point after %4.2f s  driver %4.2f ms, all %5.2f ms processor a point over the bare loop\n' \
    "$1" "$2" "$3" "$(calc "$5 / 1024")" "$6" "$(calc "1000 * $7 / $2")" "$(calc "1000 * ($4 / $2 - $8)")"
}
cd "$work"
cp "$build/examples/xml/pipeline_dse.xml" .
sampled=$(scale_sweep "$work/sample" pipeline_dse.xml "$(scale_space 1000000)" --sample "$sample")
bare=$(bare_per_point "$work/sample")
small=$(scale_sweep "$work/small" pipeline_dse.xml "$(scale_space $((full / 10)))")
large=$(scale_sweep "$work/large" pipeline_dse.xml "$(scale_space "$full")")
echo "at scale, 1 ms points (the stand-in), --jobs 2, $(nproc) cores; bare loop $(calc "round(1000 * $bare, 2)") ms processor a point"
scale_report "10^6-point space, --sample $sample" "$sampled" "$bare"
scale_report "full factorial of $((full / 10))" "$small" "$bare"
scale_report "full factorial of $full" "$large" "$bare"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
