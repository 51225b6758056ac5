"""The zemlo-dse command."""

import argparse
import os
import shutil
import subprocess
import sys
from typing import List, Optional

from . import InputError
from .design_space import DesignSpace, read_design_space
from .outcomes import point_stem, read_outcome
from .points import MAX_POINTS, Selection, draw_bound, select, simulator_input
from .results import CsvWriter, Front, Tally, write_csv
from .hosts import BATCH_OPTION, Hosts, read_logins
from .sweep import (Sweep, claim_folder, job_slots, lock_folder, points_per_job, prepare, run_jobs, sweep_jobs,
                    write_file)
from .system import check_parameters, read_system

EXIT_INCOMPLETE = 1
EXIT_BAD_INPUT = 2
EXIT_INTERRUPTED = 130
MAX_TIMEOUT = 1000000000  # the longest zemlo-xml --timeout takes


def _arguments(argv: List[str], default_zemlo_xml: str) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="zemlo-dse",
        description="Explores a design space: runs zemlo-xml on every design point through GNU parallel and "
                    "writes results.csv, pareto.csv and a plot of the Pareto front. Run again with the same "
                    "command, an interrupted sweep runs only its missing points.",
        epilog="zemlo-dse experiment --help: the schedulability experiment (acceptance ratio against utilisation "
               "of random task sets, by simulation and by analysis).")
    parser.add_argument("system", help="XML system description whose '_name' attribute values name parameters")
    parser.add_argument("design_space", help="MULTICUBE design space document (parameters, system_metrics, rules)")
    parser.add_argument("-o", "--output", default="exploration", metavar="FOLDER",
                        help="folder of the point files and results (default: %(default)s)")
    parser.add_argument("--sample", type=int, metavar="N", help="run a seeded random sample of N admitted points")
    parser.add_argument("--seed", type=int, default=1, metavar="S", help="seed of --sample (default: %(default)s)")
    parser.add_argument("--max-points", type=int, default=MAX_POINTS, metavar="N",
                        help="the largest full factorial design run without --sample (default: %(default)s)")
    parser.add_argument("--jobs", metavar="N", help="jobs at once per host, as GNU parallel's --jobs "
                                                    "(default: one per core)")
    parser.add_argument("--points-per-job", type=int, metavar="N",
                        help="points one job runs in one zemlo-xml process, so that short simulations do not wait "
                             "on GNU parallel (default: four jobs a job slot, at most 250 points a job)")
    parser.add_argument("--timeout", type=int, default=3600, metavar="SECONDS",
                        help="a point still running after this long fails; 0: no limit (default: %(default)s)")
    parser.add_argument("--sshloginfile", metavar="FILE", help="run on the hosts of this GNU parallel sshloginfile")
    parser.add_argument("--ssh", metavar="COMMAND", help="command GNU parallel uses instead of ssh")
    parser.add_argument("--basefile", action="append", default=[], metavar="FILE",
                        help="another file every host needs, by its path relative to the current folder")
    parser.add_argument("--zemlo-xml", default=default_zemlo_xml, metavar="PATH",
                        help="the zemlo-xml program, at the same path on every host (default: %(default)s)")
    parser.add_argument("--plot", nargs=2, metavar=("X_METRIC", "Y_METRIC"),
                        help="the two metrics of the plot (default: the first two with a desired direction)")
    parser.add_argument("--no-progress", action="store_true", help="no progress bar (there is none when standard error is not a terminal)")
    args = parser.parse_args(argv)
    if args.sample is not None and args.sample < 1:
        parser.error("--sample must be at least 1, not %d" % args.sample)
    if args.max_points < 1:
        parser.error("--max-points must be at least 1, not %d" % args.max_points)
    if not 0 <= args.timeout <= MAX_TIMEOUT:
        parser.error("--timeout must be from 0 to %d seconds, not %d" % (MAX_TIMEOUT, args.timeout))
    if args.points_per_job is not None and args.points_per_job < 1:
        parser.error("--points-per-job must be at least 1, not %d" % args.points_per_job)
    if args.ssh and not args.sshloginfile:
        parser.error("--ssh needs --sshloginfile")
    if args.basefile and not args.sshloginfile:
        parser.error("--basefile needs --sshloginfile")
    return args


def _plot_metrics(space: DesignSpace, chosen: Optional[List[str]]):
    if chosen:
        metrics = [space.metric(name) for name in chosen]
        for m in metrics:
            if not m.desired:
                raise InputError("the plot's metric %s has no desired direction in the design space, so it has "
                                 "no Pareto front" % m.name)
        if metrics[0].name == metrics[1].name:
            raise InputError("the plot needs two different metrics")
        return metrics
    desired = [m for m in space.metrics if m.desired]
    return desired[:2] if len(desired) >= 2 else None


