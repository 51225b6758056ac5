"""zemlo-dse over real ssh: two OpenSSH servers started here as the current
user on 127.0.0.1, each a "host" with a home folder of its own (its
ForceCommand runs every command there), reached with keys made here. The
hosts run zemlo-xml through a stand-in written here that logs every run,
so that the runs of each point on each host can be counted."""

import csv
import os
import re
import shutil
import socket
import subprocess
import time

import pytest

import stop_host
from conftest import HERE

SPACE = os.path.join(HERE, "pipeline_space.xml")
SYSTEM = "pipeline_dse.xml"
SSHD = shutil.which("sshd") or "/usr/sbin/sshd"
SAMPLE = ["--sample", "8", "--seed", "3"]


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Host:
    """An sshd on a port of 127.0.0.1 whose logins work in `home`."""

    def __init__(self, root, name, keys):
        self.name, self.port = name, _free_port()
        self.home = root / name
        self.home.mkdir()
        self.config = root / ("%s_sshd_config" % name)
        self.pid_file = root / ("%s.pid" % name)
        self.config.write_text("\n".join([
            "Port %d" % self.port, "ListenAddress 127.0.0.1", "HostKey %s" % (keys / "host_key"),
            "PidFile %s" % self.pid_file, "AuthorizedKeysFile %s" % (keys / "authorized_keys"),
            "UsePAM no", "StrictModes no", "PasswordAuthentication no", "KbdInteractiveAuthentication no",
            "PermitRootLogin prohibit-password", "PrintMotd no", "PrintLastLog no",
            # a home of its own before the login shell starts, which so
            # reads none of the user's start-up files: a quiet, quick login
            "SetEnv HOME=%s" % self.home,
            'ForceCommand cd && exec /bin/sh -c "$SSH_ORIGINAL_COMMAND"', ""]))
        self.log = root / ("%s_sshd.log" % name)
        self.process = None

    @property
    def login(self):
        return "127.0.0.1:%d" % self.port

    def start(self):
        with open(self.log, "w") as log:
            self.process = subprocess.Popen([SSHD, "-D", "-e", "-f", str(self.config)], stdout=log, stderr=log,
                                            start_new_session=True)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                return "sshd cannot run here: %s" % self.log.read_text().strip()
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return None
            except OSError:
                time.sleep(0.05)
        return "sshd did not listen on port %d within 10 s" % self.port

    def stop(self):
        """As a machine that goes down: the server, its sessions and what
        they run end at once."""
        if self.process and self.process.poll() is None:
            stop_host.stop(self.process.pid)
            self.process.wait()


STAND_IN = """#!/bin/sh
# zemlo-xml on a host: its batch hands the points of its list on to the
# real zemlo-xml --batch, logging "HOST POINT" for each. Point FAIL fails on
# its own (its configuration swapped for one that is not there: an error
# document). The first point that host LOSE runs ends its run, then the
# host goes down (its server, sessions and all they run) before anything of
# the point comes back: at once, and not on a watch for its files, which
# come back once the job's batch has ended. Host OLD has an older zemlo-xml,
# without --batch.
host=${HOME##*/}
if [ "$host" = "%(old)s" ]; then echo "Usage: zemlo-xml <XML system file> [--xml_system_configuration=...]"; exit 0; fi
case $1 in --batch=*) ;; *) exec %(zemlo_xml)s "$@" ;; esac
while IFS= read -r line; do
  [ -n "$line" ] || continue
  eval "set -- $line"
  for a in "$@"; do
    case $a in
      --xml_system_configuration=*) point=${a##*/}; point=${point%%.in.xml} ;;
      --status=*) status=${a#*=} ;;
    esac
  done
  echo "$host $point" >> %(runs)s
  sleep %(pause)s
  [ "$point" = "%(fail)s" ] && line="$line --xml_system_configuration=missing.xml"
  printf '%%s\\n' "$line"
  if [ "$host" = "%(lose)s" ] && mkdir lost 2>/dev/null; then
    while [ ! -e "$status" ]; do sleep 0.02; done
    /usr/bin/python3 %(stop_host)s "$(cat %(pid_file)s)" < /dev/null > /dev/null 2>&1
  fi
done | %(zemlo_xml)s "$@"
"""


