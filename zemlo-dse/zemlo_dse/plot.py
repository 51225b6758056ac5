"""The plot of the points over two metrics, with their Pareto front."""

from array import array

from .design_space import Metric
from .results import Front, Row


def _label(metric: Metric) -> str:
    unit = " [%s]" % metric.unit if metric.unit else ""
    desired = " (%s is better)" % ("bigger" if metric.desired == "big" else "smaller") if metric.desired else ""
    return metric.name + unit + desired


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
            self.xs.append(float(outcome.metrics[self.x.name]))
            self.ys.append(float(outcome.metrics[self.y.name]))
            self.front.add(row)


def draw(scatter: Scatter, stem: str) -> None:
    """Writes the plot to <stem>.png and <stem>.svg."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    x, y = scatter.x, scatter.y
    front = sorted((float(o.metrics[x.name]), float(o.metrics[y.name])) for _, o in scatter.front.rows())

    figure, axes = plt.subplots(figsize=(8, 5.5), layout="constrained")
    # thousands of points are drawn as an image in the SVG, which would
    # otherwise hold one element a point
    axes.scatter(scatter.xs, scatter.ys, s=22, color="0.6", label="design points (%d)" % len(scatter.xs), zorder=2,
                 rasterized=len(scatter.xs) > 5000)
    axes.plot([p[0] for p in front], [p[1] for p in front], "o-", color="tab:red", markersize=6, linewidth=1.5,
              label="Pareto front (%d)" % len(front), zorder=3)
    axes.set_xlabel(_label(x))
    axes.set_ylabel(_label(y))
    axes.grid(True, color="0.9", zorder=0)
    axes.legend(loc="best")
    figure.savefig(stem + ".png", dpi=110)
    figure.savefig(stem + ".svg", metadata={"Date": None})
    plt.close(figure)
