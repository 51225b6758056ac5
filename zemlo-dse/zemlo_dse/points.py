"""Design points: the full factorial enumeration of the design space, the
rules' filter, seeded sampling and the simulator input document of a point.

A point's number is its position (from 1) in the full factorial order: the
first parameter of the document varies slowest. The number does not depend
on rules or sampling, so a point keeps its name across explorations."""

import random
import xml.etree.ElementTree as ET
from dataclasses import dataclass
from typing import Dict, Iterator, List, Optional, Tuple

from .design_space import NAMESPACE, DesignSpace, Value, value_text


@dataclass
class Point:
    number: int
    values: Dict[str, Value]  # in the design space's parameter order

    def texts(self) -> Dict[str, str]:
        return {name: value_text(v) for name, v in self.values.items()}


def _expansion_order(space: DesignSpace):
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


def full_factorial(space: DesignSpace) -> Iterator[Point]:
    order = _expansion_order(space)
    names = [p.name for p in space.parameters]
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


def select_points(space: DesignSpace, sample: Optional[int], seed: int) -> Tuple[List[Point], int, int]:
    """(points, size of the full factorial, points the rules admit): every
    admitted point, or a uniform sample of `sample` of them drawn with the
    given seed (reservoir sampling, so the space is walked once whatever its
    size); in point order either way."""
    rng = random.Random(seed)
    chosen: List[Point] = []
    total = admitted = 0
    for point in full_factorial(space):
        total += 1
        texts = point.texts()
        if not all(rule.holds(texts) for rule in space.rules):
            continue
        admitted += 1
        if sample is None or len(chosen) < sample:
            chosen.append(point)
        else:
            slot = rng.randrange(admitted)
            if slot < sample:
                chosen[slot] = point
    return sorted(chosen, key=lambda p: p.number), total, admitted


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