COUNTING = """#!/bin/sh
# %(program)s, each call logged
echo "%(program)s $*" >> %(log)s
exec %(real)s "$@"
"""


@pytest.fixture
def hosts(tmp_path):
    """Two hosts, a client configuration that reaches them with the key
    made here, and a zemlo-xml stand-in that logs its runs."""
    for program in (SSHD, "ssh-keygen"):
        if not shutil.which(program):
            pytest.skip("%s is not installed (Debian packages openssh-server, openssh-client)" % program)
    root = tmp_path / "ssh"
    root.mkdir()
    keys = root / "keys"
    keys.mkdir()
    for key in ("host_key", "user_key"):
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", str(keys / key)], check=True)
    (keys / "authorized_keys").write_text((keys / "user_key.pub").read_text())
    client = root / "ssh_config"
    client.write_text("Host *\n  IdentityFile %s\n  IdentitiesOnly yes\n  UserKnownHostsFile /dev/null\n"
                      "  StrictHostKeyChecking no\n  LogLevel ERROR\n" % (keys / "user_key"))
    if os.geteuid() == 0 and not os.path.isdir("/run/sshd"):
        os.makedirs("/run/sshd", 0o755)  # sshd's privilege separation folder, which its service would make
    both = [Host(root, name, keys) for name in ("alpha", "beta")]
    try:
        for host in both:
            problem = host.start()
            if problem:
                pytest.skip(problem)
        yield Hosts(root, both, client)
    finally:
        for host in both:
            host.stop()


class Hosts:
    def __init__(self, root, both, client):
        self.root, self.alpha, self.beta, self.client = root, both[0], both[1], client
        self.runs = root / "runs"

    def logins(self, jobs=2):
        path = self.root / "logins"
        path.write_text("".join("%d/%s\n" % (jobs, h.login) for h in (self.alpha, self.beta)))
        return path

    def stand_in(self, fail="none", pause="0", lose=None, old=None):
        path = self.root / "zemlo-xml"
        path.write_text(STAND_IN % {"runs": self.runs, "pause": pause, "fail": fail, "lose": lose.name if lose else "",
                                    "old": old.name if old else "",
                                    "stop_host": os.path.join(HERE, "stop_host.py"),
                                    "pid_file": lose.pid_file if lose else "", "zemlo_xml": os.environ["ZEMLO_XML"]})
        path.chmod(0o755)
        return path

    def arguments(self, logins, stand_in):
        return ["--sshloginfile", logins, "--ssh", "ssh -F %s" % self.client, "--zemlo-xml", stand_in]

    def counting(self):
        """The environment of a sweep whose calls of ssh and rsync on this
        machine are logged (calls()): a folder of loggers first on PATH."""
        folder = self.root / "counting"
        folder.mkdir(exist_ok=True)
        for program in ("ssh", "rsync"):
            path = folder / program
            path.write_text(COUNTING % {"program": program, "log": self.root / "calls",
                                        "real": shutil.which(program)})
            path.chmod(0o755)
        return dict(os.environ, PATH="%s:%s" % (folder, os.environ["PATH"]))

    def calls(self):
        """The calls of ssh and of rsync, less the driver's master
        connections and their checks, and the calls of rsync that sent
        a point's input."""
        lines = (self.root / "calls").read_text().splitlines()
        ssh = [line for line in lines if line.startswith("ssh ") and " -M " not in line and " -O check " not in line]
        rsync = [line for line in lines if line.startswith("rsync ")]
        return len(ssh), len(rsync), len([line for line in rsync if ".in.xml" in line])

    def ran(self):
        """(host, point) of every run."""
        return [tuple(line.split()) for line in self.runs.read_text().splitlines()] if self.runs.exists() else []


@pytest.fixture(scope="module")
def local(zemlo_dse, examples, tmp_path_factory):
    """The sampled points swept on this machine alone."""
    out = tmp_path_factory.mktemp("local") / "out"
    result = zemlo_dse(SYSTEM, SPACE, "-o", out, *SAMPLE, cwd=examples)
    assert result.returncode == 0, result.stderr
    return read_csv(out / "results.csv")


def joblog(out):
    with open(out / "joblog") as f:
        return [line.split("\t") for line in f.read().splitlines()[1:]]


