"""Differential test of the periodic job rules: seeded random task sets run
by the library (through job_trace_driver) and by the independent reference
model in reference/periodic_reference.py, compared job by job.

    differential_test.py --self-check
    differential_test.py --driver build/tests/job_trace_driver [--sets N] [--seed S] [--keep DIR] [--quiet]

For each set the start and end of every job that started before the horizon
and each task's miss flag must agree; the first difference of each failing
set is printed with the set, the job and both answers.
"""

import argparse
import math
import os
import random
import subprocess
import sys
import tempfile
from functools import reduce

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference"))
import periodic_reference as ref  # noqa: E402

# Periods in ms; sets are drawn with hyperperiods of at most 120 ms, and run
# for two hyperperiods.
PERIODS_MS = [2, 3, 4, 5, 6, 8, 10, 12, 15, 20, 24, 30, 40, 60, 120]
# Every time is a multiple of GRAIN us and the horizon is not, so no job
# ends, release or deadline falls on the horizon itself, where the end of
# the run and the event would race.
GRAIN = 10
DEADLINE_KINDS = ("implicit", "constrained", "arbitrary")


def lcm(a, b):
    return a * b // math.gcd(a, b)


def random_set(rng, policy, kind):
    """3 to 8 tasks with distinct periods and deadlines (so that RM and DM
    give no ties), a total utilisation drawn in [0.3, 1.2]."""
    n = rng.randint(3, 8)
    while True:
        periods = sorted(rng.sample(PERIODS_MS, n))
        if reduce(lcm, periods) <= 120:
            break
    total_u = rng.uniform(0.3, 1.2)
    # Utilisation shares by UUniFast-like cuts of [0, total_u].
    cuts = sorted(rng.uniform(0, total_u) for _ in range(n - 1))
    shares = [b - a for a, b in zip([0] + cuts, cuts + [total_u])]
    tasks = []
    used_deadlines = set()
    for i, (p_ms, u) in enumerate(zip(periods, shares)):
        T = p_ms * 1000
        C = max(GRAIN, int(round(u * T / GRAIN)) * GRAIN)
        C = min(C, T)  # no task overloads the processor on its own
        for _ in range(100):
            if kind == "implicit":
                D = T
            elif kind == "constrained":
                D = rng.randint(max(1, C // GRAIN // 2), T // GRAIN) * GRAIN
            else:
                D = rng.randint(max(1, C // GRAIN // 2), 2 * T // GRAIN) * GRAIN
            if D not in used_deadlines:
                break
        used_deadlines.add(D)
        tasks.append(ref.Task(chr(ord("A") + i), C, T, D))
    if policy == ref.FP:
        # Rate monotonic for implicit deadlines, deadline monotonic otherwise
        # (deadlines are distinct, so neither assignment has ties).
        tasks = ref.rate_monotonic(tasks) if kind == "implicit" else ref.deadline_monotonic(tasks)
    hyper = reduce(lcm, [t.T for t in tasks])
    horizon = 2 * hyper + GRAIN // 2
    return tasks, horizon


def set_text(policy, triggering, horizon, tasks):
    lines = [f"{policy} {triggering} {horizon}"]
    lines += [f"{t.name} {t.C} {t.T} {t.D} {t.priority}" for t in tasks]
    return "\n".join(lines) + "\n"


def run_driver(driver, text, keep_path=None):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write(text)
        path = f.name
    try:
        proc = subprocess.run([driver, path], capture_output=True, text=True, timeout=120)
    except subprocess.TimeoutExpired:
        return None, {}, {}, "job_trace_driver: still running after 120 s"
    finally:
        if keep_path:
            os.replace(path, keep_path)
        else:
            os.unlink(path)
    jobs, misses = {}, {}
    for line in proc.stdout.splitlines():
        parts = line.split()
        if len(parts) == 5 and parts[0] == "job":
            end = int(parts[4])
            jobs[(parts[1], int(parts[2]))] = (int(parts[3]), None if end < 0 else end)
        elif len(parts) == 3 and parts[0] == "miss":
            misses[parts[1]] = parts[2] == "1"
    return proc.returncode, jobs, misses, proc.stderr + proc.stdout


def first_difference(tasks, horizon, ref_jobs, lib_jobs, lib_misses):
    """The first disagreement, in time order of the earlier of the two
    answers, as a readable line; None when the two agree. Times are in us."""
    diffs = []
    expected = {(j.task, j.k): j for j in ref_jobs if j.start is not None}
    for key in sorted(set(expected) | set(lib_jobs)):
        r = expected.get(key)
        lib = lib_jobs.get(key)
        r_answer = (r.start, r.end) if r else None
        if r_answer == lib:
            continue
        when = min(x for x in ((r.start if r else None), (lib[0] if lib else None)) if x is not None)
        j = r or next((j for j in ref_jobs if (j.task, j.k) == key), None)
        where = f"job {key[0]}#{key[1]}"
        if j is not None:
            where += f" (release {j.release}, deadline {j.deadline})"
        diffs.append((when, f"{where}: reference {describe(r_answer)}, library {describe(lib)}"))
    if diffs:
        # Every job that differs at the first instant where the two part:
        # the job the library runs there and the one the reference runs.
        first = min(when for when, _ in diffs)
        return f"at {first}: " + "; ".join(text for when, text in sorted(diffs) if when == first)
    for task, flag in ref.misses_by_task(tasks, ref_jobs).items():
        if lib_misses.get(task) != flag:
            late = [j for j in ref_jobs if j.task == task and j.missed]
            detail = f" (first late job #{late[0].k}: release {late[0].release}, deadline {late[0].deadline}, " \
                     f"end {late[0].end})" if late else ""
            return f"miss flag of {task}: reference {flag}{detail}, library {lib_misses.get(task)}"
    return None


def describe(answer):
    if answer is None:
        return "not started"
    start, end = answer
    return f"runs {start} to {'(unfinished)' if end is None else end}"


def self_check():
    """The reference itself on two schedules worked by hand."""
    failures = []

    def expect(what, got, want):
        if got != want:
            failures.append(f"{what}: got {got}, expected {want}")

    # A late job's successor waits for its own release.
    jobs = ref.simulate(ref.rate_monotonic([ref.Task("t", 3000, 10000, 2000)]), ref.FP, ref.PREEMPTIVE, 21000)
    expect("C=3 T=10 D=2 RM: job ends", [j.end for j in jobs], [3000, 13000, None])
    expect("C=3 T=10 D=2 RM: job starts", [j.start for j in jobs], [0, 10000, 20000])
    expect("C=3 T=10 D=2 RM: misses", [j.missed for j in jobs], [True, True, False])

    # EDF after a late job: the earlier deadline runs first.
    a, b = ref.Task("A", 6000, 10000, 9999), ref.Task("B", 5998, 6000, 5998)
    jobs = {(j.task, j.k): j for j in ref.simulate([a, b], ref.EDF, ref.PREEMPTIVE, 25000)}
    expect("EDF A#0 runs", (jobs["A", 0].start, jobs["A", 0].end, jobs["A", 0].missed), (5998, 11998, True))
    expect("EDF B#1 runs", (jobs["B", 1].start, jobs["B", 1].end), (11998, 17996))
    expect("EDF A#1 waits for B#2", (jobs["B", 2].start, jobs["B", 2].end, jobs["A", 1].start),
           (17996, 23994, 23994))

    # D > T: releases during a long job are kept, and each job starts when
    # the previous one ends (C = 5, T = 4, D = 7): job 2 ends exactly at its
    # deadline 15 (on time), job 3 at 20 after 19 (late), job 4 is cut by the
    # horizon before its deadline (not late), job 5 never starts.
    jobs = ref.simulate([ref.Task("t", 5000, 4000, 7000)], ref.FP, ref.PREEMPTIVE, 21500)
    expect("D>T: starts", [j.start for j in jobs], [0, 5000, 10000, 15000, 20000, None])
    expect("D>T: ends", [j.end for j in jobs], [5000, 10000, 15000, 20000, None, None])
    expect("D>T: misses", [j.missed for j in jobs], [False, False, False, True, False, False])

    # Job-level non-preemption: a started job is not preempted by an
    # earlier-deadline release; the choice happens at the job's end.
    lo, hi = ref.Task("L", 4000, 20000, 20000, 2), ref.Task("H", 1000, 3000, 3000, 1)
    jobs = {(j.task, j.k): j for j in ref.simulate([lo, hi], ref.FP, ref.NON_PREEMPTIVE_JOB, 8500)}
    expect("NP job: L#0", (jobs["L", 0].start, jobs["L", 0].end), (1000, 5000))
    expect("NP job: H#1 waits", (jobs["H", 1].start, jobs["H", 1].end, jobs["H", 1].missed), (5000, 6000, False))

    # The EDF tie rule: on equal absolute deadlines the earlier name runs,
    # even against the running task.
    x, y = ref.Task("X", 3000, 10000, 10000), ref.Task("W", 2000, 8000, 10000)
    jobs = {(j.task, j.k): j for j in ref.simulate([x, y], ref.EDF, ref.PREEMPTIVE, 9500)}
    expect("EDF tie: W first", (jobs["W", 0].start, jobs["X", 0].start), (0, 2000))

    # Known theorems on random sets: preemptive EDF on implicit deadlines
    # with a utilisation of at most 1 misses nothing, and so does RM under
    # the Liu and Layland bound. Job spans nest under preemption (a job that
    # preempts another ends before it resumes) and never overlap under
    # job-level non-preemption.
    rng = random.Random(7)
    for i in range(80):
        policy = ref.EDF if i % 2 else ref.FP
        triggering = ref.NON_PREEMPTIVE_JOB if i % 4 >= 2 else ref.PREEMPTIVE
        tasks, horizon = random_set(rng, policy, "implicit" if i < 60 else "arbitrary")
        u = sum(t.C / t.T for t in tasks)
        jobs = ref.simulate(tasks, policy, triggering, horizon)
        bound = 1.0 if policy == ref.EDF else len(tasks) * (2 ** (1 / len(tasks)) - 1)
        if triggering == ref.PREEMPTIVE and i < 60 and u <= bound:
            expect(f"{policy} at U={u:.3f} <= {bound:.3f}: late jobs", [j for j in jobs if j.missed], [])
        open_ends = []
        for start, end in sorted(((j.start, j.end if j.end is not None else horizon) for j in jobs
                                  if j.start is not None), key=lambda x: (x[0], -x[1])):
            while open_ends and open_ends[-1] <= start:
                open_ends.pop()
            if open_ends and (triggering == ref.NON_PREEMPTIVE_JOB or open_ends[-1] < end):
                failures.append(f"{policy} {triggering} set {i}: job {start}-{end} overlaps one ending at "
                                f"{open_ends[-1]}")
                break
            open_ends.append(end)

    for f in failures:
        print("reference self-check FAILED:", f)
    if not failures:
        print("reference self-check: all cases agree with the hand-worked schedules")
    return not failures


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--self-check", action="store_true", help="check the reference on hand-worked schedules only")
    ap.add_argument("--driver", help="path of job_trace_driver")
    ap.add_argument("--sets", type=int, default=40)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--keep", help="directory where each set's task-set file is left, as set<i>.txt")
    ap.add_argument("--quiet", action="store_true", help="print only failing sets and the summary")
    args = ap.parse_args()

    if not self_check():
        return 1
    if args.self_check:
        return 0
    if not args.driver:
        ap.error("--driver is needed unless --self-check")

    rng = random.Random(args.seed)
    combos = [(p, tr, k) for p in (ref.FP, ref.EDF) for tr in (ref.PREEMPTIVE, ref.NON_PREEMPTIVE_JOB)
              for k in DEADLINE_KINDS]
    failed = 0
    for i in range(args.sets):
        policy, triggering, kind = combos[i % len(combos)]
        tasks, horizon = random_set(rng, policy, kind)
        text = set_text(policy, triggering, horizon, tasks)
        ref_jobs = ref.simulate(tasks, policy, triggering, horizon)
        keep = os.path.join(args.keep, f"set{i}.txt") if args.keep else None
        rc, lib_jobs, lib_misses, output = run_driver(args.driver, text, keep)
        if rc != 0:
            lines = output.strip().splitlines()
            errors = [n for n, line in enumerate(lines) if line.startswith(("Error", "job_trace_driver"))]
            shown = lines[errors[0]:errors[0] + 3] if errors else lines[-10:]
            status = "timed out" if rc is None else f"exited with {rc}"
            diff = f"driver {status}:\n    " + "\n    ".join(shown)
        else:
            diff = first_difference(tasks, horizon, ref_jobs, lib_jobs, lib_misses)
        label = f"set {i} ({policy}, {triggering}, {kind} deadlines, U={sum(t.C / t.T for t in tasks):.2f})"
        if diff:
            failed += 1
            print(f"DIFFERENT {label}\n  {text.strip().replace(chr(10), chr(10) + '  ')}\n  first difference: {diff}")
        elif not args.quiet:
            print(f"same      {label}")
    print(f"{args.sets - failed}/{args.sets} sets agree (seed {args.seed})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
