"""Design points: the full factorial order of the design space, counted and
reached by position without being listed, the rules' filter, seeded
sampling and the simulator input document of a point.

A point's number is its position (from 1) in the full factorial order: the
first parameter of the document varies slowest. The number does not depend
on rules or sampling, so a point keeps its name across explorations."""

import bisect
import random
import xml.etree.ElementTree as ET
from dataclasses import dataclass
from typing import Dict, Iterator, List, Optional

from . import InputError
from .design_space import NAMESPACE, DesignSpace, Parameter, Value, value_text

# The largest full factorial design run without --max-points.
MAX_POINTS = 1000000


@dataclass
class Point:
    number: int
    values: Dict[str, Value]  # in the design space's parameter order

    def texts(self) -> Dict[str, str]:
        return {name: value_text(v) for name, v in self.values.items()}


def _expansion_order(space: DesignSpace) -> List[Parameter]:
    """Parameters in document order, except that a parameter whose dimension
    names another comes after it."""
    ordered, placed = [], set()
    pending = list(space.parameters)
    while pending:
        for p in pending:
            if p.depends_on is None or p.depends_on in placed:
                ordered.append(p)
                placed.add(p.name)
                pending.remove(p)
                break
    return ordered


class Factorial:
    """The full factorial design in point order, as a mixed-radix number
    whose digits are the parameters' value positions in expansion order.

    A vector parameter whose dimension names another has as many values as
    that parameter's value says, so a parameter named as a dimension forms a
    block with the vectors that name it: the block's size is the sum, over
    its values, of the product of its vectors' counts. Blocks multiply."""

    def __init__(self, space: DesignSpace):
        self.names = [p.name for p in space.parameters]
        self.order = _expansion_order(space)
        self.dependents: Dict[str, List[Parameter]] = {}
        for p in self.order:
            if p.depends_on is not None:
                self.dependents.setdefault(p.depends_on, []).append(p)
        # For a parameter named as a dimension: the running sums of its block
        # sizes, value by value (from 0), which find a value by position.
        self.starts: Dict[str, List[int]] = {}
        for name, vectors in self.dependents.items():
            referent = next(p for p in self.order if p.name == name)
            starts = [0]
            for value in referent.values({}):
                size = 1
                for vector in vectors:
                    size *= vector.values({name: value}).count
                starts.append(starts[-1] + size)
            self.starts[name] = starts
        self.total = self._rest(0, {})

    def _rest(self, i: int, chosen: Dict[str, Value]) -> int:
        """The points below a choice of the parameters before position i."""
        size = 1
        for p in self.order[i:]:
            if p.name in self.starts:
                size *= self.starts[p.name][-1]
            elif p.depends_on is None:
                size *= p.values(chosen).count
            elif p.depends_on in chosen:
                size *= p.values(chosen).count
            # else: counted in its dimension's block
        return size

    def point(self, number: int) -> Point:
        """The point of this number (from 1)."""
        index = number - 1
        chosen: Dict[str, Value] = {}
        for i, p in enumerate(self.order):
            rest = self._rest(i + 1, chosen)
            domain = p.values(chosen)
            if p.name in self.starts:
                # the points of this parameter's k-th value follow those of
                # the values before it, each block `rest` times over
                starts = self.starts[p.name]
                k = bisect.bisect_right(starts, index // rest) - 1
                index -= starts[k] * rest
            else:
                k, index = divmod(index, rest)
            chosen[p.name] = domain.at(k)
        return Point(number, {n: chosen[n] for n in self.names})

    def __iter__(self) -> Iterator[Point]:
        """Every point in order, one at a time."""
        order, names = self.order, self.names
        number = 0

        def expand(i: int, chosen: Dict[str, Value]):
            nonlocal number
            if i == len(order):
                number += 1
                yield Point(number, {n: chosen[n] for n in names})
                return
            parameter = order[i]
            for value in parameter.values(chosen):
                chosen[parameter.name] = value
                yield from expand(i + 1, chosen)
            del chosen[parameter.name]

        yield from expand(0, {})


def admitted(space: DesignSpace, point: Point) -> bool:
    texts = point.texts()
    return all(rule.holds(texts) for rule in space.rules)


@dataclass
class Selection:
    """The points a sweep runs, in point order, and how they were chosen."""
    space: DesignSpace
    factorial: Factorial
    numbers: Optional[List[int]]  # the sample's, or None: every admitted point
    count: int      # points to run
    refused: int    # points the rules removed (of the full design, or of the draws)
    drawn: int = 0  # points drawn for a sample

    def __iter__(self) -> Iterator[Point]:
        if self.numbers is None:
            return (p for p in self.factorial if admitted(self.space, p))
        return (self.factorial.point(n) for n in self.numbers)


def _distinct_draws(rng: random.Random, total: int) -> Iterator[int]:
    """Positions 0 ... total - 1 in a random order, drawn one at a time: a
    Fisher-Yates shuffle that keeps only the places it has moved."""
    moved: Dict[int, int] = {}
    for i in range(total):
        j = rng.randrange(i, total)
        yield moved.get(j, j)
        moved[j] = moved.pop(i, i)


def draw_bound(sample: int) -> int:
    """The most points drawn for a sample of this size: beyond it the rules
    are taken to admit too few points for a sample to find them."""
    return max(1000, 20 * sample)


def select(space: DesignSpace, sample: Optional[int], seed: int, max_points: int = MAX_POINTS) -> Selection:
    """Every point the rules admit (a full factorial design of at most
    max_points points, walked once here to count them), or a uniform sample
    of `sample` admitted points: positions drawn at random with the seed,
    those the rules refuse drawn again, up to draw_bound(sample) draws."""
    factorial = Factorial(space)
    if sample is None:
        if factorial.total > max_points:
            raise InputError("the full factorial design has %d points, more than %d (--max-points): run a sample "
                             "of it (--sample N), or raise --max-points" % (factorial.total, max_points))
        count = sum(1 for p in factorial if admitted(space, p)) if space.rules else factorial.total
        return Selection(space, factorial, None, count, factorial.total - count)
    rng = random.Random(seed)
    numbers, drawn, bound = [], 0, draw_bound(sample)
    for position in _distinct_draws(rng, factorial.total):
        if len(numbers) == sample or drawn == bound:
            break
        drawn += 1
        point = factorial.point(position + 1)
        if admitted(space, point):
            numbers.append(point.number)
    numbers.sort()
    return Selection(space, factorial, numbers, len(numbers), drawn - len(numbers), drawn)


def simulator_input(point: Point) -> bytes:
    """The MULTICUBE simulator input document of a point."""
    ET.register_namespace("", NAMESPACE)
    root = ET.Element("{%s}simulator_input_interface" % NAMESPACE, version="1.4")
    for name, value in point.values.items():
        parameter = ET.SubElement(root, "{%s}parameter" % NAMESPACE, name=name)
        if isinstance(value, str):
            parameter.set("value", value)
        else:
            for item in value:
                ET.SubElement(parameter, "{%s}item" % NAMESPACE, value=item)
    ET.indent(root)
    return ET.tostring(root, encoding="UTF-8", xml_declaration=True) + b"\n"