def test_a_sweep_over_two_hosts_equals_the_local_sweep(hosts, local, zemlo_dse, examples, tmp_path):
    out = tmp_path / "out"
    started = time.monotonic()
    result = zemlo_dse(SYSTEM, SPACE, "-o", out, *SAMPLE, "--points-per-job", "3",
                       *hosts.arguments(hosts.logins(), hosts.stand_in()), cwd=examples, env=hosts.counting())
    print("sweep of 8 points over two ssh hosts: %.1f s" % (time.monotonic() - started))
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    assert read_csv(out / "results.csv") == local
    ran = hosts.ran()
    assert sorted(p for _, p in ran) == sorted(r["point"].zfill(2) for r in local)  # each point once
    assert {h for h, _ in ran} == {"alpha", "beta"}
    # the shared files reached each host once, and no point file stays
    for host in (hosts.alpha, hosts.beta):
        left = [os.path.relpath(os.path.join(d, n), host.home) for d, _, names in os.walk(host.home) for n in names]
        assert left == [], left
    # one connection a host: sshd logged one login each
    for host in (hosts.alpha, hosts.beta):
        assert len(re.findall("Accepted publickey", host.log.read_text())) == 1, host.log.read_text()
    # Calls of ssh: one a job of three points (its run, whose command holds
    # their inputs and whose output brings their files back), and on each
    # host the driver's try and clean-up, and GNU parallel's mkdir and rsync
    # of each of the four shared files. (A point used to make ten: the
    # mkdir and rsync of its input, its run, three returns and four
    # clean-ups.)
    ssh, rsync, inputs = hosts.calls()
    assert inputs == 0
    jobs, shared = len(joblog(out)), 2 * (2 + 4 * 2)
    assert jobs == 3
    assert ssh <= jobs + shared, "%d calls of ssh" % ssh
    assert rsync <= 2 * 4 + 1, "%d calls of rsync" % rsync  # and GNU parallel's --version


def test_inputs_too_long_for_a_command_go_as_files(hosts, local, zemlo_dse, examples, tmp_path):
    # The sampled points' inputs are of 274 and 275 bytes: with 274 the
    # longest that goes in a command, half of them go as files, in a run of
    # their own after the others.
    out = tmp_path / "out"
    result = zemlo_dse(SYSTEM, SPACE, "-o", out, *SAMPLE, *hosts.arguments(hosts.logins(), hosts.stand_in()),
                       cwd=examples, env=dict(hosts.counting(), ZEMLO_DSE_INLINE_BYTES="274"))
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    assert read_csv(out / "results.csv") == local
    assert sorted(p for _, p in hosts.ran()) == sorted(r["point"].zfill(2) for r in local)  # each point once
    inputs = [out / "points" / p for p in os.listdir(out / "points") if p.endswith(".in.xml")]
    long = [p for p in inputs if p.stat().st_size > 274]
    assert len(long) == len(local) // 2
    assert hosts.calls()[2] == len(long)


@pytest.mark.parametrize("how", ["down", "older zemlo-xml"])
def test_a_host_unfit_at_the_start_is_named_once_and_left_out(hosts, local, zemlo_dse, examples, tmp_path, how):
    if how == "down":
        hosts.beta.stop()
        stand_in = hosts.stand_in()
        reason = "cannot be reached (Connection refused)"
    else:
        stand_in = hosts.stand_in(old=hosts.beta)
        reason = "has an older zemlo-xml at %s, without --batch, through which every job runs its points; " \
                 "install this version's there" % stand_in
    out = tmp_path / "out"
    result = zemlo_dse(SYSTEM, SPACE, "-o", out, *SAMPLE, "--points-per-job", "2",
                       *hosts.arguments(hosts.logins(), stand_in), cwd=examples)
    assert result.returncode == 0, result.stderr
    assert result.stderr.splitlines() == [
        "zemlo-dse: host %s %s; its points run on the other hosts" % (hosts.beta.login, reason)]
    assert read_csv(out / "results.csv") == local
    assert {h for h, _ in hosts.ran()} == {"alpha"}
    assert len(joblog(out)) == 4


