"""Results of a sweep: the Pareto front under the desired directions,
checked by hand on a small fixture, the CSV layout and the summary."""

import csv
import random

from zemlo_dse.design_space import DesignSpace, Metric, Parameter
from zemlo_dse.outcomes import Outcome
from zemlo_dse.points import Point
from zemlo_dse.results import _key, dominates, pareto_front, summary, write_csv

LATENCY = Metric("latency", "u", "small")
THROUGHPUT = Metric("throughput", "K", "big")
LOAD = Metric("load", None, None)  # no direction: plays no part in the front


def row(number, latency, throughput, load="0.5", status="ok"):
    metrics = {"latency": latency, "throughput": throughput, "load": load} if status == "ok" else {}
    return (Point(number, {"p": str(number)}), Outcome(status, "" if status == "ok" else "boom", metrics))


# By hand, smaller latency and bigger throughput being better:
#   1 (10, 100): dominated by 9 alone
#   2 (20, 100): dominated by 1 (same throughput, worse latency)
#   3 (20, 300): on the front, the best throughput
#   4 (20, 300): equal to 3, so not dominated by it: on the front too
#   5 (15, 150): on the front, between 1 and 3
#   6 (15, 140): dominated by 5
#   7 (5e-06 written as 5.000000e-06, 50): on the front, the best latency
#   8 failed: never on the front, whatever its (absent) values
#   9 (10, 100.000001): dominates 1 by one millionth of throughput
FIXTURE = [row(1, "10.000000", "100.000000"), row(2, "20.000000", "100.000000"), row(3, "20.000000", "300.000000"),
           row(4, "20.000000", "300.000000", load="0.9"), row(5, "15.000000", "150.000000"),
           row(6, "15.000000", "140.000000"), row(7, "5.000000e-06", "50.000000"), row(8, "", "", status="failed"),
           row(9, "10.000000", "100.000001")]


def test_pareto_front_checked_by_hand():
    front = pareto_front(FIXTURE, [LATENCY, THROUGHPUT, LOAD])
    assert [point.number for point, _ in front] == [3, 4, 5, 7, 9]


def test_pareto_front_follows_each_metric_direction():
    bigger_latency = Metric("latency", "u", "big")
    front = pareto_front(FIXTURE[:7], [bigger_latency, THROUGHPUT])
    # now 2 (20, 100) is worse than 3 (20, 300) and 3/4 dominate every other point
    assert [point.number for point, _ in front] == [3, 4]


def test_pareto_front_equals_the_pairwise_definition_on_random_rows():
    # few distinct values, so that ties and equal points are common
    rng = random.Random(7)
    for metrics in ([LATENCY, THROUGHPUT], [LATENCY, THROUGHPUT, Metric("load", None, "small")], [LOAD]):
        for _ in range(50):
            rows = [row(n, str(rng.randint(1, 6)), str(rng.randint(1, 6)), load=str(rng.randint(1, 3)),
                        status=rng.choice(["ok"] * 9 + ["failed"])) for n in range(rng.randint(0, 40))]
            ok = [r for r in rows if r[1].status == "ok"]
            keys = [[_key(m, r[1].metrics[m.name]) for m in metrics if m.desired] for r in ok]
            expected = [r for r, k in zip(ok, keys) if not any(dominates(other, k) for other in keys)]
            assert pareto_front(rows, metrics) == expected


SPACE = DesignSpace([Parameter("p", "integer", lambda chosen: [])], [LATENCY, THROUGHPUT, LOAD])


def test_csv_holds_parameters_metrics_status_and_reason_as_written(tmp_path):
    path = tmp_path / "results.csv"
    write_csv(str(path), [FIXTURE[6], FIXTURE[7]], SPACE)
    with open(path, newline="") as f:
        assert list(csv.reader(f)) == [
            ["point", "p", "latency", "throughput", "load", "status", "reason"],
            ["7", "7", "5.000000e-06", "50.000000", "0.5", "ok", ""],
            ["8", "8", "", "", "", "failed", "boom"]]


def test_summary_counts_points_and_names_the_best_per_metric():
    text = summary(FIXTURE, SPACE, pareto_front(FIXTURE, SPACE.metrics), run_now=4)
    assert text.splitlines()[0] == "9 points: 4 run now, 5 from an earlier run; 8 ok, 1 failed"
    assert "failed point 8: boom" in text
    assert "latency    small 5.000000e-06 u at point 7 (p=7)" in text
    assert "throughput big   300.000000 K at point 3 (p=3)" in text
    assert "load" not in text.split("best per metric:")[1]
    assert text.splitlines()[-1] == "Pareto front: 5 points"