def _points_per_job(args, points: int, hosts: Optional[Hosts]) -> int:
    if args.points_per_job is not None:
        return args.points_per_job
    slots = hosts.slots(args.jobs) if hosts else job_slots(args.jobs, os.cpu_count() or 1)
    return points_per_job(points, slots)


def check_programs(args) -> None:
    """GNU parallel here, and zemlo-xml with --batch here (on hosts, the
    hosts' own are tried with them)."""
    if shutil.which("parallel") is None:
        raise InputError("GNU parallel is not installed (Debian package 'parallel')")
    if args.sshloginfile:
        read_logins(args.sshloginfile)
        return
    found = shutil.which(args.zemlo_xml)
    if found is None:
        raise InputError("the zemlo-xml program %s is not there or not executable (see --zemlo-xml)"
                         % args.zemlo_xml)
    args.zemlo_xml = os.path.abspath(found)
    try:
        done = subprocess.run([args.zemlo_xml, "--help"], stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=60)
        usage = done.stdout + done.stderr
    except (OSError, subprocess.TimeoutExpired) as e:
        usage = str(e).encode()
    if BATCH_OPTION not in usage:
        raise InputError("the zemlo-xml program %s has no --batch (its --help does not name it): it is older than "
                         "this zemlo-dse, which runs each job's points through one zemlo-xml --batch; install the "
                         "zemlo-xml of this version (see --zemlo-xml)" % args.zemlo_xml)


def check_paths(*paths: str) -> None:
    """zemlo-xml --batch reads its points a line each: no path of a point
    may hold a line's end."""
    for path in paths:
        if "\n" in path or "\r" in path:
            raise InputError("the path %r holds a line break, which the lists of points of zemlo-xml --batch "
                             "cannot carry; rename it" % path)


def _announce(selection: Selection, args) -> None:
    n, total = selection.count, selection.factorial.total
    head = "zemlo-dse: %d design point%s to run" % (n, "" if n == 1 else "s")
    if args.sample is None:
        print("%s (%d in the full factorial design, %d removed by the rules)" % (head, total, selection.refused),
              flush=True)
        return
    print("%s (a sample with seed %d of the %d points of the full factorial design; the rules removed %d of the "
          "%d points drawn)" % (head, args.seed, total, selection.refused, selection.drawn), flush=True)
    if n < args.sample:
        print("zemlo-dse: %d point%s short of the sample of %d: %s" % (
            args.sample - n, "" if args.sample - n == 1 else "s", args.sample,
            "the design has no more" if selection.drawn == total else
            "the rules admit too few of the points drawn (at most %d are drawn)" % draw_bound(args.sample)),
            flush=True)


# Point numbers name files: longer than this they could not.
MAX_NUMBER_DIGITS = 200


class Feed:
    """The points handed to GNU parallel: those with no outcome yet, each
    with its simulator input written first, as the name, path and input
    document of each."""

    def __init__(self, selection: Selection, folder: str, width: int, metrics):
        self.selection, self.folder, self.width, self.metrics = selection, folder, width, metrics
        self.done_before = 0

    def __iter__(self):
        for point in self.selection:
            stem = point_stem(self.folder, point.number, self.width)
            if read_outcome(stem, self.metrics) is not None:
                self.done_before += 1
                continue
            document = simulator_input(point)
            write_file(stem + ".in.xml", document)
            yield os.path.basename(stem), stem + ".in.xml", document


def _folder_problem(e: OSError, folder: str) -> str:
    path = e.filename if e.filename else folder
    return "cannot use the output folder %s: %s: %s" % (folder, path, e.strerror)


def explore(args) -> int:
    space = read_design_space(args.design_space)
    system = read_system(args.system)
    check_parameters(system, space)
    plot_metrics = _plot_metrics(space, args.plot)
    check_programs(args)
    check_paths(args.output, args.system, args.design_space)

    selection = select(space, args.sample, args.seed, args.max_points)
    width = len(str(selection.factorial.total))
    if width > MAX_NUMBER_DIGITS:
        raise InputError("the design space has %d points, whose numbers of up to %d digits are too long to name "
                         "files; it can have at most 10^%d" % (selection.factorial.total, width, MAX_NUMBER_DIGITS))
    _announce(selection, args)
    if not selection.count:
        raise InputError("the rules remove every point of the design space" if args.sample is None else
                         "the rules remove every point drawn")

    sweep = Sweep(folder=args.output, system=args.system, space=args.design_space, zemlo_xml=args.zemlo_xml,
                  timeout=args.timeout, width=width, jobs=args.jobs, basefiles=args.basefile,
                  progress=sys.stderr.isatty() and not args.no_progress)
    if not args.sshloginfile:
        sweep.points_per_job = _points_per_job(args, selection.count, None)
        return _sweep(sweep, selection, space, system, plot_metrics, args)
    sweep.hosts = Hosts(args.sshloginfile, args.ssh, args.zemlo_xml)
    try:
        sweep.hosts.start()
        sweep.points_per_job = _points_per_job(args, selection.count, sweep.hosts)
        return _sweep(sweep, selection, space, system, plot_metrics, args)
    finally:
        sweep.hosts.close()


