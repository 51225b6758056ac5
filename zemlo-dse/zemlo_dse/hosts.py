"""The hosts of a sweep over ssh (--sshloginfile).

Before the sweep every host is tried; one that cannot be reached, or lacks
what a job needs there, is named once and left out, and GNU parallel gets
the hosts left. With OpenSSH, the driver holds one master connection per
host that all the ssh and rsync calls of the jobs share (sshd's handshake
costs more than a short point), through ssh_hosts.sh. A master that ends in
the middle of the sweep means its host went away: the driver tries it
again, and a host still unreachable is named and marked down, so that the
calls of jobs sent there fail at once and GNU parallel (--retries) runs
those jobs on other hosts."""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass
from typing import List, Optional

from . import InputError

WRAPPER = "ssh_hosts.sh"
CONNECT_SECONDS = 10
# How long a login may take once connected (key exchange and
# authentication on a loaded host).
LOGIN_SECONDS = 30
# The programs a job runs on a host, besides zemlo-xml.
NEEDED = ("perl", "rsync")
# What zemlo-xml --help names when it runs a job's points in one process,
# as every job does (an older zemlo-xml has no --batch).
BATCH_OPTION = b"--batch="
# The host's check: the programs a job needs that it lacks, a line each;
# then "no --batch" if its zemlo-xml has none; then its cores, the last line.
CHECK = """for p in %s "$0"; do command -v "$p" >/dev/null 2>&1 || echo "$p"; done
if command -v "$0" >/dev/null 2>&1; then
  case $("$0" --help 2>&1 </dev/null) in *%s*) ;; *) echo "no --batch" ;; esac
fi
getconf _NPROCESSORS_ONLN 2>/dev/null || echo 0""" % (" ".join(NEEDED), BATCH_OPTION.decode())
# What rsync says when the ssh under it fails: the noise of jobs sent to a
# host marked down, which GNU parallel runs again elsewhere.
TRANSPORT_NOISE = re.compile(rb"^(rsync: connection unexpectedly closed|rsync error: (unexplained error \(code 255\)|"
                             rb"error in rsync protocol data stream \(code 12\))|ssh: connect to host )")


@dataclass
class Login:
    """A line of the sshloginfile, parsed as GNU parallel does:
    [@groups/][N/][ssh command ][user[:password]@]host[:port]."""
    line: str
    command: Optional[str]  # the line's own ssh command
    user: Optional[str]
    host: str
    port: Optional[str]

    @property
    def name(self) -> str:
        """The host as GNU parallel names it (in its joblog)."""
        return "%s%s%s%s" % (self.command + " " if self.command else "", self.user + "@" if self.user else "",
                             self.host, ":" + self.port if self.port else "")

    @property
    def key(self) -> str:
        """The name of the host's mark when it is down; ssh_hosts.sh makes
        the same from the ssh options."""
        return "%s@%s:%s" % (self.user or "", self.host, self.port or "")

    def ssh(self, default: str) -> List[str]:
        words = shlex.split(self.command or default)
        if self.port:
            words += ["-p", self.port]
        if self.user:
            words += ["-l", self.user]
        return words


LOGIN = re.compile(r"^(?:@[^/]+/?)?(?:\d+/)?(?:(?P<command>.*) )?(?:(?P<user>[^@]+)@)?"
                   r"(?P<host>[-a-zA-Z0-9._]+|\[[0-9a-fA-F:]+\])(?::(?P<port>\w+))?$")


def read_logins(path: str) -> List[Login]:
    try:
        with open(path) as f:
            lines = [line.strip() for line in f if line.strip() and not line.lstrip().startswith("#")]
    except OSError as e:
        raise InputError("cannot read the sshloginfile %s: %s" % (path, e.strerror)) from None
    if not lines:
        raise InputError("the sshloginfile %s names no host" % path)
    logins = []
    for line in lines:
        if line.split("/")[-1] == ":":
            raise InputError("the sshloginfile %s names this machine as ':', where jobs would run without their "
                             "files; name it as a host reached by ssh (such as localhost)" % path)
        match = LOGIN.match(line)
        if not match:
            raise InputError("the sshloginfile %s has a line that names no host: %s" % (path, line))
        user = match.group("user")
        if user and ":" in user:
            raise InputError("the sshloginfile %s gives a password in %s; hosts are reached by ssh key" % (path, line))
        logins.append(Login(line, match.group("command"), user, match.group("host").strip("[]"),
                            match.group("port")))
    return logins


def _reason(stderr: str, status: int) -> str:
    """Why ssh failed, in the words of its last message without its
    prefix: "Connection refused", "Permission denied (publickey)"."""
    lines = [line.strip() for line in stderr.splitlines() if line.strip()]
    if not lines:
        return "ssh ended with status %d" % status
    last = lines[-1]
    if last.startswith("ssh: connect to host "):
        last = last.rsplit(": ", 1)[-1]
    elif last.startswith("ssh: "):
        last = last[len("ssh: "):]
    elif re.match(r"^[^\s:]+@[^\s:]+: ", last):
        last = last.split(": ", 1)[1]
    return last.rstrip(".")


