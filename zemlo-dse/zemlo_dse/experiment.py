"""zemlo-dse experiment: the acceptance ratio of random task sets against
their utilisation, per policy and per method.

For each utilisation step, N task sets are drawn (seeded per step and set,
so a set is the same whatever else the experiment holds); each is written as
a one-processor system per policy and run by zemlo-xml through GNU parallel.
A set is accepted by simulation when its run misses no deadline over the
simulated span (one hyperperiod by default: exact for synchronous sets with
deadlines within their periods under preemptive scheduling, an optimistic
observation otherwise), and by analysis when zemlo-xml's analysis finds it
schedulable; a policy without analysis has no analysis line.

Each run leaves its document in the experiment folder; run again with the
same command, an interrupted experiment runs only the missing ones."""

import argparse
import csv
import hashlib
import json
import math
import os
import random
import sys
import xml.etree.ElementTree as ET
from dataclasses import dataclass
from typing import Dict, List, Optional, Tuple

from . import InputError
from . import tasksets
from .hosts import Hosts
from .cli import check_paths, check_programs
from .sweep import RUNNER, Jobs, job_slots, points_per_job, prepare, run_jobs

# name: (label, scheduler_policy child, further task_scheduler children)
POLICIES: Dict[str, Tuple[str, str, str]] = {
    "rm": ("RM", '<fixed_priorities assignment="rate_monotonic"/>', ""),
    "dm": ("DM", '<fixed_priorities assignment="deadline_monotonic"/>', ""),
    "edf": ("EDF", "<earliest_deadline_first/>", ""),
    "np-rm": ("NP-RM", '<fixed_priorities assignment="rate_monotonic"/>', '<triggering value="non_preemptive_job"/>'),
    "np-dm": ("NP-DM", '<fixed_priorities assignment="deadline_monotonic"/>',
              '<triggering value="non_preemptive_job"/>'),
}
METHODS = ("simulation", "analysis")
NS = 1000000  # nanoseconds in a millisecond
EXIT_INCOMPLETE = 1
EXIT_INTERRUPTED = 130
SETTINGS = "experiment.json"


def _steps(text: str) -> List[float]:
    try:
        low, high, step = (float(x) for x in text.split(":"))
    except ValueError:
        raise InputError("--utilisation takes FROM:TO:STEP, such as 0.5:1.0:0.05, not %r" % text) from None
    if not (0 < low <= high and step > 0):
        raise InputError("--utilisation %s: need 0 < FROM <= TO and STEP > 0" % text)
    count = int(math.floor((high - low) / step + 1e-9)) + 1
    return [round(low + i * step, 10) for i in range(count)]


def _periods(text: str):
    """('log-uniform', low, high, granularity) or ('set', [periods]), in ns."""
    kind, _, rest = text.partition(":")
    try:
        values = [int(round(float(x) * NS)) for x in rest.split(",") if x] if kind == "set" else \
                 [int(round(float(x) * NS)) for x in rest.split(":")]
    except ValueError:
        values = []
    if kind == "set" and values and min(values) > 0:
        return ("set", values)
    if kind == "log-uniform" and len(values) == 3 and 0 < values[2] <= values[0] <= values[1]:
        return ("log-uniform",) + tuple(values)
    raise InputError("--periods takes log-uniform:SHORTEST:LONGEST:GRANULARITY or set:P1,P2,... in ms, not %r"
                     % text)