def _sweep(sweep: Sweep, selection: Selection, space: DesignSpace, system, plot_metrics, args) -> int:
    try:
        lock = lock_folder(sweep.folder)  # noqa: F841 (held until the sweep ends)
        identity = claim_folder(sweep, "all" if args.sample is None else
                                {"sample": args.sample, "seed": args.seed})
        os.makedirs(os.path.join(sweep.folder, "points"), exist_ok=True)
        prepare(sweep.folder)
    except OSError as e:
        raise InputError(_folder_problem(e, sweep.folder)) from None

    # The sweep runs: a fault of the file system from here on stops it
    # cleanly, with what has run kept for the next run of the same command.
    feeds = []

    def pending():
        feeds.append(Feed(selection, sweep.folder, sweep.width, space.metrics))
        return feeds[-1]
    try:
        completed = run_jobs(sweep_jobs(sweep, identity, system.libraries), pending, selection.count)
        feed = feeds[0]
        if feed.done_before:
            print("zemlo-dse: %d point%s already run, resuming"
                  % (feed.done_before, "" if feed.done_before == 1 else "s"), flush=True)
        return _results(sweep, selection, space, plot_metrics, completed, feed.done_before)
    except OSError as e:
        print("zemlo-dse: sweep stopped: cannot write %s: %s; once that is mended, run the same command again to "
              "run the points left" % (e.filename or sweep.folder, e.strerror), file=sys.stderr)
        return EXIT_INCOMPLETE


def _results(sweep: Sweep, selection: Selection, space: DesignSpace, plot_metrics, completed: bool,
             done_before: int) -> int:
    """results.csv, pareto.csv and the plot, written as the points' outcomes
    are read, one at a time; nothing when a point has none."""
    tally, front = Tally(space.metrics), Front(space.metrics)
    scatter = None
    if plot_metrics:
        from .plot import Scatter
        scatter = Scatter(*plot_metrics)
    results = os.path.join(sweep.folder, "results.csv")
    missing = 0
    try:
        with open(results + ".part", "w", newline="") as f:
            out = CsvWriter(f, space)
            for point in selection:
                outcome = read_outcome(point_stem(sweep.folder, point.number, sweep.width), space.metrics)
                if outcome is None:
                    missing += 1
                    continue
                row = (point, outcome)
                for collect in (out.write, tally.add, front.add) + ((scatter.add,) if scatter else ()):
                    collect(row)
    except OSError as e:
        raise OSError(e.errno, e.strerror, e.filename or results + ".part") from None
    if not completed or missing:
        os.unlink(results + ".part")
        print("zemlo-dse: sweep %s: %d of %d points have no outcome; run the same command again to run them"
              % ("interrupted" if not completed else "incomplete", missing, selection.count), file=sys.stderr)
        return EXIT_INTERRUPTED if not completed else EXIT_INCOMPLETE
    os.replace(results + ".part", results)
    pareto = os.path.join(sweep.folder, "pareto.csv")
    try:
        write_csv(pareto, front.rows(), space)
    except OSError as e:
        raise OSError(e.errno, e.strerror, pareto) from None
    print(tally.text(len(front.members), selection.count - done_before))
    print("results: %s, %s" % (results, pareto))
    if scatter:
        from .plot import draw
        stem = os.path.join(sweep.folder, "pareto")
        draw(scatter, stem, front.rows(), space.metrics,
             "%s over %s: %d of %d points ok" % (os.path.basename(sweep.system), os.path.basename(sweep.space),
                                                 len(scatter.xs), selection.count))
        print("plot: %s.png, %s.svg" % (stem, stem))
    else:
        print("no plot: it needs two metrics with a desired direction")
    return 0


def main(argv: Optional[List[str]] = None, default_zemlo_xml: str = "zemlo-xml") -> int:
    argv = sys.argv[1:] if argv is None else argv
    if argv[:1] == ["experiment"]:  # the schedulability experiment, a command of its own
        from .experiment import arguments, experiment
        args, command = arguments(argv[1:], default_zemlo_xml), experiment
    else:
        args, command = _arguments(argv, default_zemlo_xml), explore
    try:
        return command(args)
    except InputError as e:
        print("zemlo-dse: error: %s" % e, file=sys.stderr)
        return EXIT_BAD_INPUT