@pytest.mark.parametrize("what, logins, message", [
    ("both down", None, "zemlo-dse: host {beta} cannot be reached (Connection refused)"),
    ("no zemlo-xml", "stand-in missing", "zemlo-dse: host {alpha} lacks {stand_in}, which every host needs"),
])
def test_no_host_left_refuses_the_sweep(hosts, zemlo_dse, examples, tmp_path, what, logins, message):
    stand_in = hosts.stand_in()
    if logins is None:
        hosts.alpha.stop()
        hosts.beta.stop()
    else:
        stand_in = tmp_path / "nowhere" / "zemlo-xml"
    out = tmp_path / "out"
    result = zemlo_dse(SYSTEM, SPACE, "-o", out, *SAMPLE, *hosts.arguments(hosts.logins(), stand_in),
                       cwd=examples)
    assert result.returncode == 2
    assert message.format(beta=hosts.beta.login, alpha=hosts.alpha.login, stand_in=stand_in) in result.stderr
    assert "zemlo-dse: error: no host of the sshloginfile %s can run points" % hosts.logins() in result.stderr
    assert len(result.stderr.splitlines()) == 3  # each host named once, and the error
    assert not out.exists()


def test_a_host_stopped_in_the_middle_of_the_sweep_costs_no_point(hosts, local, zemlo_dse, examples, tmp_path):
    out = tmp_path / "out"
    command = [zemlo_dse.program, SYSTEM, SPACE, "-o", str(out), *SAMPLE, "--points-per-job", "2"] + \
        [str(a) for a in hosts.arguments(hosts.logins(jobs=1), hosts.stand_in(pause="1"))]
    sweep = subprocess.Popen(command, cwd=examples, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + 120
        while not any(h == "beta" for h, _ in hosts.ran()) and time.monotonic() < deadline:
            time.sleep(0.1)
        hosts.beta.stop()  # while it runs a point
        stdout, stderr = sweep.communicate(timeout=240)
    finally:
        if sweep.poll() is None:
            sweep.kill()
            sweep.wait()
    assert sweep.returncode == 0, stderr
    assert read_csv(out / "results.csv") == local
    lost = [line for line in stderr.splitlines() if "cannot be reached any more" in line]
    assert lost == ["zemlo-dse: host %s cannot be reached any more (Connection refused); its points run on the "
                    "other hosts" % hosts.beta.login], stderr
    # the points of the job beta had in hand ran again on alpha, and alpha
    # ran the rest
    ran = hosts.ran()
    on_beta = [p for h, p in ran if h == "beta"]
    assert on_beta and ("alpha", on_beta[-1]) in ran
    assert {p for _, p in ran} == {r["point"].zfill(2) for r in local}


def test_a_host_lost_before_the_files_of_its_point_come_back_costs_no_point(hosts, local, zemlo_dse, examples,
                                                                           tmp_path):
    out = tmp_path / "out"
    result = zemlo_dse(SYSTEM, SPACE, "-o", out, *SAMPLE, "--points-per-job", "2",
                       *hosts.arguments(hosts.logins(jobs=1), hosts.stand_in(lose=hosts.beta)), cwd=examples)
    assert result.returncode == 0, result.stderr
    assert read_csv(out / "results.csv") == local
    assert "zemlo-dse: host %s cannot be reached any more" % hosts.beta.login in result.stderr
    ran = hosts.ran()
    lost = [p for h, p in ran if h == "beta"]
    assert lost == lost[:1]  # beta went down in its first point
    # that point ran again on alpha, and so did the other point of its job
    # (whichever it was: every point ran on alpha or ran once)
    assert ("alpha", lost[0]) in ran
    assert sorted(p for h, p in ran if h == "alpha") == sorted(r["point"].zfill(2) for r in local)


def test_a_point_that_fails_on_its_own_runs_once(hosts, local, zemlo_dse, examples, tmp_path):
    failing = local[3]["point"].zfill(2)
    out = tmp_path / "out"
    result = zemlo_dse(SYSTEM, SPACE, "-o", out, *SAMPLE,
                       *hosts.arguments(hosts.logins(), hosts.stand_in(fail=failing)), cwd=examples)
    assert result.returncode == 0, result.stderr
    rows = {r["point"]: r for r in read_csv(out / "results.csv")}
    assert rows[local[3]["point"]]["status"] == "failed"
    assert [r for r in local if r["point"] != local[3]["point"]] == \
        [r for p, r in rows.items() if p != local[3]["point"]]
    assert [p for _, p in hosts.ran()].count(failing) == 1
