"""Results of a sweep: results.csv, the Pareto front (pareto.csv) and the
one-screen summary."""

import csv
from decimal import Decimal
from typing import Dict, Iterable, List, Sequence, Tuple

from .design_space import DesignSpace, Metric
from .outcomes import Outcome
from .points import Point

Row = Tuple[Point, Outcome]


def _key(metric: Metric, value: str) -> Decimal:
    """A metric value turned so that smaller is better. Decimals compare
    exactly, as fractions do, at a fraction of their cost."""
    v = Decimal(value)
    return v.copy_negate() if metric.desired == "big" else v


def dominates(a: Sequence, b: Sequence) -> bool:
    """a is no worse than b everywhere and better somewhere (smaller is better)."""
    return all(x <= y for x, y in zip(a, b)) and any(x < y for x, y in zip(a, b))


class Front:
    """The Pareto front of the rows seen so far: the successful points that
    no other successful point dominates under the metrics' desired
    directions; equal points are all kept. Only the front is held, so a
    sweep's memory does not grow with its points."""

    def __init__(self, metrics: List[Metric]):
        self.objectives = [m for m in metrics if m.desired]
        self.members: List[Tuple[Tuple[Decimal, ...], Row]] = []

    def add(self, row: Row) -> None:
        if row[1].status != "ok":
            return
        keys = tuple(_key(m, row[1].metrics[m.name]) for m in self.objectives)
        if any(dominates(other, keys) for other, _ in self.members):
            return
        self.members = [(other, r) for other, r in self.members if not dominates(keys, other)]
        self.members.append((keys, row))

    def rows(self) -> List[Row]:
        """In the order the rows came."""
        return [r for _, r in self.members]


def pareto_front(rows: List[Row], metrics: List[Metric]) -> List[Row]:
    front = Front(metrics)
    for row in rows:
        front.add(row)
    return front.rows()


class CsvWriter:
    """results.csv or pareto.csv, a row at a time."""

    def __init__(self, f, space: DesignSpace):
        self.out = csv.writer(f, lineterminator="\n")
        self.space = space
        self.out.writerow(["point"] + [p.name for p in space.parameters] + [m.name for m in space.metrics]
                          + ["status", "reason"])

    def write(self, row: Row) -> None:
        point, outcome = row
        texts = point.texts()
        self.out.writerow([point.number] + [texts[p.name] for p in self.space.parameters]
                          + [outcome.metrics.get(m.name, "") for m in self.space.metrics]
                          + [outcome.status, outcome.reason])


def write_csv(path: str, rows: Iterable[Row], space: DesignSpace) -> None:
    with open(path, "w", newline="") as f:
        out = CsvWriter(f, space)
        for row in rows:
            out.write(row)


class Tally:
    """What the summary says of the rows seen so far: counts, the first
    failures, and for each metric with a desired direction the first
    successful point with the best value."""

    SHOWN_FAILURES = 3

    def __init__(self, metrics: List[Metric]):
        self.metrics = metrics
        self.points = self.failed = 0
        self.failures: List[Row] = []
        self.best: Dict[str, Tuple[Decimal, Row]] = {}

    def add(self, row: Row) -> None:
        self.points += 1
        outcome = row[1]
        if outcome.status != "ok":
            self.failed += 1
            if len(self.failures) < self.SHOWN_FAILURES:
                self.failures.append(row)
            return
        for metric in self.metrics:
            if metric.desired:
                key = _key(metric, outcome.metrics[metric.name])
                if metric.name not in self.best or key < self.best[metric.name][0]:
                    self.best[metric.name] = (key, row)

    def text(self, front_size: int, run_now: int) -> str:
        lines = ["%d points: %d run now, %d from an earlier run; %d ok, %d failed"
                 % (self.points, run_now, self.points - run_now, self.points - self.failed, self.failed)]
        for point, outcome in self.failures:
            lines.append("  failed point %d: %s" % (point.number, outcome.reason[:160]))
        if self.failed > len(self.failures):
            lines.append("  ... and %d more failed points (see results.csv)" % (self.failed - len(self.failures)))
        if self.best:
            lines.append("best per metric:")
            width = max(len(name) for name in self.best)
            for metric in self.metrics:
                if metric.name not in self.best:
                    continue
                point, outcome = self.best[metric.name][1]
                unit = " " + metric.unit if metric.unit else ""
                lines.append("  %-*s %-5s %s%s at point %d (%s)" % (
                    width, metric.name, metric.desired, outcome.metrics[metric.name], unit, point.number,
                    " ".join("%s=%s" % kv for kv in point.texts().items())))
        lines.append("Pareto front: %d point%s" % (front_size, "" if front_size == 1 else "s"))
        return "\n".join(lines)


def summary(rows: List[Row], space: DesignSpace, front: List[Row], run_now: int) -> str:
    tally = Tally(space.metrics)
    for row in rows:
        tally.add(row)
    return tally.text(len(front), run_now)