def arguments(argv: List[str], default_zemlo_xml: str) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="zemlo-dse experiment",
        description="Acceptance ratio against utilisation: random periodic task sets on one processor, each "
                    "simulated and analysed by zemlo-xml under each policy. Writes acceptance.csv, sets.csv "
                    "and a plot (acceptance.png, acceptance.svg). Run again with the same command, an interrupted "
                    "experiment runs only its missing runs.")
    parser.add_argument("-o", "--output", default="experiment", metavar="FOLDER",
                        help="folder of the runs and results (default: %(default)s)")
    parser.add_argument("--tasks", type=int, default=8, metavar="N", help="tasks per set (default: %(default)s)")
    parser.add_argument("--utilisation", default="0.5:1.0:0.05", metavar="FROM:TO:STEP",
                        help="the utilisation steps (default: %(default)s)")
    parser.add_argument("--sets", type=int, default=200, metavar="N",
                        help="task sets per utilisation step (default: %(default)s)")
    parser.add_argument("--policies", default="rm,dm,edf,np-rm", metavar="LIST",
                        help="comma-separated, of %s (default: %%(default)s)" % ", ".join(POLICIES))
    parser.add_argument("--generator", default="uunifast-discard", choices=tasksets.GENERATORS,
                        help="how utilisations are drawn (default: %(default)s)")
    parser.add_argument("--periods", default="set:10,20,25,40,50,100,125,200,250,500,1000", metavar="SPEC",
                        help="log-uniform:SHORTEST:LONGEST:GRANULARITY or set:P1,P2,..., in ms (default: "
                             "%(default)s, whose hyperperiods are 1 s at most)")
    parser.add_argument("--deadlines", default="implicit", choices=tasksets.DEADLINES,
                        help="implicit (D = T), constrained (D uniform in [C, T]) or arbitrary (D uniform in "
                             "[C, 2T]) (default: %(default)s)")
    parser.add_argument("--seed", type=int, default=1, metavar="S", help="seed of the task sets (default: %(default)s)")
    parser.add_argument("--hyperperiods", type=int, default=1, metavar="N",
                        help="hyperperiods simulated (default: %(default)s)")
    parser.add_argument("--horizon", type=float, default=10.0, metavar="SECONDS",
                        help="the longest span simulated, for sets whose hyperperiods are longer "
                             "(default: %(default)s)")
    parser.add_argument("--task-library", metavar="FILE",
                        help="shared object with the periodic task body (default: libexample_tasks.so beside the "
                             "examples of the build tree)")
    parser.add_argument("--task-function", default="periodic_job", metavar="NAME",
                        help="its function: one job of the WCET, then the wait for the period (default: "
                             "%(default)s)")
    parser.add_argument("--scheduling-time", type=float, default=0.0, metavar="US",
                        help="the scheduler's time per decision, in microseconds (default: 0)")
    parser.add_argument("--jobs", metavar="N", help="runs at once per host, as GNU parallel's --jobs "
                                                    "(default: one per core)")
    parser.add_argument("--runs-per-job", type=int, metavar="N",
                        help="runs one job makes in one zemlo-xml process (default: four jobs a job slot, at most "
                             "250 runs a job)")
    parser.add_argument("--timeout", type=int, default=600, metavar="SECONDS",
                        help="a run still going after this long fails (default: %(default)s)")
    parser.add_argument("--sshloginfile", metavar="FILE", help="run on the hosts of this GNU parallel sshloginfile "
                                                               "(zemlo-xml and the task library at the same paths "
                                                               "on every host)")
    parser.add_argument("--ssh", metavar="COMMAND", help="command GNU parallel uses instead of ssh")
    parser.add_argument("--zemlo-xml", default=default_zemlo_xml, metavar="PATH",
                        help="the zemlo-xml program (default: %(default)s)")
    parser.add_argument("--no-plot", action="store_true", help="write the CSV files only")
    args = parser.parse_args(argv)
    for name, value in (("--tasks", args.tasks), ("--sets", args.sets), ("--hyperperiods", args.hyperperiods)):
        if value < 1:
            parser.error("%s must be at least 1, not %d" % (name, value))
    if args.ssh and not args.sshloginfile:
        parser.error("--ssh needs --sshloginfile")
    if args.runs_per_job is not None and args.runs_per_job < 1:
        parser.error("--runs-per-job must be at least 1, not %d" % args.runs_per_job)
    return args


@dataclass(frozen=True)
class Run:
    step: int
    utilisation: float
    set_index: int
    policy: str
    stem: str  # path without .xml / .out.xml


def _settings(args, policies: List[str]) -> dict:
    """What the runs depend on: a folder holding other settings is refused."""
    return {"tasks": args.tasks, "utilisation": args.utilisation, "sets": args.sets, "policies": policies,
            "generator": args.generator, "periods": args.periods, "deadlines": args.deadlines, "seed": args.seed,
            "hyperperiods": args.hyperperiods, "horizon": args.horizon, "task_library": args.task_library,
            "task_function": args.task_function, "scheduling_time_us": args.scheduling_time}


