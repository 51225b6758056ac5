"""How points are grouped into GNU parallel's jobs: the job slots GNU
parallel runs at once, the default points of a job, and the inline jobs on
hosts (their inputs in one argument, within the length of a command)."""

import pytest

from zemlo_dse import sweep
from zemlo_dse.sweep import Records, job_slots, points_per_job


@pytest.mark.parametrize("jobs, cores, slots", [
    (None, 8, 8), ("3", 8, 3), ("+2", 8, 10), ("-2", 8, 6), ("-9", 8, 1), ("50%", 8, 4), ("10%", 8, 1),
    ("0", 8, 8), ("many", 8, 8),
])
def test_job_slots_follow_gnu_parallels_jobs(jobs, cores, slots):
    assert job_slots(jobs, cores) == slots


@pytest.mark.parametrize("points, slots, per_job", [
    (1, 2, 1), (8, 2, 1), (9, 2, 2), (400, 2, 50), (400, 4, 25), (10 ** 6, 2, 250), (10 ** 6, 0, 250),
])
def test_a_job_slot_runs_four_jobs_of_at_most_250_points(points, slots, per_job):
    assert points_per_job(points, slots) == per_job


def records(documents, per_job, monkeypatch, budget):
    monkeypatch.setattr(sweep, "INLINE_BYTES", budget)
    grouped = Records([("%d" % i, "unused", d) for i, d in enumerate(documents)], per_job)
    jobs = [record[:-1].split(b"\x01") for record in grouped]
    assert all(len(job) % 2 == 0 for job in jobs)
    return [[(job[i].decode(), len(job[i + 1])) for i in range(0, len(job), 2)] for job in jobs], grouped


def test_inline_jobs_hold_at_most_their_points_and_bytes(monkeypatch):
    # a point counts its name and two separators besides its input
    documents = [b"a" * n for n in (48, 48, 40, 30, 100, 101, 10, 10, 10)] + [b"x\x01y"]
    jobs, grouped = records(documents, 3, monkeypatch, 100)
    assert jobs == [[("0", 48)], [("1", 48), ("2", 40)], [("3", 30)], [("4", 100)], [("6", 10), ("7", 10), ("8", 10)]]
    # too long for a command, or holding the separator: sent as files
    assert (grouped.handed, grouped.held) == (8, 2)


def test_an_input_not_at_hand_is_read_from_its_file(tmp_path, monkeypatch):
    (tmp_path / "7.in.xml").write_bytes(b"<in/>\n")
    monkeypatch.setattr(sweep, "INLINE_BYTES", 100)
    assert list(Records([("7", str(tmp_path / "7.in.xml"), None)], 5)) == [b"7\x01<in/>\n\0"]
