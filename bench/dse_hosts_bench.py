"""zemlo-dse over ssh against the same sweep on this machine alone: the 66
points of the pipeline example with --jobs 2, then over two OpenSSH servers
started here on 127.0.0.1 (as the tests start them, keys made here), one
job each. For each: wall time, and the driver's own processor time a point
(its Python process, not GNU parallel, ssh or zemlo-xml), and on the hosts
the calls of ssh and rsync a point (loggers first on PATH), the driver's
try and clean-up of each host included.
Usage: /usr/bin/python3 bench/dse_hosts_bench.py [build folder] [zemlo-dse launcher]
(the launcher defaults to the build tree's; another one measures another
version of the driver against the same zemlo-xml)."""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "zemlo-dse", "tests"))
import test_hosts  # noqa: E402  (the tests' ssh hosts)

# The driver run in a Python of its own that reports its own processor time.
MEASURED = """
import resource, runpy, sys
sys.argv = sys.argv[1:]
try:
    runpy.run_path(sys.argv[0], run_name="__main__")
except SystemExit as e:
    status = e.code
own = resource.getrusage(resource.RUSAGE_SELF)
print("DRIVER %s %.3f" % (status, own.ru_utime + own.ru_stime), file=sys.stderr)
"""


def sweep(launcher, examples, out, *arguments, env=None):
    started = time.monotonic()
    done = subprocess.run(["/usr/bin/python3", "-c", MEASURED, launcher, "pipeline_dse.xml",
                           "pipeline_dse_space.xml", "-o", str(out), "--no-progress"] + [str(a) for a in arguments],
                          cwd=examples, capture_output=True, text=True, env=env)
    wall = time.monotonic() - started
    line = [x for x in done.stderr.splitlines() if x.startswith("DRIVER ")]
    if not line or line[0].split()[1] != "0":
        sys.exit("the sweep failed:\n" + done.stderr)
    with open(os.path.join(out, "results.csv")) as f:
        rows = f.read()
    return wall, float(line[0].split()[2]), rows


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    launcher = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else os.path.join(build, "zemlo-dse", "zemlo-dse")
    examples = os.path.join(build, "examples", "xml")
    os.environ["ZEMLO_XML"] = os.path.join(build, "src", "xml", "zemlo-xml")
    root = pathlib.Path(tempfile.mkdtemp(prefix="dse-hosts-bench-"))
    try:
        wall, own, local = sweep(launcher, examples, root / "local", "--jobs", "2")
        points = local.count("\n") - 1
        print("%d points, %d cores" % (points, os.cpu_count()))
        print("%-34s %6.1f s  driver %5.1f ms processor a point" % ("this machine, --jobs 2", wall,
                                                                    1000 * own / points))
        fixture = test_hosts.hosts.__wrapped__(root)
        hosts = next(fixture)
        try:
            logins = hosts.logins(jobs=1)
            wall, own, remote = sweep(launcher, examples, root / "remote",
                                      *hosts.arguments(logins, os.environ["ZEMLO_XML"]), env=hosts.counting())
            ssh, rsync = hosts.calls()[:2]
        finally:
            fixture.close()
        print("%-34s %6.1f s  driver %5.1f ms processor a point, %.1f calls of ssh and %.1f of rsync a point" % (
            "two ssh hosts on 127.0.0.1, 1 job each", wall, 1000 * own / points, ssh / points, rsync / points))
        print("results %s" % ("the same" if remote == local else "DIFFER"))
        print("load average: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
