"""zemlo-dse end to end against faults around a sweep: a file system that
refuses it (a file in the way, read-only, full at the start or in the
middle), damaged point records, and two sweeps in one folder."""

import os
import shlex
import shutil
import subprocess
import time

import pytest

from test_sweep import SPACE, SYSTEM, points_run, sweep  # noqa: F401 (the shared uninterrupted sweep)


def test_an_output_folder_in_the_way_of_a_file_is_refused_with_the_path(zemlo_dse, examples, tmp_path):
    blocker = tmp_path / "file"
    blocker.write_text("not a folder\n")
    for out, path in ((blocker, blocker), (blocker / "out", blocker / "out")):
        result = zemlo_dse(SYSTEM, SPACE, "-o", out, cwd=examples)
        assert result.returncode == 2, result.stderr
        assert "zemlo-dse: error: cannot use the output folder %s: %s: Not a directory" % (out, path) \
            in result.stderr
        assert "Traceback" not in result.stderr
    assert blocker.read_text() == "not a folder\n"


@pytest.fixture(scope="module")
def own_mounts(tmp_path_factory):
    """Runs a shell script in a mount namespace of its own (unshare), where
    it mounts small or read-only file systems (tmpfs) without privileges.
    Skipped where the system does not let an unprivileged user do that."""
    probe = tmp_path_factory.mktemp("probe")
    command = ["unshare", "--user", "--map-root-user", "--mount", "sh", "-c"]
    try:
        ok = subprocess.run(command + ["mount -t tmpfs -o size=64k none %s" % shlex.quote(str(probe))],
                            capture_output=True, timeout=30).returncode == 0
    except OSError:
        ok = False
    if not ok:
        pytest.skip("unshare cannot mount a file system of the test's own here (user namespaces disabled?)")

    def run(script, **kwargs):
        return subprocess.run(command + [script], capture_output=True, text=True, timeout=240, **kwargs)
    return run


def dse_command(zemlo_dse, out, *more):
    return " ".join(shlex.quote(str(a)) for a in [zemlo_dse.program, SYSTEM, SPACE, "-o", out] + list(more))


@pytest.mark.parametrize("mount, out, error", [
    ("-o ro", "out", "Read-only file system"),
    ("-o size=64k", "out", "No space left on device"),
], ids=["read_only", "full"])
def test_a_file_system_that_refuses_the_sweep_at_its_start_is_named(own_mounts, zemlo_dse, examples, tmp_path,
                                                                   mount, out, error):
    disk = tmp_path / "disk"
    disk.mkdir()
    folder = disk / out
    # the full disk is filled up before the sweep; dd's own complaint is expected
    result = own_mounts("mount -t tmpfs %s none %s && { dd if=/dev/zero of=%s/filler bs=4k 2>/dev/null; true; } "
                        "&& %s" % (mount, disk, disk, dse_command(zemlo_dse, folder)) if "size" in mount else
                        "mount -t tmpfs %s none %s && %s" % (mount, disk, dse_command(zemlo_dse, folder)),
                        cwd=examples)
    assert result.returncode == 2, result.stdout + result.stderr
    assert "zemlo-dse: error: cannot use the output folder %s: %s" % (folder, folder) in result.stderr
    assert error in result.stderr
    assert "Traceback" not in result.stderr


