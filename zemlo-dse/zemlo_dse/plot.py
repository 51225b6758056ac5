"""The plot of the points over two metrics, with their Pareto front."""

from typing import List

from .design_space import Metric
from .results import Row, pareto_front


def _label(metric: Metric) -> str:
    unit = " [%s]" % metric.unit if metric.unit else ""
    desired = " (%s is better)" % ("bigger" if metric.desired == "big" else "smaller") if metric.desired else ""
    return metric.name + unit + desired


def draw(rows: List[Row], x: Metric, y: Metric, stem: str) -> None:
    """Writes the plot to <stem>.png and <stem>.svg."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    ok = [outcome for _, outcome in rows if outcome.status == "ok"]
    front = [outcome for _, outcome in pareto_front(rows, [x, y])]
    front.sort(key=lambda o: (float(o.metrics[x.name]), float(o.metrics[y.name])))

    figure, axes = plt.subplots(figsize=(8, 5.5), layout="constrained")
    axes.scatter([float(o.metrics[x.name]) for o in ok], [float(o.metrics[y.name]) for o in ok],
                 s=22, color="0.6", label="design points (%d)" % len(ok), zorder=2)
    axes.plot([float(o.metrics[x.name]) for o in front], [float(o.metrics[y.name]) for o in front],
              "o-", color="tab:red", markersize=6, linewidth=1.5,
              label="Pareto front (%d)" % len(front), zorder=3)
    axes.set_xlabel(_label(x))
    axes.set_ylabel(_label(y))
    axes.grid(True, color="0.9", zorder=0)
    axes.legend(loc="best")
    figure.savefig(stem + ".png", dpi=110)
    figure.savefig(stem + ".svg", metadata={"Date": None})
    plt.close(figure)
