"""zemlo-dse experiment end to end, through GNU parallel and the real
zemlo-xml, on a small grid."""

import csv
import os
import subprocess

import pytest

from test_hosts import hosts  # noqa: F401 (the two ssh servers)


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


GRID = ["--tasks", "3", "--utilisation", "0.6:1.0:0.2", "--sets", "5", "--policies", "rm,edf,np-rm",
        "--periods", "set:10,20,25,40,50,100"]


@pytest.fixture(scope="module")
def experiment(zemlo_dse, examples, tmp_path_factory):
    out = tmp_path_factory.mktemp("experiment") / "out"
    library = os.path.join(examples, "libexample_tasks.so")
    result = zemlo_dse("experiment", *GRID, "-o", out, "--task-library", library, cwd=str(out.parent))
    assert result.returncode == 0, result.stdout + result.stderr
    return out, result, library


def test_every_step_policy_and_method_has_its_ratio(experiment):
    out, result, _ = experiment
    assert result.stdout.splitlines()[0] == "zemlo-dse: 45 runs (3 steps x 5 sets x 3 policies)"
    rows = read_csv(out / "acceptance.csv")
    keys = [(r["utilisation"], r["policy"], r["method"]) for r in rows]
    assert keys == [(u, p, m) for u in ("0.6", "0.8", "1") for p in ("RM", "EDF", "NP-RM")
                    for m in ("simulation", "analysis")]
    for r in rows:
        assert r["sets"] == "5"
        assert float(r["acceptance_ratio"]) == pytest.approx(int(r["accepted"]) / 5)
    ratio = {(r["utilisation"], r["policy"], r["method"]): float(r["acceptance_ratio"]) for r in rows}
    # Implicit deadlines, synchronous releases: EDF accepts every set up to a
    # load of 1 (the WCETs are rounded down), both ways.
    for u in ("0.6", "0.8", "1"):
        assert ratio[(u, "EDF", "simulation")] == ratio[(u, "EDF", "analysis")] == 1.0
        assert ratio[(u, "RM", "simulation")] <= 1.0
    assert os.path.getsize(out / "acceptance.png") > 0 and os.path.getsize(out / "acceptance.svg") > 0


def test_verdicts_of_each_set_agree_where_the_analysis_is_exact(experiment):
    out, _, _ = experiment
    rows = read_csv(out / "sets.csv")
    assert len(rows) == 45
    for r in rows:
        assert r["error"] == ""
        if r["policy"] in ("RM", "EDF"):  # exact for these sets over one hyperperiod
            assert r["simulation"] == r["analysis"], r
        else:  # non-preemptive: the analysis is sufficient, the synchronous run one case
            assert r["analysis"] == "rejected" or r["simulation"] == "accepted", r


def test_the_documents_are_those_of_single_runs(experiment, tmp_path):
    out, _, _ = experiment
    stems = sorted(str(p)[:-len(".out.xml")] for p in (out / "runs").rglob("*.out.xml"))
    assert len(stems) == 45
    alone = tmp_path / "alone.xml"
    for stem in stems:
        done = subprocess.run([os.environ["ZEMLO_XML"], stem + ".xml", "--xml_system_metrics=%s" % alone,
                               "--timeout=600"], stdin=subprocess.DEVNULL, capture_output=True)
        assert done.returncode == 0, done.stderr
        with open(stem + ".out.xml", "rb") as f:
            assert f.read() == alone.read_bytes(), stem


def test_run_again_resumes_and_another_experiment_is_refused(experiment, zemlo_dse):
    out, _, library = experiment
    before = (out / "acceptance.csv").read_text()
    runs = sorted((out / "runs").rglob("*.out.xml"))
    assert len(runs) == 45
    runs[0].unlink()
    again = zemlo_dse("experiment", *GRID, "-o", out, "--task-library", library, cwd=str(out.parent))
    assert again.returncode == 0, again.stderr
    assert "44 already run, resuming" in again.stdout
    assert (out / "acceptance.csv").read_text() == before
    other = zemlo_dse("experiment", *GRID, "--seed", "2", "-o", out, "--task-library", library,
                      cwd=str(out.parent))
    assert other.returncode == 2
    assert "holds another experiment" in other.stderr