def test_a_disk_full_in_the_middle_stops_the_sweep_and_a_run_with_space_completes_it(
        sweep, own_mounts, zemlo_dse, examples, tmp_path):  # noqa: F811
    disk, kept = tmp_path / "disk", tmp_path / "kept"
    disk.mkdir()
    kept.mkdir()
    out = disk / "out"
    # Room for a few points of 27 (each leaves four files): the sweep stops,
    # with what it did kept; once the filler is gone the same command
    # completes it.
    script = """
        mount -t tmpfs -o size=1m none {disk} || exit 99
        dd if=/dev/zero of={disk}/filler bs=4k count=200 2>/dev/null
        {dse} --points-per-job 1 > {kept}/first.out 2> {kept}/first.err
        echo $? > {kept}/first.status
        ls {out}/points | grep -c status > {kept}/first.points
        rm {disk}/filler
        {dse} --points-per-job 1 > {kept}/second.out 2> {kept}/second.err
        echo $? > {kept}/second.status
        cp {out}/results.csv {out}/pareto.csv {kept}/
    """.format(disk=disk, kept=kept, out=out, dse=dse_command(zemlo_dse, out))
    result = own_mounts(script, cwd=examples)
    assert result.returncode == 0, result.stdout + result.stderr
    first_err = (kept / "first.err").read_text()
    assert (kept / "first.status").read_text().strip() == "1", first_err
    assert "No space left on device" in first_err
    assert "run the same command again" in first_err
    assert "Traceback" not in first_err
    second = (kept / "second.out").read_text()
    assert (kept / "second.status").read_text().strip() == "0", (kept / "second.err").read_text()
    assert "points already run, resuming" in second
    assert (kept / "results.csv").read_bytes() == (sweep[0] / "results.csv").read_bytes()
    assert (kept / "pareto.csv").read_bytes() == (sweep[0] / "pareto.csv").read_bytes()


def test_damaged_point_records_mean_the_point_has_not_run(sweep, zemlo_dse, examples, tmp_path):  # noqa: F811
    out = tmp_path / "out"
    shutil.copytree(sweep[0], out)
    (out / "results.csv").unlink()
    points = out / "points"
    stems = sorted(name[:-len(".status")] for name in os.listdir(points) if name.endswith(".status"))
    damaged = {
        stems[0]: ("status", "garbage\n"),      # not a number
        stems[1]: ("status", ""),               # empty
        stems[2]: ("out.xml", ""),              # the document of a run that succeeded, emptied
        stems[3]: ("out.xml", (points / (stems[3] + ".out.xml")).read_text()[:60]),  # cut short
    }
    for stem, (suffix, text) in damaged.items():
        (points / ("%s.%s" % (stem, suffix))).write_text(text)
    result = zemlo_dse(SYSTEM, SPACE, "-o", out, "--points-per-job", "4", cwd=examples)
    assert result.returncode == 0, result.stderr
    assert "27 points: 4 run now, 23 from an earlier run; 27 ok, 0 failed" in result.stdout
    assert (out / "results.csv").read_bytes() == (sweep[0] / "results.csv").read_bytes()
    # the four points, and only they, ran once, in one job
    assert points_run(out) == [stems[:4]]
    for stem in damaged:
        assert (points / (stem + ".status")).read_text() == "0\n"


def test_a_second_sweep_into_a_folder_in_use_is_refused(zemlo_dse, examples, tmp_path):
    # points slowed down, so that the first sweep is still running
    slow = tmp_path / "slow-zemlo-xml"
    slow.write_text("#!/bin/sh\nsleep 0.3\nexec %s \"$@\"\n" % shlex.quote(os.environ["ZEMLO_XML"]))
    slow.chmod(0o755)
    out = tmp_path / "out"
    first = subprocess.Popen([zemlo_dse.program, SYSTEM, SPACE, "-o", str(out), "--zemlo-xml", str(slow),
                              "--points-per-job", "1", "--jobs", "2"], cwd=examples, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    deadline = time.time() + 60
    while not (out / "points").exists() and time.time() < deadline:
        time.sleep(0.02)
    second = zemlo_dse(SYSTEM, SPACE, "-o", out, "--zemlo-xml", slow, "--points-per-job", "1", cwd=examples)
    assert first.poll() is None, "the first sweep ended before the second started"
    assert second.returncode == 2
    assert "zemlo-dse: error: the output folder %s is in use by another sweep (zemlo-dse process %d); wait for it " \
           "to end, or choose another folder" % (out, first.pid) in second.stderr
    stdout, stderr = first.communicate(timeout=120)
    assert first.returncode == 0, stderr
    ran = [p for job in points_run(out) for p in job]
    assert len(ran) == len(set(ran)) == 27
    # once the first has ended, the folder is free
    again = zemlo_dse(SYSTEM, SPACE, "-o", out, "--zemlo-xml", slow, "--points-per-job", "1", cwd=examples)
    assert again.returncode == 0, again.stderr
    assert "27 points: 0 run now, 27 from an earlier run" in again.stdout
