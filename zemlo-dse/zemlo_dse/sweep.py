"""Running the design points through GNU parallel.

Each job of `run_points.sh` runs a few points (one on many hosts), so that
GNU parallel's own time per job is shared by them. GNU parallel keeps the
job log; a
sweep started again with the same inputs hands it the same job list with
--resume-failed, so only the jobs that never ran or were interrupted run
(a point's own failure is an outcome, and its job succeeds).

On many hosts (--sshloginfile) the jobs run in a work folder of each host:
the system description, the design space, the job script and the task
libraries go there once (--basefile), each point's input goes with its job
(--transferfile) and its output, log and status come back (--return)."""

import hashlib
import json
import os
import shutil
import signal
import subprocess
from dataclasses import dataclass, field
from typing import List, Optional

from . import InputError

RUNNER = "run_points.sh"


@dataclass
class Sweep:
    folder: str
    system: str
    space: str
    zemlo_xml: str
    timeout: int
    width: int  # digits of the point numbers in file names
    points_per_job: int = 1
    jobs: Optional[str] = None
    sshloginfile: Optional[str] = None
    ssh: Optional[str] = None
    basefiles: List[str] = field(default_factory=list)
    progress: bool = True

    @property
    def points_file(self) -> str:
        return os.path.join(self.folder, "points.txt")

    @property
    def joblog(self) -> str:
        return os.path.join(self.folder, "joblog")


def _sha256(path: str) -> str:
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def claim_folder(sweep: Sweep, numbers: List[int]) -> str:
    """Records what the sweep in the folder is made of, or checks that the
    folder holds the same sweep, so that a resumed sweep never mixes
    results of other inputs. Returns the sweep's identity."""
    identity = {
        "system": os.path.abspath(sweep.system),
        "system_sha256": _sha256(sweep.system),
        "design_space": os.path.abspath(sweep.space),
        "design_space_sha256": _sha256(sweep.space),
        "zemlo_xml": sweep.zemlo_xml,
        "timeout": sweep.timeout,
        "points_per_job": sweep.points_per_job,
        "points": numbers,
    }
    record = os.path.join(sweep.folder, "sweep.json")
    if os.path.exists(record):
        with open(record) as f:
            try:
                previous = json.load(f)
            except ValueError:
                previous = {}
        changed = [key for key in identity if previous.get(key) != identity[key]]
        if changed:
            raise InputError("the output folder %s holds a sweep of other inputs (they differ in: %s); "
                             "choose another folder, or remove that one to start anew"
                             % (sweep.folder, ", ".join(changed)))
    else:
        os.makedirs(sweep.folder, exist_ok=True)
        with open(record, "w") as f:
            json.dump(identity, f, indent=1)
            f.write("\n")
    return hashlib.sha256(json.dumps(identity, sort_keys=True).encode()).hexdigest()[:12]


def _relative_below(path: str, what: str) -> str:
    """A file that travels to the hosts keeps its path relative to the
    current folder, so it must lie below it."""
    relative = os.path.normpath(path) if not os.path.isabs(path) else os.path.relpath(path)
    if relative.startswith(".." + os.sep) or relative == "..":
        raise InputError("%s %s lies outside the current folder, so it cannot be placed on the hosts at the same "
                         "relative path; run zemlo-dse from a folder that holds it" % (what, path))
    return "./" + relative


def _beside(path: str) -> str:
    """A path that GNU parallel transfers as the bare file name."""
    return os.path.join(os.path.dirname(path) or ".", ".", os.path.basename(path))


def check_sshloginfile(path: str) -> None:
    try:
        with open(path) as f:
            entries = [line.strip() for line in f if line.strip() and not line.lstrip().startswith("#")]
    except OSError as e:
        raise InputError("cannot read the sshloginfile %s: %s" % (path, e.strerror)) from None
    if not entries:
        raise InputError("the sshloginfile %s names no host" % path)
    for entry in entries:
        if entry.split("/")[-1] == ":":
            raise InputError("the sshloginfile %s names this machine as ':', where jobs would run without their "
                             "files; name it as a host reached by ssh (such as localhost)" % path)


def parallel_command(sweep: Sweep, identity: str, libraries: List[str]) -> List[str]:
    command = ["parallel", "--will-cite", "--quote", "--halt", "never",
               "--joblog", sweep.joblog, "--resume-failed", "--max-args", str(sweep.points_per_job)]
    if sweep.jobs:
        command += ["--jobs", sweep.jobs]
    if sweep.progress:
        command.append("--bar")
    runner = os.path.join(sweep.folder, RUNNER)
    if sweep.sshloginfile is None:
        job = ["sh", runner, str(sweep.timeout), sweep.zemlo_xml, sweep.system, sweep.space,
               os.path.join(sweep.folder, "points"), "{}"]
        return command + job + ["::::", sweep.points_file]

    names = [os.path.basename(p) for p in (sweep.system, sweep.space)] + [RUNNER]
    if len(set(names)) < len(names):
        raise InputError("on hosts the system description, the design space and %s share one folder, so their "
                         "file names must differ (%s)" % (RUNNER, ", ".join(names)))
    command += ["--sshloginfile", sweep.sshloginfile, "--workdir", "zemlo-dse-" + identity, "--cleanup"]
    if sweep.ssh:
        command += ["--ssh", sweep.ssh]
    for path in (sweep.system, sweep.space, runner):
        command += ["--basefile", _beside(path)]
    for path in libraries:
        command += ["--basefile", _relative_below(path, "task library")]
    for path in sweep.basefiles:
        command += ["--basefile", _relative_below(path, "base file")]
    stem = os.path.join(sweep.folder, ".", "points", "{}")
    command += ["--transferfile", stem + ".in.xml"]
    for suffix in (".out.xml", ".log", ".status"):
        command += ["--return", stem + suffix]
    job = ["sh", RUNNER, str(sweep.timeout), sweep.zemlo_xml, names[0], names[1], "points", "{}"]
    return command + job + ["::::", sweep.points_file]


def prepare(sweep: Sweep, numbers: List[int]) -> None:
    """The job list and the job script beside the points."""
    with open(sweep.points_file, "w") as f:
        f.writelines(str(n).zfill(sweep.width) + "\n" for n in numbers)
    shutil.copyfile(os.path.join(os.path.dirname(os.path.abspath(__file__)), RUNNER),
                    os.path.join(sweep.folder, RUNNER))


def run(command: List[str]) -> bool:
    """Runs GNU parallel; False when the sweep was interrupted. An interrupt
    or termination of this process is handed on to GNU parallel, which
    stops starting jobs; the driver waits for it to finish."""
    process = subprocess.Popen(command)
    interrupted = False

    def hand_on(signum, frame):
        nonlocal interrupted
        interrupted = True
        try:
            process.send_signal(signum)
        except OSError:
            pass

    previous = {s: signal.signal(s, hand_on) for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)}
    try:
        process.wait()
    finally:
        for s, handler in previous.items():
            signal.signal(s, handler)
    return not interrupted