def _claim(folder: str, settings: dict) -> None:
    path = os.path.join(folder, SETTINGS)
    if os.path.exists(path):
        with open(path) as f:
            try:
                before = json.load(f)
            except ValueError:
                before = None
        if before != settings:
            raise InputError("the folder %s holds another experiment (%s differs); choose another --output or "
                             "remove it" % (folder, path))
        return
    os.makedirs(folder, exist_ok=True)
    with open(path + ".tmp", "w") as f:
        json.dump(settings, f, indent=1, sort_keys=True)
    os.replace(path + ".tmp", path)


def draw_set(args, periods, utilisation: float, set_index: int) -> List[tasksets.Task]:
    """Set set_index of a step: the same for the same seed, step and index."""
    rng = random.Random("%d:%r:%d" % (args.seed, utilisation, set_index))
    us = tasksets.utilisations(args.generator, args.tasks, utilisation, rng)
    if periods[0] == "set":
        ps = tasksets.periods_from_set(args.tasks, periods[1], rng)
    else:
        ps = tasksets.log_uniform_periods(args.tasks, periods[1], periods[2], periods[3], rng)
    return tasksets.task_set(us, ps, args.deadlines, rng)


def description(tasks: List[tasksets.Task], policy: str, args) -> str:
    _, policy_xml, more = POLICIES[policy]
    library_dir, library_file = os.path.split(os.path.abspath(args.task_library))
    hyperperiod = 1
    for t in tasks:
        hyperperiod = hyperperiod * t.period_ns // math.gcd(hyperperiod, t.period_ns)
    if hyperperiod * args.hyperperiods <= args.horizon * 1e9:
        span = '<simulation_hyperperiods value="%d"/>' % args.hyperperiods
    else:
        span = '<simulation_time value="%d" unit="ns"/>' % int(args.horizon * 1e9)
    app, maps = [], []
    for i, t in enumerate(tasks):
        app.append('<task name="t%d"><function name="%s" file="%s" path="%s/"/><task_properties>'
                   '<WCET value="%d" unit="ns"/><period value="%d" unit="ns"/><deadline value="%d" unit="ns"/>'
                   '</task_properties></task>' % (i, args.task_function, library_file, library_dir, t.wcet_ns,
                                                  t.period_ns, t.deadline_ns))
        maps.append('<map_task source="t%d" target="rtos"/>' % i)
    scheduling = ('<scheduling_time value="%g" unit="us"/>' % args.scheduling_time) if args.scheduling_time else ""
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<system><zemlo_configuration>%s</zemlo_configuration>'
            '<application>%s</application><platform><SW_platform><rtos name="rtos"><task_scheduler>'
            '<scheduler_policy>%s</scheduler_policy>%s%s</task_scheduler></rtos></SW_platform><HW_platform>'
            '<HW_Architecture><PE name="cpu"><freq value="100" unit="MHz"/></PE></HW_Architecture></HW_platform>'
            '<platform_mapping><map_rtos source="rtos" target="cpu"/></platform_mapping></platform>'
            '<application_mapping>%s</application_mapping></system>\n'
            % (span, "".join(app), policy_xml, more, scheduling, "".join(maps)))


@dataclass
class Outcome:
    simulation: Optional[bool]  # None: the run failed
    analysis: Optional[bool]    # None: no analysis (or the run failed)
    error: str = ""


def read_outcome(path: str) -> Optional[Outcome]:
    """The outcome of a run's document; None when there is none yet."""
    if not os.path.exists(path):
        return None
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        return Outcome(None, None, "the document is not well-formed: %s" % e)
    metrics = {}
    for child in root:
        tag = child.tag.rsplit("}", 1)[-1]
        if tag == "error":
            return Outcome(None, None, child.get("reason", ""))
        if tag == "system_metric":
            metrics[child.get("name")] = child.get("value")
    miss = metrics.get("rtos/rtos/miss_deadlines")
    verdict = metrics.get("rtos/rtos/schedulable_by_analysis")
    if miss not in ("true", "false"):
        return Outcome(None, None, "no rtos/rtos/miss_deadlines in the document")
    return Outcome(miss == "false", None if verdict in (None, "none") else verdict == "true")


