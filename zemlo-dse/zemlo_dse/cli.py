"""The zemlo-dse command."""

import argparse
import os
import shutil
import sys
from typing import List, Optional

from . import InputError
from .design_space import DesignSpace, read_design_space
from .outcomes import point_stem, read_outcome
from .points import select_points, simulator_input
from .results import pareto_front, summary, write_csv
from .sweep import Sweep, check_sshloginfile, claim_folder, parallel_command, prepare, run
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
    parser.add_argument("--jobs", metavar="N", help="jobs at once per host, as GNU parallel's --jobs "
                                                    "(default: one per core)")
    parser.add_argument("--points-per-job", type=int, metavar="N",
                        help="points run one after the other by one job, so that short simulations do not wait on "
                             "GNU parallel (default: a fiftieth of the points, from 1 to 20; always 1 on many hosts)")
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
    if not 0 <= args.timeout <= MAX_TIMEOUT:
        parser.error("--timeout must be from 0 to %d seconds, not %d" % (MAX_TIMEOUT, args.timeout))
    if args.points_per_job is not None and args.points_per_job < 1:
        parser.error("--points-per-job must be at least 1, not %d" % args.points_per_job)
    if args.sshloginfile and (args.points_per_job or 1) > 1:
        parser.error("--points-per-job is 1 on many hosts, where every job transfers the files of its point")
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


def _points_per_job(args, points: int) -> int:
    if args.points_per_job is not None:
        return args.points_per_job
    return 1 if args.sshloginfile else max(1, min(20, points // 50))


def _check_programs(args) -> None:
    if shutil.which("parallel") is None:
        raise InputError("GNU parallel is not installed (Debian package 'parallel')")
    if args.sshloginfile:
        check_sshloginfile(args.sshloginfile)
    else:
        found = shutil.which(args.zemlo_xml)
        if found is None:
            raise InputError("the zemlo-xml program %s is not there or not executable (see --zemlo-xml)"
                             % args.zemlo_xml)
        args.zemlo_xml = os.path.abspath(found)


def explore(args) -> int:
    space = read_design_space(args.design_space)
    system = read_system(args.system)
    check_parameters(system, space)
    plot_metrics = _plot_metrics(space, args.plot)
    _check_programs(args)

    points, total, admitted = select_points(space, args.sample, args.seed)
    removed = total - admitted
    print("zemlo-dse: %d design point%s to run (%d in the full factorial design, %d removed by the rules%s)"
          % (len(points), "" if len(points) == 1 else "s", total, removed,
             ", a sample with seed %d" % args.seed if args.sample is not None else ""), flush=True)
    if not points:
        raise InputError("the rules remove every point of the design space")

    sweep = Sweep(folder=args.output, system=args.system, space=args.design_space, zemlo_xml=args.zemlo_xml,
                  timeout=args.timeout, width=len(str(total)), points_per_job=_points_per_job(args, len(points)),
                  jobs=args.jobs, sshloginfile=args.sshloginfile,
                  ssh=args.ssh, basefiles=args.basefile, progress=sys.stderr.isatty() and not args.no_progress)
    identity = claim_folder(sweep, [p.number for p in points])
    os.makedirs(os.path.join(sweep.folder, "points"), exist_ok=True)
    stems = {p.number: point_stem(sweep.folder, p.number, sweep.width) for p in points}
    for point in points:
        with open(stems[point.number] + ".in.xml", "wb") as f:
            f.write(simulator_input(point))
    prepare(sweep, [p.number for p in points])

    def outcomes():
        return {p.number: read_outcome(stems[p.number], space.metrics) for p in points}

    done_before = sum(o is not None for o in outcomes().values())
    if done_before:
        print("zemlo-dse: %d point%s already run, resuming" % (done_before, "" if done_before == 1 else "s"),
              flush=True)
    command = parallel_command(sweep, identity, system.libraries)
    completed = run(command) if done_before < len(points) else True

    results = outcomes()
    missing = [n for n, o in results.items() if o is None]
    if not completed or missing:
        print("zemlo-dse: sweep %s: %d of %d points have no outcome; run the same command again to run them"
              % ("interrupted" if not completed else "incomplete", len(missing), len(points)), file=sys.stderr)
        return EXIT_INTERRUPTED if not completed else EXIT_INCOMPLETE

    rows = [(p, results[p.number]) for p in points]
    front = pareto_front(rows, space.metrics)
    write_csv(os.path.join(sweep.folder, "results.csv"), rows, space)
    write_csv(os.path.join(sweep.folder, "pareto.csv"), front, space)
    print(summary(rows, space, front, len(points) - done_before))
    print("results: %s, %s" % (os.path.join(sweep.folder, "results.csv"), os.path.join(sweep.folder, "pareto.csv")))
    if plot_metrics:
        from .plot import draw
        stem = os.path.join(sweep.folder, "pareto")
        draw(rows, plot_metrics[0], plot_metrics[1], stem, space.metrics,
             "%s over %s: %d of %d points ok" % (os.path.basename(args.system), os.path.basename(args.design_space),
                                                 sum(o.status == "ok" for _, o in rows), len(rows)))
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
