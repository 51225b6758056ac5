#!/usr/bin/env bash
# The cost of one design point: POINTS task sets like those of the
# schedulability experiment (8 tasks, periods of 10 ms to 1 s whose
# hyperperiod is 1 s at most, one hyperperiod simulated, rate monotonic and
# EDF, utilisation 0.5 to 0.9), run by zemlo-xml one process a point and in
# one batch (--batch), beside the kernel's floor on this machine (a fork,
# exit and wait of a minimal C program, and a page fault). Prints processor
# time a point (children included), instructions a point (callgrind, which
# the load of a shared machine does not move), checks that the two ways
# write the same documents byte for byte, and the batch's own memory after
# 1000 points and after MEMORY_POINTS points.
# Usage: bash bench/batch_bench.sh [build folder] [POINTS] [MEMORY_POINTS]   (default: build 400 10000)
# With BEFORE_ZEMLO_XML=<an earlier zemlo-xml>, its runs of their own are
# measured in the same run, for a before-and-after comparison.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
points=${2:-400}
memory_points=${3:-10000}
zemlo_xml=$build/src/xml/zemlo-xml
library=$build/examples/xml/libexample_tasks.so
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SC_COPYRIGHT_MESSAGE=DISABLE
calc() { python3 -c "print($1)"; }
# Processor seconds (user and system, children included) of a command.
cpu() {
  /usr/bin/time -f '%U %S %e' -o "$work/time" "$@" > /dev/null 2>&1 || true
  read -r user sys wall < "$work/time"
  echo "$(calc "$user + $sys") $wall"
}