def _run_all(args, folder: str, runs: List[Run], settings: dict, hosts: Optional[Hosts] = None) -> bool:
    """Runs the runs that have no document; False when interrupted. Each
    job makes several runs through one zemlo-xml --batch (run_points.sh
    --systems: each run's description is a system of its own), locally or
    on `hosts`, where the descriptions go in the jobs' commands and the
    documents, logs and statuses come back on their output, as a sweep's
    points do; a run whose files did not come back runs again. A run's
    document is written whole, so a document there is a run done; a run
    without one (killed, or refused) runs again with the same command."""
    todo = [(os.path.relpath(r.stem, folder), r.stem) for r in runs if not os.path.exists(r.stem + ".out.xml")]
    if not todo:
        return True
    for _, stem in todo:  # a status of an earlier command must not pass for this one's
        if os.path.exists(stem + ".status"):
            os.unlink(stem + ".status")
    prepare(folder)
    slots = hosts.slots(args.jobs) if hosts else job_slots(args.jobs, os.cpu_count() or 1)
    words = [str(args.timeout), args.zemlo_xml, "-", "-"]
    jobs = Jobs(joblog=os.path.join(folder, "joblog"), script=os.path.join(folder, RUNNER), options=["--systems"],
                words=words, folder=folder, per_job=args.runs_per_job or points_per_job(len(todo), slots),
                jobs=args.jobs, hosts=hosts)
    if hosts:
        jobs.workdir = "zemlo-dse-experiment-" + hashlib.sha256(json.dumps(settings, sort_keys=True).encode()
                                                                ).hexdigest()[:12]
        jobs.host_words, jobs.host_folder = words, "."
        jobs.transfer = os.path.join(folder, ".", "{}.xml")
        jobs.basefiles = [os.path.join(folder, ".", RUNNER)]

    def pending():
        return ((name, stem + ".xml", None) for name, stem in todo
                if not os.path.exists(stem + ".out.xml") and not os.path.exists(stem + ".status"))
    return run_jobs(jobs, pending, len(todo))


def _ratio_rows(runs: List[Run], outcomes: Dict[Run, Outcome], steps: List[float], policies: List[str]):
    rows = []
    for step, u in enumerate(steps):
        for policy in policies:
            mine = [outcomes[r] for r in runs if r.step == step and r.policy == policy]
            valid = [o for o in mine if o.simulation is not None]
            for method in METHODS:
                if method == "analysis":
                    verdicts = [o.analysis for o in valid if o.analysis is not None]
                    if not verdicts:
                        continue
                    accepted = sum(verdicts)
                    count = len(verdicts)
                else:
                    accepted = sum(o.simulation for o in valid)
                    count = len(valid)
                rows.append((u, POLICIES[policy][0], method, accepted, count, accepted / count if count else 0.0))
    return rows


