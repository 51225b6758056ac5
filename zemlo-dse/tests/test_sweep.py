"""zemlo-dse end to end, through GNU parallel and the real zemlo-xml, on
design spaces of the pipeline example (pipeline_dse.xml)."""

import csv
import os
import pathlib
import re
import signal
import subprocess
import time
import xml.etree.ElementTree as ET

import pytest

from conftest import HERE, NAMESPACE, assert_no_sanitizer_report

SPACE = os.path.join(HERE, "pipeline_space.xml")
SYSTEM = "pipeline_dse.xml"
METRICS = ["comm_synch/filtered/read_throughput", "rtos/rtos2/plat_utilization", "rtos/rtos1/plat_utilization"]


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def points_run(out):
    """The points of each job of the last sweep in the folder, from GNU
    parallel's job log (the job script's arguments after the points folder)."""
    with open(out / "joblog") as f:
        return [line.split("\t")[-1].split()[7:] for line in f.read().splitlines()[1:]]


@pytest.fixture(scope="module")
def sweep(zemlo_dse, examples, tmp_path_factory):
    """One uninterrupted sweep of the 27 admitted points, four to a job,
    shared by the tests that only read its results."""
    out = tmp_path_factory.mktemp("sweep") / "out"
    result = zemlo_dse(SYSTEM, SPACE, "-o", out, "--points-per-job", "4", cwd=examples)
    assert result.returncode == 0, result.stderr
    return out, result


def test_points_are_counted_before_the_run_and_rules_remove_the_right_ones(sweep):
    out, result = sweep
    assert result.stdout.splitlines()[0] == \
        "zemlo-dse: 27 design points to run (36 in the full factorial design, 9 removed by the rules)"
    rows = read_csv(out / "results.csv")
    kept = {(int(r["cpu1_mhz"]), int(r["cpu2_mhz"]), int(r["cpu1_slots"])) for r in rows}
    assert kept == {(f1, f2, s) for f1 in (64, 128, 256, 512) for f2 in (64, 128, 256) for s in (1, 2, 3)
                    if f1 + f2 <= 512}
    assert len(rows) == 27
    assert all(r["status"] == "ok" and r["reason"] == "" for r in rows)


def run_zemlo_xml(examples, tmp_path, values):
    """zemlo-xml on its own, on a configuration written here by hand."""
    config, output = tmp_path / "point.xml", tmp_path / "metrics.xml"
    config.write_text('<simulator_input_interface xmlns="%s" version="1.4">%s</simulator_input_interface>' % (
        NAMESPACE, "".join('<parameter name="%s" value="%s"/>' % kv for kv in values.items())))
    done = subprocess.run([os.environ["ZEMLO_XML"], SYSTEM, "--xml_system_configuration=%s" % config,
                           "--xml_system_metrics_definition=%s" % SPACE, "--xml_system_metrics=%s" % output],
                          cwd=examples, check=True, capture_output=True, text=True)
    assert_no_sanitizer_report(done.stderr)
    root = ET.parse(output).getroot()
    return {e.get("name"): e.get("value") for e in root.findall("{%s}system_metric" % NAMESPACE)}


@pytest.mark.parametrize("values", [
    {"cpu1_mhz": "64", "cpu2_mhz": "64", "cpu1_slots": "1"},
    {"cpu1_mhz": "256", "cpu2_mhz": "128", "cpu1_slots": "3"},
    {"cpu1_mhz": "128", "cpu2_mhz": "256", "cpu1_slots": "2"},
])
def test_csv_matches_single_zemlo_xml_runs(sweep, examples, tmp_path, values):
    out, _ = sweep
    (row,) = [r for r in read_csv(out / "results.csv") if all(r[k] == v for k, v in values.items())]
    alone = run_zemlo_xml(examples, tmp_path, values)
    assert {m: row[m] for m in METRICS} == {m: alone[m] for m in METRICS}


