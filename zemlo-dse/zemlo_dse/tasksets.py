"""Random periodic task sets for schedulability experiments.

Utilisations by UUniFast-discard (Bini and Buttazzo's UUniFast, each set
with a task above the per-task bound drawn again, as Davis and Burns use it)
or by RandFixedSum (Stafford's algorithm, brought to task sets by Emberson,
Stafford and Davis, 2010), which draws uniformly from the utilisation
vectors with the given sum and each value within [low, high] without
discarding. Periods log-uniform within a range (on a granularity, as
Emberson et al. draw them) or uniform over a given set; deadlines implicit,
constrained (uniform in [C, T]) or arbitrary (uniform in [C, 2T]).

Everything draws from the random.Random it is given: a seed gives the same
sets on every machine."""

import math
import random
from dataclasses import dataclass
from typing import List, Sequence

from . import InputError

GENERATORS = ("uunifast-discard", "randfixedsum")
DEADLINES = ("implicit", "constrained", "arbitrary")


@dataclass(frozen=True)
class Task:
    wcet_ns: int
    period_ns: int
    deadline_ns: int


def uunifast(n: int, total: float, rng: random.Random) -> List[float]:
    """n utilisations summing to total, uniform over the simplex."""
    values = []
    remaining = total
    for i in range(1, n):
        next_remaining = remaining * rng.random() ** (1.0 / (n - i))
        values.append(remaining - next_remaining)
        remaining = next_remaining
    values.append(remaining)
    return values


def uunifast_discard(n: int, total: float, rng: random.Random, high: float = 1.0,
                     max_tries: int = 100000) -> List[float]:
    """UUniFast, drawn again while a value exceeds high."""
    if n < 1 or total < 0 or total > n * high:
        raise InputError("no %d utilisations of at most %g sum to %g" % (n, high, total))
    for _ in range(max_tries):
        values = uunifast(n, total, rng)
        if all(v <= high for v in values):
            return values
    raise InputError("UUniFast-discard found no %d utilisations of at most %g summing to %g in %d draws; "
                     "use RandFixedSum" % (n, high, total, max_tries))


def randfixedsum(n: int, total: float, rng: random.Random, low: float = 0.0, high: float = 1.0) -> List[float]:
    """n values in [low, high] summing to total, uniform over that set
    (Stafford's RandFixedSum, for one vector)."""
    if n < 1 or high <= low or not n * low <= total <= n * high:
        raise InputError("no %d values within [%g, %g] sum to %g" % (n, low, high, total))
    if n == 1:
        return [total]
    # On the unit cube: n values in [0, 1] summing to s.
    s = (total - n * low) / (high - low)
    k = max(min(int(math.floor(s)), n - 1), 0)
    s = max(min(s, k + 1), k)
    # 1-based tables, as the algorithm is written.
    s1 = [0.0] + [s - (k - i + 1) for i in range(1, n + 1)]
    s2 = [0.0] + [(k + n - i + 1) - s for i in range(1, n + 1)]
    w = [[0.0] * (n + 2) for _ in range(n + 1)]
    w[1][2] = 1.7976931348623157e308  # the largest double: the table's scale
    t = [[0.0] * (n + 1) for _ in range(n)]
    tiny = 2.0 ** -1074
    for i in range(2, n + 1):
        for j in range(1, i + 1):
            tmp1 = w[i - 1][j + 1] * s1[j] / i
            tmp2 = w[i - 1][j] * s2[n - i + j] / i
            w[i][j + 1] = tmp1 + tmp2
            tmp3 = w[i][j + 1] + tiny
            t[i - 1][j] = tmp2 / tmp3 if s2[n - i + j] > s1[j] else 1.0 - tmp1 / tmp3
    x = [0.0] * (n + 1)
    remaining, j = s, k + 1
    sm, pr = 0.0, 1.0
    for i in range(n - 1, 0, -1):
        e = 1 if rng.random() <= t[i][j] else 0  # the kind of simplex
        sx = rng.random() ** (1.0 / i)  # the place within it
        sm += (1.0 - sx) * pr * remaining / (i + 1)
        pr *= sx
        x[n - i] = sm + pr * e
        remaining -= e
        j -= e
    x[n] = sm + pr * remaining
    values = x[1:]
    rng.shuffle(values)
    return [low + (high - low) * v for v in values]


def log_uniform_periods(n: int, low_ns: int, high_ns: int, granularity_ns: int, rng: random.Random) -> List[int]:
    """Periods with a uniform logarithm over [low, high + granularity),
    rounded down to the granularity (and never below low)."""
    if not 0 < granularity_ns <= low_ns <= high_ns:
        raise InputError("log-uniform periods need 0 < granularity <= shortest <= longest period")
    a, b = math.log(low_ns), math.log(high_ns + granularity_ns)
    periods = []
    for _ in range(n):
        p = int(math.exp(rng.uniform(a, b)) // granularity_ns) * granularity_ns
        periods.append(min(max(p, low_ns), high_ns))
    return periods


def periods_from_set(n: int, choices: Sequence[int], rng: random.Random) -> List[int]:
    if not choices or min(choices) <= 0:
        raise InputError("the set of periods is empty or holds a period that is not positive")
    return [rng.choice(list(choices)) for _ in range(n)]


def deadline(kind: str, wcet_ns: int, period_ns: int, rng: random.Random) -> int:
    if kind == "implicit":
        return period_ns
    if kind == "constrained":
        return rng.randint(wcet_ns, period_ns)
    if kind == "arbitrary":
        return rng.randint(wcet_ns, 2 * period_ns)
    raise InputError("unknown kind of deadline %r (%s)" % (kind, ", ".join(DEADLINES)))


def task_set(utilisations: Sequence[float], periods: Sequence[int], deadlines: str,
             rng: random.Random) -> List[Task]:
    """Tasks of the given utilisations and periods; each WCET is rounded down
    to a whole nanosecond (at least 1)."""
    tasks = []
    for u, p in zip(utilisations, periods):
        c = max(1, int(u * p))
        tasks.append(Task(c, p, deadline(deadlines, c, p, rng)))
    return tasks


def utilisations(generator: str, n: int, total: float, rng: random.Random) -> List[float]:
    if generator == "uunifast-discard":
        return uunifast_discard(n, total, rng)
    if generator == "randfixedsum":
        return randfixedsum(n, total, rng)
    raise InputError("unknown generator %r (%s)" % (generator, ", ".join(GENERATORS)))
