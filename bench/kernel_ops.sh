#!/usr/bin/env bash
# Kernel operations per simulated job of a spine_bench scenario, counted by
# callgrind (instructions and calls, so the figures do not depend on the
# machine's load): the difference between a run of J and of 2J jobs, divided
# by J, leaves elaboration and start-up out.
#
#   bench/kernel_ops.sh build/bench/spine_bench [scenario] [jobs]
set -euo pipefail
bench=$(realpath "${1:?usage: kernel_ops.sh <spine_bench> [scenario] [jobs]}")
scenario=${2:-rm10}
jobs=${3:-20000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for j in "$jobs" $((2 * jobs)); do
  mkdir "$work/$j"
  (cd "$work/$j" && valgrind --tool=callgrind --callgrind-out-file=cg.%p "$bench" --repeat 1 --jobs "$j" \
    "$scenario" >out.txt 2>/dev/null)
done

python3 - "$work" "$jobs" "$scenario" <<'EOF'
import collections, glob, os, re, sys

work, jobs, scenario = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def profile(folder):
    # The scenario ran in the largest of the forked children's profiles.
    path = max(glob.glob(os.path.join(folder, "cg.*")), key=os.path.getsize)
    names, calls, total, callee = {}, collections.Counter(), 0, None
    for line in open(path, errors="replace"):
        m = re.match(r"^(c?fn)=\((\d+)\)(?: (.*))?$", line.strip())
        if m:
            kind, idx, name = m.groups()
            if name:
                names[idx] = name
            if kind == "cfn":
                callee = names.get(idx, idx)
            continue
        m = re.match(r"^calls=(\d+)", line)
        if m and callee:
            calls[callee] += int(m.group(1))
        m = re.match(r"^summary: (\d+)", line)
        if m:
            total = int(m.group(1))
    out = open(os.path.join(folder, "out.txt")).read()
    done = int(re.search(r"jobs (\d+)", out).group(1))
    deltas = float(re.search(r"([\d.]+) deltas/job", out).group(1)) * done
    return total, calls, done, deltas

t1, c1, j1, d1 = profile(os.path.join(work, str(jobs)))
t2, c2, j2, d2 = profile(os.path.join(work, str(2 * jobs)))
n = j2 - j1

def per_job(pattern):
    return sum(c2[k] - c1[k] for k in c2 if pattern in k) / n

print(f"{scenario}: per job, from {n} jobs")
print(f"  instructions        {(t2 - t1) / n:8.0f}")
print(f"  delta cycles        {(d2 - d1) / n:8.1f}")
print(f"  method activations  {per_job('sc_method_process::run_process()'):8.1f}")
print(f"  thread switches     {per_job('sc_cor_pkg_qt::yield'):8.1f}")
print(f"  signal updates      {per_job('sc_signal_channel::do_update()'):8.1f}")
print(f"  event triggers      {per_job('sc_event::trigger()'):8.1f}")
print(f"  event notifications {per_job('sc_event::notify('):8.1f}")
print(f"  timed queue inserts {per_job('sc_ppq_base::insert'):8.1f}")
EOF
