"""Results of a sweep: results.csv, the Pareto front (pareto.csv) and the
one-screen summary."""

import csv
from fractions import Fraction
from typing import Dict, List, Sequence, Tuple

from .design_space import DesignSpace, Metric
from .outcomes import Outcome
from .points import Point

Row = Tuple[Point, Outcome]


def _key(metric: Metric, value: str) -> Fraction:
    """A metric value turned so that smaller is better."""
    v = Fraction(value)
    return -v if metric.desired == "big" else v


def dominates(a: Sequence, b: Sequence) -> bool:
    """a is no worse than b everywhere and better somewhere (smaller is better)."""
    return all(x <= y for x, y in zip(a, b)) and any(x < y for x, y in zip(a, b))


def _ranks(values: List[Fraction]) -> List[int]:
    """Each value's rank among the distinct values: the same order, compared
    as integers (comparing fractions is what made large fronts slow)."""
    rank = {v: i for i, v in enumerate(sorted(set(values)))}
    return [rank[v] for v in values]


def pareto_front(rows: List[Row], metrics: List[Metric]) -> List[Row]:
    """The successful points that no other successful point dominates under
    the metrics' desired directions; equal points are all kept.

    A point can only be dominated by one before it in lexicographic order,
    and then by one of the front found so far (domination is transitive), so
    each point is checked against the front alone, not against every point."""
    objectives = [m for m in metrics if m.desired]
    ok = [index for index, row in enumerate(rows) if row[1].status == "ok"]
    columns = [_ranks([_key(m, rows[i][1].metrics[m.name]) for i in ok]) for m in objectives]
    candidates = sorted(zip(zip(*columns), ok)) if columns else [((), i) for i in ok]
    front: List[Tuple[Tuple[int, ...], int]] = []
    for keys, index in candidates:
        if not any(dominates(other, keys) for other, _ in front):
            front.append((keys, index))
    return [rows[index] for index in sorted(index for _, index in front)]


def write_csv(path: str, rows: List[Row], space: DesignSpace) -> None:
    with open(path, "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(["point"] + [p.name for p in space.parameters] + [m.name for m in space.metrics]
                     + ["status", "reason"])
        for point, outcome in rows:
            texts = point.texts()
            out.writerow([point.number] + [texts[p.name] for p in space.parameters]
                         + [outcome.metrics.get(m.name, "") for m in space.metrics]
                         + [outcome.status, outcome.reason])


def best_per_metric(rows: List[Row], metrics: List[Metric]) -> Dict[str, Row]:
    """For each metric with a desired direction, the first successful point
    with the best value."""
    ok = [row for row in rows if row[1].status == "ok"]
    best = {}
    for metric in metrics:
        if metric.desired and ok:
            best[metric.name] = min(ok, key=lambda row: _key(metric, row[1].metrics[metric.name]))
    return best


def summary(rows: List[Row], space: DesignSpace, front: List[Row], run_now: int) -> str:
    failed = [row for row in rows if row[1].status != "ok"]
    lines = ["%d points: %d run now, %d from an earlier run; %d ok, %d failed"
             % (len(rows), run_now, len(rows) - run_now, len(rows) - len(failed), len(failed))]
    for point, outcome in failed[:3]:
        lines.append("  failed point %d: %s" % (point.number, outcome.reason[:160]))
    if len(failed) > 3:
        lines.append("  ... and %d more failed points (see results.csv)" % (len(failed) - 3))
    best = best_per_metric(rows, space.metrics)
    if best:
        lines.append("best per metric:")
        width = max(len(name) for name in best)
        for metric in space.metrics:
            if metric.name not in best:
                continue
            point, outcome = best[metric.name]
            unit = " " + metric.unit if metric.unit else ""
            lines.append("  %-*s %-5s %s%s at point %d (%s)" % (
                width, metric.name, metric.desired, outcome.metrics[metric.name], unit, point.number,
                " ".join("%s=%s" % kv for kv in point.texts().items())))
    lines.append("Pareto front: %d point%s" % (len(front), "" if len(front) == 1 else "s"))
    return "\n".join(lines)
