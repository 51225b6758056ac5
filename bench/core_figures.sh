#!/usr/bin/env bash
# The scheduler core's figures, one line per scenario: wall time per job
# (best of three, so it moves with the machine's load) beside instructions
# per job counted by callgrind (which does not), and the kernel's own cost of
# a thread switch from the same run.
#
#   bench/core_figures.sh build/bench/spine_bench [scenario...]   (default: peer rm10 edf10 rm1000)
set -euo pipefail
bench=$(realpath "${1:?usage: core_figures.sh <spine_bench> [scenario...]}")
shift
scenarios=("$@")
[ ${#scenarios[@]} -gt 0 ] || scenarios=(peer rm10 edf10 rm1000)
here=$(dirname "$(realpath "$0")")

"$bench" --repeat 3 --jobs 200000 baseline 2>/dev/null | grep '^kernel'
for s in "${scenarios[@]}"; do
  wall=$("$bench" --repeat 3 --jobs 200000 "$s" 2>/dev/null | grep -E '^(peer|spine)' | sed -E 's/.*\| *([0-9.]+ us\/job).*/\1/')
  instr=$("$here/kernel_ops.sh" "$bench" "$s" 10000 | awk '/instructions/ {print $2}')
  printf '%-8s %10s   %6s instructions/job\n' "$s" "$wall" "$instr"
done
