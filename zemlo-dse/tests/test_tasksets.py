"""The task-set generators: exact sums, bounds, the distributions they are
meant to draw from, and reproducibility."""

import math
import random
import statistics

import pytest

from zemlo_dse import InputError
from zemlo_dse import tasksets
from zemlo_dse.experiment import _periods, _steps, draw_set, arguments

GENERATORS = {
    "uunifast-discard": lambda n, u, rng: tasksets.uunifast_discard(n, u, rng),
    "randfixedsum": lambda n, u, rng: tasksets.randfixedsum(n, u, rng),
}


@pytest.mark.parametrize("name", sorted(GENERATORS))
@pytest.mark.parametrize("n,total", [(1, 0.7), (3, 1.0), (8, 0.5), (8, 0.95)])
def test_utilisations_sum_exactly_and_spread_as_the_uniform_simplex(name, n, total):
    # Uniform over {u >= 0, sum u = U}: each value is U times a Beta(1, n - 1),
    # of mean U / n and variance U^2 (n - 1) / (n^2 (n + 1)).
    rng = random.Random(7)
    draws = [GENERATORS[name](n, total, rng) for _ in range(6000)]
    for d in draws:
        assert len(d) == n
        assert sum(d) == pytest.approx(total, abs=1e-12)
        assert min(d) >= 0.0
    for i in range(n):
        values = [d[i] for d in draws]
        assert statistics.mean(values) == pytest.approx(total / n, rel=0.04)
        if n > 1:
            expected = total ** 2 * (n - 1) / (n ** 2 * (n + 1))
            assert statistics.pvariance(values) == pytest.approx(expected, rel=0.08)


@pytest.mark.parametrize("n,total,low,high", [(8, 6.5, 0.0, 1.0), (4, 1.6, 0.1, 0.5), (5, 0.5, 0.1, 0.9),
                                              (3, 2.999, 0.0, 1.0)])
def test_randfixedsum_keeps_every_value_within_its_bounds(n, total, low, high):
    rng = random.Random(11)
    draws = [tasksets.randfixedsum(n, total, rng, low, high) for _ in range(3000)]
    for d in draws:
        assert sum(d) == pytest.approx(total, abs=1e-9)
        assert all(low - 1e-12 <= v <= high + 1e-12 for v in d)
    # No value's place is favoured: each has the mean total / n.
    for i in range(n):
        assert statistics.mean(d[i] for d in draws) == pytest.approx(total / n, rel=0.03)
    # And the values reach close to both bounds when the sum leaves room.
    spread = [v for d in draws for v in d]
    if n * low < total < n * high and (high - low) > 0.3:
        assert min(spread) < low + 0.1 * (high - low) or max(spread) > high - 0.1 * (high - low)


def test_impossible_sums_are_refused():
    rng = random.Random(1)
    with pytest.raises(InputError):
        tasksets.uunifast_discard(2, 2.5, rng)
    with pytest.raises(InputError):
        tasksets.randfixedsum(3, 0.2, rng, 0.1, 0.5)
    # UUniFast-discard gives up where it would discard for ever; RandFixedSum does not need to.
    with pytest.raises(InputError, match="RandFixedSum"):
        tasksets.uunifast_discard(8, 7.9, rng, max_tries=200)
    assert sum(tasksets.randfixedsum(8, 7.9, rng)) == pytest.approx(7.9)


def test_log_uniform_periods_lie_on_the_granularity_with_a_uniform_logarithm():
    rng = random.Random(3)
    low, high, g = 10_000_000, 1_000_000_000, 1_000_000
    periods = tasksets.log_uniform_periods(20000, low, high, g, rng)
    assert all(low <= p <= high and p % g == 0 for p in periods)
    # Each decade holds half the periods (rounding down moves a little).
    below = sum(p < 100_000_000 for p in periods) / len(periods)
    assert below == pytest.approx(0.5, abs=0.02)
    assert statistics.mean(math.log(p) for p in periods) == pytest.approx(math.log(100_000_000), abs=0.03)


@pytest.mark.parametrize("kind,upper", [("implicit", 1), ("constrained", 1), ("arbitrary", 2)])
def test_deadlines_within_their_ranges(kind, upper):
    rng = random.Random(5)
    tasks = tasksets.task_set([0.3] * 500, [10_000_000] * 500, kind, rng)
    assert all(t.wcet_ns == 3_000_000 for t in tasks)
    deadlines = [t.deadline_ns for t in tasks]
    assert all(3_000_000 <= d <= upper * 10_000_000 for d in deadlines)
    if kind == "implicit":
        assert set(deadlines) == {10_000_000}
    else:  # uniform over the range
        assert statistics.mean(deadlines) == pytest.approx((3_000_000 + upper * 10_000_000) / 2, rel=0.05)


def test_sets_are_reproducible_per_seed_step_and_index():
    args = arguments(["--tasks", "6", "--generator", "randfixedsum", "--deadlines", "constrained"], "zemlo-xml")
    periods = _periods(args.periods)
    first = draw_set(args, periods, 0.75, 3)
    assert first == draw_set(args, periods, 0.75, 3)
    assert first != draw_set(args, periods, 0.75, 4)
    assert first != draw_set(args, periods, 0.8, 3)
    args.seed = 2
    assert first != draw_set(args, periods, 0.75, 3)
    assert sum(t.wcet_ns / t.period_ns for t in first) == pytest.approx(0.75, abs=6 * 1e-7)
    assert {t.period_ns for t in first} <= set(periods[1])


def test_option_forms():
    assert _steps("0.5:1.0:0.05") == [round(0.5 + 0.05 * i, 10) for i in range(11)]
    assert _steps("0.7:0.7:0.1") == [0.7]
    assert _periods("log-uniform:10:1000:1") == ("log-uniform", 10_000_000, 1_000_000_000, 1_000_000)
    assert _periods("set:10,25") == ("set", [10_000_000, 25_000_000])
    for bad in ("0.5:1.0", "1.0:0.5:0.1", "a:b:c"):
        with pytest.raises(InputError, match="--utilisation"):
            _steps(bad)
    for bad in ("set:", "log-uniform:10:1000", "log-uniform:10:5:1", "cubic:1:2:3", "set:0,10"):
        with pytest.raises(InputError, match="--periods"):
            _periods(bad)