class Hosts:
    """The hosts of the sshloginfile that can run points, for as long as the
    sweep runs (close() ends their connections)."""

    def __init__(self, sshloginfile: str, ssh: Optional[str], zemlo_xml: str):
        self.logins = read_logins(sshloginfile)
        self.source = sshloginfile
        self.default_ssh = ssh or "ssh"
        self.zemlo_xml = zemlo_xml
        # Sharing a connection needs OpenSSH's ControlMaster; a stand-in
        # for ssh (--ssh) is used as it is.
        self.shared = os.path.basename(shlex.split(self.default_ssh)[0]) == "ssh"
        self.folder = tempfile.mkdtemp(prefix="zemlo-dse-", dir="/tmp" if os.path.isdir("/tmp") else None)
        self.down_folder = os.path.join(self.folder, "down")
        os.mkdir(self.down_folder)
        self.masters = {}  # login name: its master ssh process
        self.usable: List[Login] = []
        self.cores = {}  # login name: its host's cores, as it told them (0: unknown)
        self.lost = set()
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.watcher = None
        # The work folders of the jobs, each removed from every host left
        # once the sweep is over (one call a host, not a clean-up a job).
        self.workdirs = set()

    # --- the ssh commands
    def _shares(self, login: Login) -> bool:
        return self.shared and not login.command

    def _control(self) -> List[str]:
        return ["-o", "ControlPath=%s" % os.path.join(self.folder, "%C")]

    def _client(self, login: Login) -> List[str]:
        """ssh for one call to the host, through its master if it has one."""
        words = login.ssh(self.default_ssh) + ["-o", "BatchMode=yes", "-o", "ConnectTimeout=%d" % CONNECT_SECONDS]
        if self._shares(login):
            words += self._control() + ["-o", "ControlMaster=no"]
        return words

    @property
    def ssh_option(self) -> str:
        """GNU parallel's --ssh: ssh_hosts.sh over ssh with the shared
        connections, or the ssh given."""
        if not self.shared:
            return self.default_ssh
        wrapper = os.path.join(os.path.dirname(os.path.abspath(__file__)), WRAPPER)
        return " ".join(["sh", shlex.quote(wrapper), shlex.quote(self.down_folder), self.default_ssh] +
                        [shlex.quote(w) for w in self._control() + ["-o", "ControlMaster=no"]])

    @property
    def sshloginfile(self) -> str:
        return os.path.join(self.folder, "sshloginfile")

    # --- trying the hosts
    def _connect(self, login: Login) -> Optional[str]:
        """Starts the host's master connection; None once it is up, else
        why it is not."""
        errors = tempfile.TemporaryFile(dir=self.folder)
        master = subprocess.Popen(
            login.ssh(self.default_ssh) + self._control() + [
                "-M", "-N", "-o", "ControlPersist=no", "-o", "BatchMode=yes",
                "-o", "ConnectTimeout=%d" % CONNECT_SECONDS, "-o", "ServerAliveInterval=5",
                "-o", "ServerAliveCountMax=3", login.host],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors,
            start_new_session=True)  # an interrupt of the sweep is not one of its connections
        check = login.ssh(self.default_ssh) + self._control() + ["-O", "check", login.host]
        deadline = time.monotonic() + CONNECT_SECONDS + LOGIN_SECONDS
        while master.poll() is None and time.monotonic() < deadline and not self.stopping.is_set():
            if subprocess.run(check, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                with self.lock:
                    self.masters[login.name] = master
                errors.close()
                return None
            time.sleep(0.05)
        if master.poll() is None:  # too slow, or the sweep is over
            master.kill()
            master.wait()
            errors.close()
            return "no login within %d s" % (CONNECT_SECONDS + LOGIN_SECONDS)
        errors.seek(0)
        reason = _reason(errors.read().decode(errors="replace"), master.returncode)
        errors.close()
        return reason

    def _try(self, login: Login) -> Optional[str]:
        """None when the host can run points, else what keeps it from it,
        as the end of "host X ...". Also checks that it has the programs
        a job runs, a zemlo-xml with --batch, and a quiet login (a word on
        its standard output would mix with rsync's), and learns its cores
        (for the default points of a job)."""
        if self._shares(login):
            reason = self._connect(login)
            if reason:
                return "cannot be reached (%s)" % reason
        try:
            done = subprocess.run(self._client(login) + [
                login.host, "exec sh -c %s %s" % (shlex.quote(CHECK), shlex.quote(self.zemlo_xml))],
                stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace",
                timeout=CONNECT_SECONDS + LOGIN_SECONDS)
        except subprocess.TimeoutExpired:
            return "cannot be reached (no answer within %d s)" % (CONNECT_SECONDS + LOGIN_SECONDS)
        if done.returncode == 255:
            return "cannot be reached (%s)" % _reason(done.stderr, done.returncode)
        if done.returncode != 0:
            return "cannot run a POSIX shell's check of its programs (status %d: %s)" % (
                done.returncode, done.stderr.strip()[:200])
        lines = done.stdout.split("\n")[:-1]
        missing, cores = lines[:-1], lines[-1] if lines else ""
        if not cores.isdigit() or any(m not in NEEDED + (self.zemlo_xml, "no --batch") for m in missing):
            return "prints %r when logging in, which would mix with the file transfers; its login must be quiet" \
                % (done.stdout + done.stderr).strip()[:200]
        if "no --batch" in missing:
            missing.remove("no --batch")
            if not missing:
                return "has an older zemlo-xml at %s, without --batch, through which every job runs its points; " \
                    "install this version's there" % self.zemlo_xml
        if missing:
            return "lacks %s, which every host needs" % ", ".join(missing)
        if done.stderr.strip():
            print("zemlo-dse: host %s prints %r to standard error when logging in, which will mix with the sweep's "
                  "messages; its login should be quiet" % (login.name, done.stderr.strip()[:200]),
                  file=sys.stderr, flush=True)
        with self.lock:
            self.cores[login.name] = int(cores)
        return None

    def start(self) -> None:
        """Tries every host at once, names each that cannot run points, and
        writes the sshloginfile of the others; refused when none is left."""
        reasons = [None] * len(self.logins)

        def attempt(i):
            reasons[i] = self._try(self.logins[i])
        threads = [threading.Thread(target=attempt, args=(i,)) for i in range(len(self.logins))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for login, reason in zip(self.logins, reasons):
            if reason:
                print("zemlo-dse: host %s %s; its points run on the other hosts" % (login.name, reason),
                      file=sys.stderr, flush=True)
            else:
                self.usable.append(login)
        if not self.usable:
            raise InputError("no host of the sshloginfile %s can run points (see above)" % self.source)
        with open(self.sshloginfile, "w") as f:
            f.write("".join(login.line + "\n" for login in self.usable))

    def _remove_workdirs(self) -> None:
        if not self.workdirs:
            return
        command = "rm -rf %s" % " ".join(shlex.quote(w) for w in sorted(self.workdirs))
        calls = [subprocess.Popen(self._client(login) + [login.host, command], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
                 for login in self.usable if login.name not in self.lost]
        for call in calls:  # a host that does not answer leaves its folder there
            try:
                call.wait(CONNECT_SECONDS + LOGIN_SECONDS)
            except subprocess.TimeoutExpired:
                call.kill()
                call.wait()

    # --- during the sweep
    def watch(self) -> None:
        """Watches the master connections until close()."""
        if not self.shared or self.watcher:
            return
        self.watcher = threading.Thread(target=self._watch, daemon=True)
        self.watcher.start()

    def _watch(self) -> None:
        while not self.stopping.wait(0.2):
            for login in self.usable:
                with self.lock:
                    master = self.masters.get(login.name)
                if login.name in self.lost or master is None or master.poll() is None:
                    continue
                # Its connection ended: gone, or only that connection?
                reason = self._connect(login) if not self.stopping.is_set() else None
                if reason and not self.stopping.is_set():
                    self._lose(login, reason)

    def _lose(self, login: Login, reason: str) -> None:
        open(os.path.join(self.down_folder, login.key), "w").close()
        with self.lock:
            self.lost.add(login.name)
            self.masters.pop(login.name, None)
        left = len(self.usable) - len(self.lost)
        print("zemlo-dse: host %s cannot be reached any more (%s); %s" % (
            login.name, reason, "its points run on the other hosts" if left else
            "no host is left to run points"), file=sys.stderr, flush=True)

    @property
    def none_left(self) -> bool:
        return len(self.lost) == len(self.usable)

    def noise(self, line: bytes) -> bool:
        """A line of rsync or ssh that only says a job's host is down: left
        out while a host is marked down, since the driver names it."""
        return bool(self.lost) and TRANSPORT_NOISE.match(line) is not None

    def slots(self, jobs: Optional[str]) -> int:
        """The jobs GNU parallel runs at once over the usable hosts: a
        host's own number in the sshloginfile, else --jobs of its cores."""
        from .sweep import job_slots
        total = 0
        for login in self.usable:
            given = re.match(r"^(?:@[^/]+/)?(\d+)/", login.line)
            total += int(given.group(1)) if given else job_slots(jobs, self.cores.get(login.name) or 1)
        return total

    def retries(self) -> int:
        """Tries of a job (GNU parallel's --retries): one on each host, and
        one more."""
        return len(self.usable) + 1

    def close(self) -> None:
        self.stopping.set()
        if self.watcher:
            self.watcher.join()
        self._remove_workdirs()
        with self.lock:
            masters = list(self.masters.values())
            self.masters.clear()
        for master in masters:
            master.terminate()
        for master in masters:
            try:
                master.wait(5)
            except subprocess.TimeoutExpired:
                master.kill()
                master.wait()
        shutil.rmtree(self.folder, ignore_errors=True)