def write_results(folder: str, runs: List[Run], outcomes: Dict[Run, Outcome], steps: List[float],
                  policies: List[str]):
    rows = _ratio_rows(runs, outcomes, steps, policies)
    with open(os.path.join(folder, "acceptance.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["utilisation", "policy", "method", "accepted", "sets", "acceptance_ratio"])
        for u, label, method, accepted, count, ratio in rows:
            w.writerow(["%g" % u, label, method, accepted, count, "%.4f" % ratio])
    with open(os.path.join(folder, "sets.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["utilisation", "set", "policy", "simulation", "analysis", "error"])
        for r in runs:
            o = outcomes[r]
            text = {None: "", True: "accepted", False: "rejected"}
            w.writerow(["%g" % r.utilisation, r.set_index, POLICIES[r.policy][0], text[o.simulation],
                        text[o.analysis] if o.simulation is not None else "", o.error])
    return rows


def draw(rows, stem: str) -> None:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, axes = plt.subplots(figsize=(8, 5.5), layout="constrained")
    lines = {}
    for u, label, method, _, _, ratio in rows:
        lines.setdefault((label, method), []).append((u, ratio))
    colours = {}
    for (label, method), points in lines.items():
        colour = colours.setdefault(label, "C%d" % len(colours))
        axes.plot([p[0] for p in points], [p[1] for p in points], "o-" if method == "simulation" else "s--",
                  color=colour, markersize=4, linewidth=1.4, label="%s, %s" % (label, method))
    axes.set_xlabel("utilisation")
    axes.set_ylabel("acceptance ratio")
    axes.set_ylim(-0.02, 1.02)
    axes.grid(True, color="0.9")
    axes.legend(loc="lower left")
    figure.savefig(stem + ".png", dpi=110)
    figure.savefig(stem + ".svg", metadata={"Date": None})
    plt.close(figure)


def _default_task_library(zemlo_xml: str) -> Optional[str]:
    # The build tree: zemlo-xml in src/xml, the examples' library in examples/xml.
    build = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(zemlo_xml))))
    path = os.path.join(build, "examples", "xml", "libexample_tasks.so")
    return path if os.path.exists(path) else None


def experiment(args) -> int:
    policies = [p.strip() for p in args.policies.split(",") if p.strip()]
    unknown = [p for p in policies if p not in POLICIES]
    if unknown or not policies:
        raise InputError("unknown policy %s (of %s)" % (", ".join(unknown) or "(none)", ", ".join(POLICIES)))
    steps = _steps(args.utilisation)
    periods = _periods(args.periods)
    if max(steps) > args.tasks:
        raise InputError("a utilisation of %g needs more than %d tasks of utilisation 1 at most"
                         % (max(steps), args.tasks))
    check_programs(args)
    check_paths(os.path.abspath(args.output))
    if args.task_library is None:
        args.task_library = _default_task_library(args.zemlo_xml)
        if args.task_library is None:
            raise InputError("no task library found beside zemlo-xml: give --task-library")
    elif not os.path.isfile(args.task_library):
        raise InputError("the task library %s is not there" % args.task_library)
    args.task_library = os.path.abspath(args.task_library)

    if not args.sshloginfile:
        return _experiment(args, policies, steps, periods, None)
    hosts = Hosts(args.sshloginfile, args.ssh, args.zemlo_xml)
    try:
        hosts.start()
        return _experiment(args, policies, steps, periods, hosts)
    finally:
        hosts.close()


def _experiment(args, policies: List[str], steps: List[float], periods, hosts: Optional[Hosts]) -> int:
    folder = os.path.abspath(args.output)
    settings = _settings(args, policies)
    _claim(folder, settings)
    runs = []
    width = len(str(args.sets - 1))
    for step, u in enumerate(steps):
        step_folder = os.path.join(folder, "runs", "u%g" % u)
        os.makedirs(step_folder, exist_ok=True)
        for s in range(args.sets):
            tasks = None
            for policy in policies:
                stem = os.path.join(step_folder, "%0*d-%s" % (width, s, policy))
                runs.append(Run(step, u, s, policy, stem))
                if not os.path.exists(stem + ".xml"):
                    tasks = tasks or draw_set(args, periods, u, s)
                    with open(stem + ".xml.tmp", "w") as f:
                        f.write(description(tasks, policy, args))
                    os.replace(stem + ".xml.tmp", stem + ".xml")
    done_before = sum(os.path.exists(r.stem + ".out.xml") for r in runs)
    print("zemlo-dse: %d runs (%d steps x %d sets x %d policies)%s"
          % (len(runs), len(steps), args.sets, len(policies),
             ", %d already run, resuming" % done_before if done_before else ""), flush=True)
    completed = _run_all(args, folder, runs, settings, hosts)
    outcomes = {r: read_outcome(r.stem + ".out.xml") for r in runs}
    missing = [r for r in runs if outcomes[r] is None]
    if not completed or missing:
        print("zemlo-dse: experiment %s: %d of %d runs have no outcome; run the same command again to run them"
              % ("interrupted" if not completed else "incomplete", len(missing), len(runs)), file=sys.stderr)
        return EXIT_INTERRUPTED if not completed else EXIT_INCOMPLETE
    rows = write_results(folder, runs, outcomes, steps, policies)
    print("results: %s, %s" % (os.path.join(folder, "acceptance.csv"), os.path.join(folder, "sets.csv")))
    if not args.no_plot:
        draw(rows, os.path.join(folder, "acceptance"))
        print("plot: %s.png, %s.svg" % ((os.path.join(folder, "acceptance"),) * 2))
    failed = [r for r in runs if outcomes[r].simulation is None]
    if failed:
        print("zemlo-dse: %d run%s failed (counted in no ratio); the first, %s.xml: %s"
              % (len(failed), "" if len(failed) == 1 else "s", failed[0].stem, outcomes[failed[0]].error),
              file=sys.stderr)
        return EXIT_INCOMPLETE
    return 0

