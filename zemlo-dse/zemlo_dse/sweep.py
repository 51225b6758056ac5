"""Running the design points through GNU parallel.

Each job of `run_points.sh` runs its points through one zemlo-xml --batch,
which starts once and forks each point from a prepared process, so that a
point costs its own run. A job holds many points (points_per_job), so that
GNU parallel's own time per job is shared by them. The driver hands GNU
parallel the points on its standard input as it writes their input
documents, so the first job starts at once and no list of points is held.
A sweep started again with the same inputs hands on only the points with
no outcome (a point's own failure is an outcome, and its job succeeds).

On many hosts (--sshloginfile) the jobs run in a work folder of each host:
the system description, the design space, the job script and the task
libraries go there once (--basefile), the points' inputs go in their job's
command (run_points.sh --input), and their outputs, logs and statuses come
back on the job's standard output (--print), which GNU parallel hands to
the driver: one call of ssh a job, where a transfer, a return and a
clean-up a file took ten a point. An input too long for a command line
goes as a file of its own (--transferfile) in a job of its own. The jobs
run on the hosts that hosts.Hosts found able to run points, over the
connections it holds, and it removes the work folders at the end."""

import errno
import fcntl
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
from dataclasses import dataclass, field
from typing import Callable, Iterable, Iterator, List, Optional, Tuple

from . import InputError
from .hosts import Hosts

RUNNER = "run_points.sh"
# The most bytes of the points' names and inputs that go in one job's
# command on hosts: GNU parallel counts a remote command four times as long
# as its words (its quoting and its remote side's encoding) and refuses one
# of 64 kB, so this leaves a third of that to the rest of the command (the
# paths). A point whose input alone is longer goes as a file. (The
# environment can lower it, for the tests of longer ones.)
INLINE_BYTES = int(os.environ.get("ZEMLO_DSE_INLINE_BYTES", "10000"))
# Separates the names and inputs in the one argument of an inline job: a
# byte no XML document holds.
SEPARATOR = b"\x01"
# Jobs a job slot runs in a sweep of default points per job, and the most
# points a job then holds (see points_per_job).
JOBS_PER_SLOT = 4
MOST_POINTS_PER_JOB = 250
# Runs again, on the hosts left, of the points whose job lost its host on
# every one of GNU parallel's own tries, or whose files came back cut off.
RUNS_AGAIN = 2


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
    hosts: Optional[Hosts] = None
    basefiles: List[str] = field(default_factory=list)
    progress: bool = True

    @property
    def joblog(self) -> str:
        return os.path.join(self.folder, "joblog")


def _sha256(path: str) -> str:
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def lock_folder(folder: str):
    """Makes the output folder if need be and locks it for this sweep: two
    sweeps in one folder would run points twice and mix their files. The
    lock goes with the returned file, held open for the sweep."""
    if os.path.exists(folder) and not os.path.isdir(folder):
        raise OSError(errno.ENOTDIR, os.strerror(errno.ENOTDIR), folder)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "lock")
    lock = open(path, "a+")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        lock.seek(0)
        holder = lock.read().strip() or "unknown"
        lock.close()
        raise InputError("the output folder %s is in use by another sweep (zemlo-dse process %s); wait for it to "
                         "end, or choose another folder" % (folder, holder)) from None
    try:  # who holds it, for the message of a sweep refused; nothing to miss when the disk is full
        lock.seek(0)
        lock.truncate()
        lock.write("%d\n" % os.getpid())
        lock.flush()
    except OSError:
        pass
    return lock


def _write_atomically(path: str, text: str) -> None:
    """A file that is either whole or absent, whatever stops the write (a
    full disk, a kill)."""
    part = path + ".part"
    try:
        write_file(part, text.encode())
        os.replace(part, path)
    except BaseException:
        try:
            os.unlink(part)
        except OSError:
            pass
        raise