def test_bad_options_are_named(zemlo_dse, tmp_path, examples):
    library = os.path.join(examples, "libexample_tasks.so")
    cases = [
        (["--policies", "rm,lottery"], "unknown policy lottery"),
        (["--utilisation", "0.5:1.0"], "--utilisation takes FROM:TO:STEP"),
        (["--tasks", "1", "--utilisation", "0.5:1.5:0.5"], "needs more than 1 tasks"),
        (["--periods", "set:"], "--periods takes"),
    ]
    for options, message in cases:
        result = zemlo_dse("experiment", *options, "-o", tmp_path / "x", "--task-library", library, cwd=str(tmp_path))
        assert result.returncode == 2, options
        assert message in result.stderr, (options, result.stderr)


def _remote_sets(experiment, zemlo_dse, tmp_path, logins, hosts_arguments, env=None):
    """The first two sets at 0.8 over the hosts of `logins`: the same sets as
    the local experiment's, with the same verdicts. GNU parallel's job log:
    (host, command) of each job."""
    out, _, library = experiment
    remote_out = tmp_path / "remote"
    result = zemlo_dse("experiment", "--tasks", "3", "--utilisation", "0.8:0.8:0.1", "--sets", "2",
                       "--policies", "rm,edf", "--periods", "set:10,20,25,40,50,100", "-o", remote_out,
                       "--task-library", library, "--sshloginfile", logins, *hosts_arguments,
                       cwd=str(tmp_path), env=env)
    assert result.returncode == 0, result.stdout + result.stderr
    local = [r for r in read_csv(out / "sets.csv")
             if r["utilisation"] == "0.8" and r["set"] in ("0", "1") and r["policy"] in ("RM", "EDF")]
    remote = read_csv(remote_out / "sets.csv")
    assert sorted(map(sorted, (r.items() for r in remote))) == sorted(map(sorted, (r.items() for r in local)))
    with open(remote_out / "joblog") as f:
        return [(line.split("\t")[1], line.split("\t")[-1]) for line in f.read().splitlines()[1:]]


def test_many_hosts_run_the_same_sets_with_descriptions_too_long_for_a_command_as_files(experiment, zemlo_dse,
                                                                                       tmp_path):
    from conftest import HERE
    out, _, _ = experiment
    # The RM descriptions of these sets are longer than the EDF ones: with
    # the longest EDF one the most that goes in a command, the RM ones go as
    # files, a job each, the EDF ones in the jobs' commands.
    sizes = {p.name: p.stat().st_size for p in (out / "runs" / "u0.8").glob("[01]-*.xml")
             if not p.name.endswith(".out.xml")}
    limit = max(size for name, size in sizes.items() if name.endswith("-edf.xml"))
    assert min(size for name, size in sizes.items() if name.endswith("-rm.xml")) > limit
    hosts = tmp_path / "hosts"
    hosts.mkdir()
    logins = tmp_path / "logins"
    logins.write_text("1/alpha\n1/beta\n")
    jobs = _remote_sets(experiment, zemlo_dse, tmp_path, logins, ["--ssh", os.path.join(HERE, "fake_ssh")],
                        env=dict(os.environ, FAKE_HOSTS=str(hosts), ZEMLO_DSE_INLINE_BYTES=str(limit)))
    assert {host for host, _ in jobs} == {"alpha", "beta"}
    as_files = sorted(command.split()[-1] for _, command in jobs if "--input" not in command)
    assert as_files == ["runs/u0.8/0-rm", "runs/u0.8/1-rm"]


def test_real_ssh_hosts_run_the_same_sets_several_a_job(experiment, hosts, zemlo_dse, tmp_path):
    """Over two OpenSSH servers on 127.0.0.1, two runs a job."""
    logins = hosts.logins(jobs=1)
    jobs = _remote_sets(experiment, zemlo_dse, tmp_path, logins,
                        hosts.arguments(logins, os.environ["ZEMLO_XML"])[2:] + ["--runs-per-job", "2"])
    assert len(jobs) == 2 and {host for host, _ in jobs} == {hosts.alpha.login, hosts.beta.login}
