"""The plot of the points over two metrics, with their Pareto front."""

from array import array
from collections import Counter
from typing import List

from .design_space import Metric
from .results import Front, Row

# Metrics zemlo-xml writes as yes/no flags (0 or 1): an axis of two levels.
FLAG_METRICS = ("miss_deadline", "miss_deadlines", "starvation")

# Above this many points, stacked points are not counted one by one.
COUNTED_POINTS = 5000


def is_flag(metric: Metric) -> bool:
    return metric.name.rsplit("/", 1)[-1].rsplit("__", 1)[-1] in FLAG_METRICS


def value(text: str) -> float:
    """A metric's value as written: a number, or a flag in words."""
    return {"true": 1.0, "false": 0.0}[text] if text in ("true", "false") else float(text)


def _label(metric: Metric) -> str:
    unit = " [%s]" % metric.unit if metric.unit else ""
    desired = " (%s is better)" % ("bigger" if metric.desired == "big" else "smaller") if metric.desired else ""
    return metric.name + unit + desired


def _flag_axis(axis, limits) -> None:
    """A yes/no metric: two levels, not a scale from 0 to 1."""
    axis.set_ticks([0, 1])
    axis.set_ticklabels(["no (0)", "yes (1)"])
    limits(-0.5, 1.5)


def _plural(n: int, word: str) -> str:
    return "%d %s%s" % (n, word, "" if n == 1 else "s")


class Scatter:
    """The two metrics of every successful point (two numbers a point, all
    the plot needs) and the front over them."""

    def __init__(self, x: Metric, y: Metric):
        self.x, self.y = x, y
        self.xs, self.ys = array("d"), array("d")
        self.front = Front([x, y])

    def add(self, row: Row) -> None:
        outcome = row[1]
        if outcome.status == "ok":
            self.xs.append(value(outcome.metrics[self.x.name]))
            self.ys.append(value(outcome.metrics[self.y.name]))
            self.front.add(row)


def draw(scatter: Scatter, stem: str, full_front: List[Row], metrics: List[Metric], title: str) -> None:
    """Writes the plot to <stem>.png and <stem>.svg: the successful points
    over the two metrics, the Pareto front over these two, and, when the
    design space has more metrics with a direction, the points of the full
    front (pareto.csv's)."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    # Texts of the SVG as text, which a reader can search and copy.
    matplotlib.rcParams["svg.fonttype"] = "none"

    x, y = scatter.x, scatter.y

    def point(outcome):
        return value(outcome.metrics[x.name]), value(outcome.metrics[y.name])

    front = sorted(point(o) for _, o in scatter.front.rows())
    directed = [m for m in metrics if m.desired]
    many = len(scatter.xs) > COUNTED_POINTS

    figure, axes = plt.subplots(figsize=(8, 5.5), layout="constrained")
    # thousands of points are drawn as an image in the SVG, which would
    # otherwise hold one element a point
    axes.scatter(scatter.xs, scatter.ys, s=22, color="0.6", label="design points (%d)" % len(scatter.xs), zorder=2,
                 rasterized=many)
    if len(directed) > 2:
        axes.plot([p[0] for p in front], [p[1] for p in front], "o-", color="tab:red", markersize=6, linewidth=1.5,
                  zorder=3, label="Pareto front over these 2 metrics (%d)" % len(front))
        full = [point(o) for _, o in full_front if o.status == "ok"]
        axes.scatter([p[0] for p in full], [p[1] for p in full], s=90, facecolors="none", edgecolors="black",
                     linewidths=1.2, zorder=4, label="Pareto front over all %d metrics with a direction, pareto.csv "
                     "(%s)" % (len(directed), _plural(len(full), "point")))
    else:
        axes.plot([p[0] for p in front], [p[1] for p in front], "o-", color="tab:red", markersize=6, linewidth=1.5,
                  zorder=3, label="Pareto front, pareto.csv (%d)" % len(front))
    # Points that fall on one another: how many there are.
    if not many:
        for (at_x, at_y), n in sorted(Counter(zip(scatter.xs, scatter.ys)).items()):
            if n > 1:
                axes.annotate("\u00d7%d" % n, (at_x, at_y), xytext=(7, 4), textcoords="offset points", fontsize=8,
                              color="0.35")
    if is_flag(x):
        _flag_axis(axes.xaxis, axes.set_xlim)
    if is_flag(y):
        _flag_axis(axes.yaxis, axes.set_ylim)
    axes.set_xlabel(_label(x))
    axes.set_ylabel(_label(y))
    axes.set_title(title)
    axes.grid(True, color="0.9", zorder=0)
    # Below the axes, where it hides no point.
    axes.legend(loc="upper center", bbox_to_anchor=(0.5, -0.13), frameon=False)
    figure.savefig(stem + ".png", dpi=110)
    figure.savefig(stem + ".svg", metadata={"Date": None})
    plt.close(figure)