# ---------------------------------------------------------------- the points
python3 - "$work" "$points" "$library" <<'PYTHON'
import math, os, random, sys
work, count, library = sys.argv[1], int(sys.argv[2]), sys.argv[3]
periods = [10, 20, 25, 40, 50, 100, 125, 200, 250, 500, 1000]  # ms: hyperperiods of 1 s at most
policies = ['<fixed_priorities assignment="rate_monotonic"/>', '<earliest_deadline_first/>']
rng = random.Random(1)
for n in range(count):
    load = 0.5 + 0.1 * ((n // 2) % 5)
    while True:  # UUniFast, sets with a task above 1 drawn again
        us, rest = [], load
        for i in range(1, 8):
            nxt = rest * rng.random() ** (1 / (8 - i))
            us.append(rest - nxt)
            rest = nxt
        us.append(rest)
        if max(us) <= 1:
            break
    tasks = ''.join(
        '<task name="t%d"><function name="periodic_job" file="%s"/><task_properties>'
        '<WCET value="%d" unit="us"/><period value="%d" unit="ms"/></task_properties></task>'
        % (i, library, max(1, int(u * p * 1000)), p) for i, (u, p) in enumerate(zip(us, (rng.choice(periods) for _ in us))))
    maps = ''.join('<map_task source="t%d" target="rtos"/>' % i for i in range(8))
    with open(os.path.join(work, '%d.xml' % n), 'w') as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<system><zemlo_configuration><simulation_hyperperiods '
                'value="1"/></zemlo_configuration><application>%s</application><platform><SW_platform><rtos '
                'name="rtos"><task_scheduler><scheduler_policy>%s</scheduler_policy></task_scheduler></rtos>'
                '</SW_platform><HW_platform><HW_Architecture><PE name="cpu"><freq value="100" unit="MHz"/></PE>'
                '</HW_Architecture></HW_platform><platform_mapping><map_rtos source="rtos" target="cpu"/>'
                '</platform_mapping></platform><application_mapping>%s</application_mapping></system>\n'
                % (tasks, policies[n % 2], maps))
PYTHON
for ((n = 0; n < points; ++n)); do
  echo "$work/$n.xml --xml_system_metrics=$work/$n.batch.xml --log=$work/$n.batch.log --status=$work/$n.status"
done > "$work/list"

# ---------------------------------------------------------------- the kernel's floor
cat > "$work/floor.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
static double now(void) { struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t); return t.tv_sec + t.tv_nsec * 1e-9; }
int main(void) {
  const int forks = 500, pages = 2000;
  double t = now();
  for (int i = 0; i < forks; ++i) { pid_t c = fork(); if (c == 0) _exit(0); waitpid(c, NULL, 0); }
  const double fork_ms = (now() - t) / forks * 1e3;
  char* p = mmap(NULL, pages * 4096L, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  t = now();
  for (int i = 0; i < pages; ++i) p[i * 4096L] = 1;
  printf("%.3f %.2f\n", fork_ms, (now() - t) / pages * 1e6);
  return 0;
}
C
cc -O2 -o "$work/floor" "$work/floor.c"
read -r fork_ms fault_us < <("$work/floor")

# ---------------------------------------------------------------- one process a point, and a batch
one_by_one() { for ((n = 0; n < points; ++n)); do "$1" "$work/$n.xml" --xml_system_metrics="$work/$n.$2.xml"; done; }
export -f one_by_one; export points work
read -r alone_cpu alone_wall < <(cpu bash -c 'one_by_one "$0" alone' "$zemlo_xml")
if [ -n "${BEFORE_ZEMLO_XML:-}" ]; then
  read -r before_cpu before_wall < <(cpu bash -c 'one_by_one "$0" before' "$BEFORE_ZEMLO_XML")
  valgrind --tool=callgrind --callgrind-out-file="$work/before.cg" "$BEFORE_ZEMLO_XML" "$work/0.xml" \
    --xml_system_metrics="$work/cg.xml" > /dev/null 2>&1
fi
read -r batch_cpu batch_wall < <(cpu "$zemlo_xml" --batch="$work/list")
read -r jobs2_cpu jobs2_wall < <(cpu "$zemlo_xml" --batch="$work/list" --jobs=2)
different=0
for ((n = 0; n < points; ++n)); do cmp -s "$work/$n.alone.xml" "$work/$n.batch.xml" || different=$((different + 1)); done

# Instructions: a run of its own, and a point of a batch (a child's count
# starts from its parent's at the fork).
valgrind --tool=callgrind --callgrind-out-file="$work/alone.cg" "$zemlo_xml" "$work/0.xml" \
  --xml_system_metrics="$work/cg.xml" > /dev/null 2>&1
head -3 "$work/list" > "$work/list3"
valgrind --tool=callgrind --callgrind-out-file="$work/batch.cg.%p" "$zemlo_xml" --batch="$work/list3" > /dev/null 2>&1
totals() { for f in "$@"; do sed -n 's/^summary: //p; s/^totals: //p' "$f" | head -1; done; }
alone_instructions=$(totals "$work/alone.cg")
batch_files=$(ls "$work"/batch.cg.* | sort -t. -k3 -n)
parent_instructions=$(totals $(echo "$batch_files" | head -1))
child_instructions=$(totals $(echo "$batch_files" | tail -n +2) | sort -n | sed -n 2p)  # the median of three

printf '%d points (8 tasks, one hyperperiod), %s cores, load average %s\n' "$points" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'kernel floor:        fork, exit and wait of a minimal C program %.3f ms; a page fault %.1f us\n' "$fork_ms" "$fault_us"
if [ -n "${BEFORE_ZEMLO_XML:-}" ]; then
  printf 'before, a process a point: %6.2f ms processor a point (%5.1f s wall), %5.2f M instructions a point\n' \
    "$(calc "1000 * $before_cpu / $points")" "$before_wall" "$(calc "$(totals "$work/before.cg") / 1e6")"
fi
printf 'one process a point: %6.2f ms processor a point (%5.1f s wall), %5.2f M instructions a point\n' \
  "$(calc "1000 * $alone_cpu / $points")" "$alone_wall" "$(calc "$alone_instructions / 1e6")"
printf 'batch --jobs=1:      %6.2f ms processor a point (%5.1f s wall), %5.2f M instructions a point (start %.2f M once)\n' \
  "$(calc "1000 * $batch_cpu / $points")" "$batch_wall" "$(calc "($child_instructions - $parent_instructions) / 1e6")" \
  "$(calc "$parent_instructions / 1e6")"
printf 'batch --jobs=2:      %6.2f ms processor a point (%5.1f s wall)\n' "$(calc "1000 * $jobs2_cpu / $points")" "$jobs2_wall"
printf 'documents that differ between the two ways: %d of %d\n' "$different" "$points"

# ---------------------------------------------------------------- memory over many points
# The batch reads its list from a pipe; its own resident memory is read
# after 1000 points and at the end.
rss() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$1/status"; }
fifo=$work/feed
mkfifo "$fifo"
"$zemlo_xml" --batch=- < "$fifo" > /dev/null 2>&1 &
batch=$!
exec 3> "$fifo"
for ((n = 0; n < memory_points; ++n)); do
  echo "$work/$((n % points)).xml --xml_system_metrics=$work/m$n.xml --log=$work/m$n.log --status=$work/m$n.status" >&3
  if ((n == 0 || n == 999)); then
    while [ ! -e "$work/m$n.status" ]; do sleep 0.05; done
    if ((n == 0)); then rss_first=$(rss "$batch"); else rss_1000=$(rss "$batch"); fi
  fi
  if ((n % 1000 == 999)); then rm -f "$work"/m[0-9]*.xml "$work"/m[0-9]*.log; fi
done
last=$((memory_points - 1))
while [ ! -e "$work/m$last.status" ]; do sleep 0.1; done
rss_end=$(rss "$batch")
exec 3>&-
wait "$batch" || true
printf 'batch memory (its own, resident): %d kB after the first point, %d kB after 1000, %d kB after %d\n' \
  "$rss_first" "$rss_1000" "$rss_end" "$memory_points"