def write_file(path: str, data: bytes) -> None:
    """Writes a file; a fault names it (that of a write or close alone would
    not)."""
    try:
        with open(path, "wb") as f:
            f.write(data)
    except OSError as e:
        raise OSError(e.errno, e.strerror, path) from None


def claim_folder(sweep: Sweep, points: object) -> str:
    """Records what the sweep in the folder is made of, or checks that the
    folder holds the same sweep, so that a resumed sweep never mixes
    results of other inputs. `points` says which points the sweep runs.
    Returns the sweep's identity."""
    identity = {
        "system": os.path.abspath(sweep.system),
        "system_sha256": _sha256(sweep.system),
        "design_space": os.path.abspath(sweep.space),
        "design_space_sha256": _sha256(sweep.space),
        "zemlo_xml": sweep.zemlo_xml,
        "timeout": sweep.timeout,
        "points": points,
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
        _write_atomically(record, json.dumps(identity, indent=1) + "\n")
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


def job_slots(jobs: Optional[str], cores: int) -> int:
    """The jobs GNU parallel runs at once on a machine of `cores` cores
    under its --jobs (N, +N, -N, N%; default one a core)."""
    match = re.fullmatch(r"([+-]?)(\d+)(%?)", (jobs or "").strip())
    if not match:
        return cores
    sign, n, percent = match.group(1), int(match.group(2)), match.group(3)
    if percent:
        slots = cores * n // 100
    elif sign:
        slots = cores + n if sign == "+" else cores - n
    else:
        slots = n if n > 0 else cores  # 0: as many as can run, at least the cores
    return max(1, slots)


def points_per_job(points: int, slots: int) -> int:
    """The default points of a job. GNU parallel costs about 50 ms of
    processor time a job and zemlo-xml --batch about 30 ms to start, while
    a short point costs a few ms: so a sweep pays that a few times a job
    slot, not once a handful of points. Four jobs a slot rather than one,
    so that the slots still end together when the points differ in length;
    at most 250 points a job, where its 80 ms are under 0.4 ms a point and
    longer jobs would only make the progress bar coarser and the loss of a
    host dearer (its job's points all run again)."""
    return max(1, min(MOST_POINTS_PER_JOB, -(-points // (JOBS_PER_SLOT * max(1, slots)))))


@dataclass
class Jobs:
    """run_points.sh through GNU parallel, on points named by their stems
    below `folder` (the names GNU parallel reads), on this machine or on
    hosts (run_jobs)."""
    joblog: str
    script: str  # run_points.sh, as copied to the output folder
    options: List[str]  # its own options (--systems)
    words: List[str]  # its TIMEOUT ZEMLO_XML SYSTEM DESIGN_SPACE, as the jobs here see them
    folder: str  # the points' files here
    per_job: int
    jobs: Optional[str] = None
    progress: bool = False
    hosts: Optional[Hosts] = None
    workdir: str = ""  # on hosts: the jobs' work folder on each host
    host_words: List[str] = field(default_factory=list)  # the words above in it
    host_folder: str = "points"  # the points' files in it
    transfer: str = ""  # a point's input file here, "/./" before its path in the work folder, {} its name
    basefiles: List[str] = field(default_factory=list)  # the files every host needs, as --basefile takes them

    def command(self, mode: str, points: int, again: bool = False) -> List[str]:
        """GNU parallel running the jobs of the points it reads on its
        standard input; `points` is how many there are, for its progress
        bar; `again`: a run after the first, logged after it. `mode`:
        "local", the names of the points, `per_job` a job; on hosts,
        "inline", each job's names and inputs as one record (Records),
        or "file", a point a job with its input sent as a file."""
        command = ["parallel", "--will-cite", "--quote", "--halt", "never",
                   "--joblog", ("+" if again else "") + self.joblog]
        command += ["--max-args", str(self.per_job if mode == "local" else 1)]
        if mode == "inline":
            command += ["--null"]
        if self.jobs:
            command += ["--jobs", self.jobs]
        if self.progress:
            command += ["--bar", "--total-jobs", str(max(1, -(-points // (1 if mode == "file" else self.per_job))))]
        if mode == "local":
            return command + ["sh", self.script] + self.options + self.words + [self.folder, "{}"]
        # A job fails only when its host failed it (ssh's 255, a transfer):
        # run_points.sh ends well whenever its points have an outcome, their
        # own failures included, so a point that fails is not run again.
        self.hosts.workdirs.add(self.workdir)
        command += ["--sshloginfile", self.hosts.sshloginfile, "--ssh", self.hosts.ssh_option,
                    "--retries", str(self.hosts.retries()), "--workdir", self.workdir]
        for path in self.basefiles:
            command += ["--basefile", path]
        job = ["sh", RUNNER, "--print"] + (["--input"] if mode == "inline" else []) + self.options
        if mode == "file":
            command += ["--transferfile", self.transfer]
        return command + job + self.host_words + [self.host_folder, "{}"]


def sweep_jobs(sweep: Sweep, identity: str, libraries: List[str]) -> Jobs:
    """The jobs of a sweep's points (in <folder>/points)."""
    script = os.path.join(sweep.folder, RUNNER)
    jobs = Jobs(joblog=sweep.joblog, script=script, options=[],
                words=[str(sweep.timeout), sweep.zemlo_xml, sweep.system, sweep.space],
                folder=os.path.join(sweep.folder, "points"), per_job=sweep.points_per_job, jobs=sweep.jobs,
                progress=sweep.progress, hosts=sweep.hosts)
    if sweep.hosts is None:
        return jobs
    names = [os.path.basename(p) for p in (sweep.system, sweep.space)] + [RUNNER]
    if len(set(names)) < len(names):
        raise InputError("on hosts the system description, the design space and %s share one folder, so their "
                         "file names must differ (%s)" % (RUNNER, ", ".join(names)))
    jobs.workdir = "zemlo-dse-" + identity
    jobs.host_words = [str(sweep.timeout), sweep.zemlo_xml, names[0], names[1]]
    jobs.transfer = os.path.join(sweep.folder, ".", "points", "{}.in.xml")
    jobs.basefiles = [_beside(path) for path in (sweep.system, sweep.space, script)]
    jobs.basefiles += [_relative_below(path, "task library") for path in libraries]
    jobs.basefiles += [_relative_below(path, "base file") for path in sweep.basefiles]
    return jobs


def prepare(folder: str) -> None:
    """The job script in the output folder."""
    shutil.copyfile(os.path.join(os.path.dirname(os.path.abspath(__file__)), RUNNER), os.path.join(folder, RUNNER))


# A point to run: its name, the path of its input here, and that input when
# it is at hand (else read from the path when it goes in a command).
Pending = Tuple[str, str, Optional[bytes]]


class Records:
    """The inline jobs of the points that `pending` yields: each job's
    names and inputs as one record ended by a NUL, at most `per_job` points
    and INLINE_BYTES of names and inputs a job (a point alone may pass it by
    its name). A point whose input is longer (or holds the separator) is
    held for a job that sends it as a file."""

    def __init__(self, pending: Iterable[Pending], per_job: int):
        self.pending, self.per_job = pending, per_job
        self.handed = self.held = 0

    def __iter__(self) -> Iterator[bytes]:
        parts: List[bytes] = []
        size = 0
        for name, path, document in self.pending:
            if document is None:
                with open(path, "rb") as f:
                    document = f.read()
            if len(document) > INLINE_BYTES or SEPARATOR in document:
                self.held += 1
                continue
            words = [name.encode(), document]
            more = len(words[0]) + len(document) + 2
            if parts and (len(parts) // 2 == self.per_job or size + more > INLINE_BYTES):
                yield SEPARATOR.join(parts) + b"\0"
                parts, size = [], 0
            parts += words
            size += more
            self.handed += 1
        if parts:
            yield SEPARATOR.join(parts) + b"\0"


class Names:
    """The names of the points that `pending` yields, counted."""

    def __init__(self, pending: Iterable[Pending]):
        self.pending, self.handed = pending, 0

    def __iter__(self) -> Iterator[str]:
        for name, _, _ in self.pending:
            self.handed += 1
            yield name


def run_jobs(jobs: Jobs, pending: Callable[[], Iterable[Pending]], points: int) -> bool:
    """Runs the points that pending() yields (called again for each run, it
    yields those still without an outcome); `points`: how many there are at
    most, for the progress bar. False when interrupted. On hosts the points
    go inline, those too long as files, and the points whose host was lost
    (on every one of GNU parallel's tries) or whose files came back cut off
    run again, up to RUNS_AGAIN times, on the hosts left."""
    if jobs.hosts is None:
        return run(jobs.command("local", points), Names(pending()), jobs.per_job)
    hosts = jobs.hosts
    completed = True
    for attempt in range(1 + RUNS_AGAIN):
        records = Records(pending(), jobs.per_job)
        completed = run(jobs.command("inline", points, again=attempt > 0), records, 1, hosts,
                        received=jobs.folder)
        handed = records.handed
        if records.held and completed and not hosts.none_left:
            # The inputs too long for a command, as files; with them the
            # points of the jobs just lost, if any.
            files = Names(pending())
            completed = run(jobs.command("file", records.held, again=True), files, 1, hosts, received=jobs.folder)
            handed += files.handed
        if attempt and handed:
            print("zemlo-dse: %d point%s whose host was lost ran again" % (handed, "" if handed == 1 else "s"),
                  file=sys.stderr, flush=True)
        if not completed or hosts.none_left or not handed:
            break
    return completed


def run(command: List[str], points: Iterable[str], batch: int, hosts: Optional[Hosts] = None,
        received: Optional[str] = None) -> bool:
    """Runs GNU parallel on the points that `points` yields, handed on as
    they come, `batch` at a time (a job's worth); False when the sweep was
    interrupted. GNU parallel starts only when there is a point to run. An
    interrupt or termination of this process stops the points and is handed
    on to GNU parallel, which stops starting jobs; the driver waits for it
    to finish. An error raised by `points` stops them too, once GNU
    parallel has finished the jobs it has. On `hosts`, the points stop when
    none is left, and the messages of jobs sent to a host marked down are
    left out. With `received`, the jobs print their points' files
    (run_points.sh --print), which go to that folder; a fault in writing
    them stops the points and is raised once GNU parallel has ended."""
    points = iter(points)
    first = next(points, None)
    if first is None:
        return True
    process = subprocess.Popen(command, stdin=subprocess.PIPE,
                               stderr=subprocess.PIPE if hosts else None,
                               stdout=subprocess.PIPE if received else None)
    relay = receiver = None
    if hosts:
        relay = threading.Thread(target=_relay, args=(process.stderr, hosts.noise), daemon=True)
        relay.start()
        hosts.watch()
    faults: List[OSError] = []
    if received:
        receiver = threading.Thread(target=_receive, args=(process.stdout, received, faults), daemon=True)
        receiver.start()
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
        _hand(process.stdin, _until(lambda: interrupted or bool(faults) or (hosts is not None and hosts.none_left),
                                    first, points), batch)
    finally:
        try:
            process.stdin.close()
        except BrokenPipeError:
            pass
        process.wait()
        for thread in (relay, receiver):
            if thread:
                thread.join()
        for s, handler in previous.items():
            signal.signal(s, handler)
    if faults:
        raise faults[0]
    return not interrupted


def _until(stop, first: str, rest: Iterator[str]) -> Iterator[str]:
    yield first
    for point in rest:
        if stop():
            return
        yield point


def _hand(pipe, points: Iterator, batch: int) -> None:
    """Writes the points to GNU parallel, a batch at a time, so that its
    jobs start as soon as their points are there: a name a line, or bytes
    as they are (the records of an inline run)."""
    try:
        for i, point in enumerate(points, 1):
            pipe.write(point if isinstance(point, bytes) else point.encode() + b"\n")
            if i % batch == 0:
                pipe.flush()
    except BrokenPipeError:
        pass  # GNU parallel ended: stopped, its outcome is in the files


def _relay(pipe, noise) -> None:
    """Hands GNU parallel's standard error on, less the lines that `noise`
    leaves out. A piece ended by a carriage return (its progress bar) goes
    on at once."""
    out = sys.stderr.buffer
    pending = b""
    while True:
        chunk = pipe.read1(65536)
        if not chunk:
            break
        pieces = re.split(rb"(?<=[\r\n])", pending + chunk)
        pending = pieces.pop()
        for piece in pieces:
            if not (piece.endswith(b"\n") and noise(piece)):
                out.write(piece)
        out.flush()
    if pending:
        out.write(pending)
        out.flush()
    pipe.close()


# A point's header, at the end of a line: after a point cut off in its
# header, sizes or end line, the next point's header follows on that line.
# Its name is a path below the folder of the points.
POINT_HEADER = re.compile(rb"zemlo-dse point ((?:[\w+-][\w.+-]*/)*[\w+-][\w.+-]*) (\d+)\n$")


def _receive(pipe, folder: str, faults: List[OSError]) -> None:
    """Writes the points' files that the jobs print (run_points.sh --print)
    into `folder`: the output document (none when it came empty) and the
    log, then the status, so that a point has an outcome only once its
    files are whole. A point cut off (its host lost while it printed) has
    no end line: it is dropped, and the search for the next header goes on
    from there (a point cut off in its files takes the next point's start
    with it, which so has no outcome and runs again). A fault of the file system is kept in `faults`; what
    follows is read and dropped, so that GNU parallel is never held up."""
    line = pipe.readline()
    while line:  # the line in hand: a header, or what to search for one
        header = POINT_HEADER.search(line)
        if not header:
            line = pipe.readline()
            continue
        sizes = []
        while len(sizes) < 3:  # the two files', and their total
            line = pipe.readline()
            words = line.split()
            if not words or not words[0].isdigit() or POINT_HEADER.search(line):
                break
            sizes.append(int(words[0]))
        if len(sizes) < 3:
            continue
        stem = os.path.join(folder, header.group(1).decode())
        parts = [stem + ".out.xml.part", stem + ".log.part"]
        try:
            whole = all(_copy(pipe, size, None if faults else part) for size, part in zip(sizes, parts))
            line = pipe.readline() if whole else b""
            if whole and line == b"zemlo-dse end %s\n" % header.group(1):
                line = pipe.readline()
                if not faults:
                    for part in parts:
                        os.replace(part, part[:-len(".part")])
                    if not sizes[0]:  # no document, and none of an earlier run either
                        os.unlink(stem + ".out.xml")
                    write_file(stem + ".status", header.group(2) + b"\n")
        except OSError as e:
            faults.append(e)
        finally:
            for part in parts:
                if os.path.exists(part):
                    os.unlink(part)
    pipe.close()


def _copy(pipe, size: int, path: Optional[str]) -> bool:
    """Copies `size` bytes of `pipe` to the file `path` (None: drops them);
    False when the pipe ends first."""
    f = None
    try:
        if path:
            try:
                f = open(path, "wb")
            except OSError as e:
                raise OSError(e.errno, e.strerror, path) from None
        while size > 0:
            chunk = pipe.read(min(size, 65536))
            if not chunk:
                return False
            size -= len(chunk)
            if f:
                try:
                    f.write(chunk)
                except OSError as e:
                    raise OSError(e.errno, e.strerror, path) from None
        return True
    finally:
        if f:
            try:
                f.close()
            except OSError as e:
                raise OSError(e.errno, e.strerror, path) from None