def single_run(cwd, out, arguments):
    """zemlo-xml run once on its own, as a sweep's job runs a point in its
    batch: (exit status, output document, log) with the document written to
    `out`."""
    done = subprocess.run([os.environ["ZEMLO_XML"]] + arguments + ["--xml_system_metrics=%s" % out],
                          cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          env=dict(os.environ, SC_COPYRIGHT_MESSAGE="DISABLE"))
    return done.returncode, out.read_bytes(), done.stdout


def test_the_points_files_are_those_of_single_runs(sweep, examples, tmp_path):
    out, _ = sweep
    stems = sorted(str(p)[:-len(".in.xml")] for p in (out / "points").glob("*.in.xml"))
    assert len(stems) == 27
    for stem in stems:
        alone = single_run(examples, tmp_path / "alone.xml", [
            SYSTEM, "--xml_system_configuration=%s.in.xml" % stem, "--xml_system_metrics_definition=%s" % SPACE,
            "--timeout=3600"])
        with open(stem + ".status") as f:
            status = int(f.read())
        with open(stem + ".out.xml", "rb") as f, open(stem + ".log", "rb") as g:
            assert (status, f.read(), g.read()) == alone, stem


def test_pareto_csv_plot_and_summary(sweep):
    out, result = sweep
    rows = read_csv(out / "results.csv")
    front = read_csv(out / "pareto.csv")
    assert front and all(r in rows for r in front)
    # the best throughput and the lightest cpu2 (ties broken by the other
    # metric) are on the front whatever else
    best = max(rows, key=lambda r: (float(r[METRICS[0]]), -float(r[METRICS[1]])))
    lightest = min(rows, key=lambda r: (float(r[METRICS[1]]), -float(r[METRICS[0]])))
    assert best in front and lightest in front
    assert (out / "pareto.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert "<svg" in (out / "pareto.svg").read_text()
    assert "27 points: 27 run now, 0 from an earlier run; 27 ok, 0 failed" in result.stdout
    assert "comm_synch/filtered/read_throughput big   %s K at point" % best[METRICS[0]] in result.stdout
    assert "Pareto front: %d points" % len(front) in result.stdout


def test_failing_points_are_recorded_and_the_sweep_goes_on(zemlo_dse, examples, write, tmp_path):
    # A simulation time parameter lets one point outrun the time-out; four
    # slots for cpu1 beside the one of cpu2 overflow the four-slot frame.
    with open(os.path.join(examples, SYSTEM)) as f:
        system = write("timed.xml", f.read().replace('<simulation_time value="10"', '<simulation_time value="_ms"'))
    space = write("space.xml", open(SPACE).read().replace('max="512"/>', 'max="64"/>').replace(
        'max="256"/>', 'max="128"/>').replace(
        '<parameter name="cpu1_slots" type="integer" min="1" max="3" step="1"/>',
        '<parameter name="cpu1_slots" type="integer" min="3" max="4"/>'
        '<parameter name="ms" type="string"><item value="10"/><item value="1000000"/></parameter>'))
    result = zemlo_dse(system, space, "-o", tmp_path / "out", "--timeout", "2", cwd=examples)
    assert result.returncode == 0, result.stderr
    rows = {(r["cpu2_mhz"], r["cpu1_slots"], r["ms"]): r for r in read_csv(tmp_path / "out" / "results.csv")}
    assert len(rows) == 8
    for (mhz, slots, ms), r in rows.items():
        if slots == "4":
            assert r["status"] == "failed"
            assert r["reason"].startswith("error document: Error: ZemLO/platform: Trying to assign")
        elif ms == "1000000":
            assert (r["status"], r["reason"]) == ("failed", "error document: Timed out: the run was still going "
                                                  "after 2 s of wall time (--timeout=2), so it was ended.")
        else:
            assert r["status"] == "ok" and float(r[METRICS[0]]) > 0
        assert (r[METRICS[0]] == "") == (r["status"] == "failed")
    assert "8 points: 8 run now, 0 from an earlier run; 2 ok, 6 failed" in result.stdout
    # an error document too is that of a single run
    failed = min(int(r["point"]) for r in rows.values() if r["cpu1_slots"] == "4" and r["ms"] == "10")
    (stem,) = [str(p)[:-len(".in.xml")] for p in (tmp_path / "out" / "points").glob("*.in.xml")
               if int(p.name.split(".")[0]) == failed]
    alone = single_run(examples, tmp_path / "alone.xml", [system, "--xml_system_configuration=%s.in.xml" % stem,
                                                         "--xml_system_metrics_definition=%s" % space, "--timeout=2"])
    assert alone[0] == 255
    with open(stem + ".status") as f, open(stem + ".out.xml", "rb") as g, open(stem + ".log", "rb") as h:
        assert (int(f.read()), g.read(), h.read()) == alone


def status_files(out):
    folder = out / "points"
    return [n for n in os.listdir(folder) if n.endswith(".status")] if folder.exists() else []


@pytest.mark.parametrize("stop, per_job", [(signal.SIGINT, "1"), (signal.SIGINT, "9"), (signal.SIGKILL, "3")],
                         ids=["interrupt", "interrupt_in_a_batch", "kill"])
def test_a_sweep_stopped_part_way_resumes_to_identical_results(sweep, zemlo_dse, examples, tmp_path, stop, per_job):
    out = tmp_path / "out"
    command = [zemlo_dse.program, SYSTEM, SPACE, "-o", str(out), "--points-per-job", per_job]
    # its own process group, as a terminal's foreground job: the signal goes
    # to the driver, GNU parallel and the jobs alike
    process = subprocess.Popen(command, cwd=examples, start_new_session=True, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
    deadline = time.time() + 60
    while len(status_files(out)) < 5 and time.time() < deadline:
        time.sleep(0.05)
    os.killpg(process.pid, stop)
    _, stderr = process.communicate(timeout=60)
    assert_no_sanitizer_report(stderr)
    # GNU parallel runs each job in a process group of its own: a job that
    # outlives a killed sweep completes its point on its own; wait until none
    # is left running
    done, settled_since = len(status_files(out)), time.time()
    while time.time() - settled_since < 1 and time.time() < deadline:
        time.sleep(0.1)
        if len(status_files(out)) != done:
            done, settled_since = len(status_files(out)), time.time()
    assert 5 <= done < 27
    assert not (out / "results.csv").exists()
    if stop == signal.SIGINT:
        assert process.returncode == 130
        # the driver counted before the last jobs ended: as many missing
        # points as are missing now, or more
        reported = re.search(r"sweep interrupted: (\d+) of 27 points have no outcome", stderr)
        assert reported, stderr
        assert 27 - done <= int(reported.group(1)) <= 27 - 5

    resumed = zemlo_dse(SYSTEM, SPACE, "-o", out, "--points-per-job", per_job, cwd=examples)
    assert resumed.returncode == 0, resumed.stderr
    assert "%d points already run, resuming" % done in resumed.stdout
    assert "27 points: %d run now, %d from an earlier run" % (27 - done, done) in resumed.stdout
    assert (out / "results.csv").read_bytes() == (sweep[0] / "results.csv").read_bytes()
    assert (out / "pareto.csv").read_bytes() == (sweep[0] / "pareto.csv").read_bytes()
    # the second run ran the points the first left, each once
    with open(out / "joblog") as f:
        assert all(line.split("\t")[6] == "0" for line in f.read().splitlines()[1:])
    ran = [p for job in points_run(out) for p in job]
    assert len(ran) == len(set(ran)) == 27 - done


def test_paths_with_what_a_shell_takes_for_its_own_reach_the_batch_whole(sweep, zemlo_dse, examples, tmp_path):
    # The job script quotes each path for the lines of zemlo-xml --batch.
    folder = tmp_path / "it's a \"folder\" \\ $HOME `x`"
    folder.mkdir()
    system = folder / "pipeline's.xml"
    system.write_text((pathlib.Path(examples) / SYSTEM).read_text())
    out = folder / "out 'here'"
    result = zemlo_dse(system, SPACE, "-o", out, "--sample", "3", "--seed", "3", cwd=examples)
    assert result.returncode == 0, result.stderr
    local = {r["point"]: r for r in read_csv(sweep[0] / "results.csv")}
    rows = read_csv(out / "results.csv")
    assert len(rows) == 3 and all(r == local[r["point"]] for r in rows)


def test_many_hosts_get_their_files_and_return_the_results(sweep, zemlo_dse, examples, tmp_path):
    hosts = tmp_path / "hosts"
    hosts.mkdir()
    logins = tmp_path / "logins"
    logins.write_text("1/alpha\n1/beta\n")
    out = tmp_path / "out"
    result = zemlo_dse(SYSTEM, SPACE, "-o", out, "--sample", "4", "--seed", "3", "--sshloginfile", logins,
                       "--ssh", os.path.join(HERE, "fake_ssh"), cwd=examples, env=dict(os.environ, FAKE_HOSTS=str(hosts)))
    assert result.returncode == 0, result.stderr
    # the same rows as the local sweep gave for the sampled points
    local = {r["point"]: r for r in read_csv(sweep[0] / "results.csv")}
    remote = read_csv(out / "results.csv")
    assert len(remote) == 4
    assert all(r == local[r["point"]] for r in remote)
    log = (hosts / "ssh.log").read_text().splitlines()
    for host in ("alpha", "beta"):
        # the job script, the description, the design space and the task
        # library went to each host, and each host ran jobs
        assert any(line.startswith(host + ": rsync --server") for line in log)
        assert any(line.startswith(host + ": exec perl") for line in log)
    with open(out / "joblog") as f:
        assert {line.split("\t")[1] for line in f.read().splitlines()[1:]} == {"alpha", "beta"}
    # no point file is left on the hosts (the job script removes them)
    left = [os.path.join(d, n) for d, _, names in os.walk(hosts) for n in names if n.endswith(".xml")
            and "points" in d]
    assert left == []


@pytest.mark.parametrize("arguments, message", [
    (["missing.xml", SPACE], "cannot read the system description missing.xml"),
    (["pipeline_tdma.xml", SPACE], "defines parameters 'cpu1_mhz', 'cpu1_slots', 'cpu2_mhz', which the system "
                                   "description pipeline_tdma.xml never uses"),
    (["design_space.xml", SPACE], "refers to parameters '_bus_accuracy', '_filter_instructions'"),
    ([SYSTEM, os.path.join(HERE, "metrics_only_space.xml")], "metrics_only_space.xml defines no parameter"),
    ([SYSTEM, SPACE, "--plot", METRICS[0], METRICS[2]], "the plot's metric rtos/rtos1/plat_utilization has no "
                                                        "desired direction"),
    ([SYSTEM, SPACE, "--plot", METRICS[0], "task/x/utilization"], "metric 'task/x/utilization' is not among"),
    ([SYSTEM, SPACE, "--zemlo-xml", "/nonexistent/zemlo-xml"], "the zemlo-xml program /nonexistent/zemlo-xml is "
                                                              "not there"),
    ([SYSTEM, SPACE, "--sample", "0"], "--sample must be at least 1"),
    ([SYSTEM, SPACE, "--timeout", "-1"], "--timeout must be from 0 to 1000000000 seconds, not -1"),
    ([SYSTEM, SPACE, "--timeout", "1000000001"], "--timeout must be from 0 to 1000000000 seconds"),
    ([SYSTEM, SPACE, "--ssh", "ssh"], "--ssh needs --sshloginfile"),
    ([SYSTEM, SPACE, "--points-per-job", "0"], "--points-per-job must be at least 1"),
    ([SYSTEM, SPACE, "--zemlo-xml", "/bin/true"], "the zemlo-xml program /bin/true has no --batch"),
])
def test_bad_input_is_refused_before_anything_runs(zemlo_dse, examples, tmp_path, arguments, message):
    result = zemlo_dse(*arguments, "-o", tmp_path / "out", cwd=examples)
    assert result.returncode == 2
    assert message in result.stderr
    assert not (tmp_path / "out").exists()


def test_sshloginfile_naming_this_machine_as_colon_is_refused(zemlo_dse, examples, tmp_path):
    logins = tmp_path / "logins"
    logins.write_text("# hosts\n2/:\n")
    result = zemlo_dse(SYSTEM, SPACE, "-o", tmp_path / "out", "--sshloginfile", logins, cwd=examples)
    assert result.returncode == 2
    assert "names this machine as ':'" in result.stderr


def test_an_output_folder_of_another_sweep_is_refused(sweep, zemlo_dse, examples):
    out, _ = sweep
    before = (out / "results.csv").read_bytes()
    result = zemlo_dse(SYSTEM, SPACE, "-o", out, "--sample", "5", "--points-per-job", "4", cwd=examples)
    assert result.returncode == 2
    assert "holds a sweep of other inputs (they differ in: points)" in result.stderr
    assert (out / "results.csv").read_bytes() == before


def svg_texts(path):
    return [t.text or "" for t in ET.parse(path).getroot().iter("{http://www.w3.org/2000/svg}text")]


def two_metric_front(rows, x, y):
    """The points no other beats on both plotted metrics (both smaller is
    better here), worked out on the rows as written."""
    keys = [(float(r[x]), float(r[y])) for r in rows]
    return [k for k in keys if not any(o[0] <= k[0] and o[1] <= k[1] and o != k for o in keys)]


def test_plot_says_which_front_it_shows_with_flags_as_two_levels(zemlo_dse, examples, tmp_path):
    # The priorities example has three metrics with a direction; the plot
    # shows two of them, the first a flag (a deadline missed or not).
    out = tmp_path / "out"
    result = zemlo_dse("priorities_dse.xml", "priorities_dse_space.xml", "-o", out, cwd=examples)
    assert result.returncode == 0, result.stderr
    rows = [r for r in read_csv(out / "results.csv") if r["status"] == "ok"]
    full = read_csv(out / "pareto.csv")
    x, y = "rtos__rtos__miss_deadlines", "task__control__max_response_time"
    two = two_metric_front(rows, x, y)
    assert len(two) < len(full)  # the case the legend must tell apart
    texts = svg_texts(out / "pareto.svg")
    assert "priorities_dse.xml over priorities_dse_space.xml: %d of %d points ok" % (len(rows), len(rows)) in texts
    assert "Pareto front over these 2 metrics (%d)" % len(two) in texts
    assert "Pareto front over all 3 metrics with a direction, pareto.csv (%d points)" % len(full) in texts
    assert "design points (%d)" % len(rows) in texts
    # the flag's axis: two levels, not a scale from 0 to 1
    assert "no (0)" in texts and "yes (1)" in texts
    assert not any(t in texts for t in ("0.2", "0.4", "0.6", "0.8"))
    assert (out / "pareto.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_plot_of_two_metrics_with_a_direction_shows_one_front(sweep):
    out, result = sweep
    front = read_csv(out / "pareto.csv")
    texts = svg_texts(out / "pareto.svg")
    assert "Pareto front, pareto.csv (%d)" % len(front) in texts
    assert not any(t.startswith("Pareto front over") for t in texts)
    assert "pipeline_dse.xml over pipeline_space.xml: 27 of 27 points ok" in texts


# A trillion points of the pipeline example: its two clocks from 32 MHz to
# 1 THz and cpu1's slots.
HUGE = """<?xml version="1.0" encoding="UTF-8"?>
<design_space xmlns="http://www.multicube.eu/" version="1.4">
  <parameters>
    <parameter name="cpu1_mhz" type="integer" min="32" max="1000031"/>
    <parameter name="cpu2_mhz" type="integer" min="32" max="1000031"/>
    <parameter name="cpu1_slots" type="integer" min="1" max="3"/>
  </parameters>
  <system_metrics>
    <system_metric name="comm_synch/filtered/read_throughput" unit="K" desired="big"/>
  </system_metrics>
  <rules>
    <rule name="cpu2_not_faster">
      <less-equal><parameter name="cpu2_mhz"/><parameter name="cpu1_mhz"/></less-equal>
    </rule>
  </rules>
</design_space>
"""


def test_a_huge_space_is_sampled_and_its_full_design_refused_up_front(zemlo_dse, examples, write, tmp_path):
    space = write("huge.xml", HUGE)
    out = tmp_path / "out"
    started = time.time()
    full = zemlo_dse(SYSTEM, space, "-o", out, cwd=examples)
    assert full.returncode == 2
    assert "the full factorial design has 3000000000000 points, more than 1000000 (--max-points): run a sample " \
           "of it (--sample N), or raise --max-points" in full.stderr
    assert not out.exists()
    sampled = zemlo_dse(SYSTEM, space, "-o", out, "--sample", "6", "--seed", "4", cwd=examples)
    assert time.time() - started < 120
    assert sampled.returncode == 0, sampled.stderr
    first = sampled.stdout.splitlines()[0]
    drawn = re.fullmatch(r"zemlo-dse: 6 design points to run \(a sample with seed 4 of the 3000000000000 points of "
                         r"the full factorial design; the rules removed (\d+) of the (\d+) points drawn\)", first)
    assert drawn, first
    assert int(drawn.group(2)) == 6 + int(drawn.group(1))
    rows = read_csv(out / "results.csv")
    assert len(rows) == 6 and all(int(r["cpu2_mhz"]) <= int(r["cpu1_mhz"]) for r in rows)
    # the point number names the values: first parameter slowest
    for r in rows:
        assert int(r["point"]) == ((int(r["cpu1_mhz"]) - 32) * 1000000 + int(r["cpu2_mhz"]) - 32) * 3 \
            + int(r["cpu1_slots"])


POLICIES_SPACE = "policies_dse_space.xml"


def test_a_parameter_chooses_the_dispatch_policy(zemlo_dse, examples, tmp_path):
    result = zemlo_dse("policies_dse.xml", POLICIES_SPACE, "-o", tmp_path / "out", cwd=examples)
    assert result.returncode == 0, result.stderr
    rows = {(r["policy"], r["video_wcet_ms"]): r for r in read_csv(tmp_path / "out" / "results.csv")}
    assert len(rows) == 8 and all(r["status"] == "ok" for r in rows.values())
    misses = {key: r["rtos__rtos__miss_deadlines"] for key, r in rows.items()}
    # response-time analysis: video meets its deadline under rate monotonic
    # up to 2 ms of work, earliest deadline first up to the full load (3 ms)
    assert misses == {("rate_monotonic", "1"): "0", ("rate_monotonic", "2"): "0", ("rate_monotonic", "3"): "1",
                      ("rate_monotonic", "4"): "1", ("earliest_deadline_first", "1"): "0",
                      ("earliest_deadline_first", "2"): "0", ("earliest_deadline_first", "3"): "0",
                      ("earliest_deadline_first", "4"): "1"}
    video = {key: r["task__video__max_response_time"] for key, r in rows.items()}
    assert video[("rate_monotonic", "1")] == "9.000000" and video[("rate_monotonic", "2")] == "10.000000"
    assert video[("earliest_deadline_first", "3")] == "15.000000"
