"""The MULTICUBE design space document: parameters, system metrics and
rules."""

import math
import xml.etree.ElementTree as ET
from dataclasses import dataclass, field
from typing import Callable, Dict, List, Optional, Tuple, Union

from . import InputError, read_xml
from .rules import Rule, parse_rule

NAMESPACE = "http://www.multicube.eu/"

# A parameter value as it goes into the simulator input document: a text for
# a scalar parameter, a tuple of item texts for a vector one.
Value = Union[str, Tuple[str, ...]]


def tag(name: str) -> str:
    return "{%s}%s" % (NAMESPACE, name)


def local_name(element: ET.Element) -> str:
    return element.tag.rsplit("}", 1)[-1]


class Domain:
    """The values of a parameter in their order, counted and reached by
    position without being listed: a space may be far too big to list."""

    count: int

    def at(self, k: int) -> Value:
        raise NotImplementedError

    def __iter__(self):
        for k in range(self.count):
            yield self.at(k)


class Listed(Domain):
    def __init__(self, values: List[str]):
        self.values, self.count = values, len(values)

    def at(self, k):
        return self.values[k]


class Arithmetic(Domain):
    """low, low + step, ... (integer)."""

    def __init__(self, low: int, step: int, count: int):
        self.low, self.step, self.count = low, step, count

    def at(self, k):
        return str(self.low + k * self.step)


class Doubling(Domain):
    """low, 2 low, 4 low, ... (exp2)."""

    def __init__(self, low: int, count: int):
        self.low, self.count = low, count

    def at(self, k):
        return str(self.low << k)


class Permutations(Domain):
    """Every order of 1 ... n, in lexicographic order."""

    def __init__(self, n: int):
        self.n, self.count = n, math.factorial(n)

    def at(self, k):
        # k written in the factorial number system picks, item by item, one of
        # the numbers not yet taken
        left = list(range(1, self.n + 1))
        items = []
        for i in range(self.n - 1, -1, -1):
            digit, k = divmod(k, math.factorial(i))
            items.append(str(left.pop(digit)))
        return tuple(items)


class Masks(Domain):
    """Every mask of n items 0 or 1, the first item most significant."""

    def __init__(self, n: int):
        self.n, self.count = n, 1 << n

    def at(self, k):
        return tuple(format(k, "0%db" % self.n))


@dataclass
class Parameter:
    name: str
    type: str
    # The values of the parameter, given the values already chosen for the
    # parameters it depends on (the dimension of a vector parameter may name
    # another parameter).
    values: Callable[[Dict[str, Value]], Domain]
    depends_on: Optional[str] = None
    vector: bool = False


@dataclass
class Metric:
    name: str
    unit: Optional[str]
    desired: Optional[str]  # "small", "big" or None


@dataclass
class DesignSpace:
    parameters: List[Parameter]
    metrics: List[Metric]
    rules: List[Rule] = field(default_factory=list)

    def parameter(self, name: str) -> Parameter:
        return next(p for p in self.parameters if p.name == name)

    def metric(self, name: str) -> Metric:
        for m in self.metrics:
            if m.name == name:
                return m
        raise InputError("metric '%s' is not among the design space's system_metrics (%s)"
                         % (name, ", ".join(m.name for m in self.metrics)))


def value_text(value: Value) -> str:
    """A value as one text: vector items joined by blanks."""
    return value if isinstance(value, str) else " ".join(value)


def _integer(element: ET.Element, attribute: str, where: str, default: Optional[int] = None) -> int:
    text = element.get(attribute)
    if text is None:
        if default is not None:
            return default
        raise InputError("%s has no '%s' attribute" % (where, attribute))
    try:
        return int(text.strip(), 10)
    except ValueError:
        raise InputError("%s: '%s' is '%s', not an integer" % (where, attribute, text)) from None


def _integer_range(element, where):
    low, high = _integer(element, "min", where), _integer(element, "max", where)
    step = _integer(element, "step", where, default=1)
    if step <= 0:
        raise InputError("%s: step %d is not positive" % (where, step))
    if low > high:
        raise InputError("%s: min %d is greater than max %d" % (where, low, high))
    values = Arithmetic(low, step, (high - low) // step + 1)
    return lambda chosen: values


def _exp2_range(element, where):
    low, high = _integer(element, "min", where), _integer(element, "max", where)
    for attribute, v in (("min", low), ("max", high)):
        if v <= 0 or v & (v - 1):
            raise InputError("%s: %s %d is not a power of two" % (where, attribute, v))
    if low > high:
        raise InputError("%s: min %d is greater than max %d" % (where, low, high))
    values = Doubling(low, high.bit_length() - low.bit_length() + 1)
    return lambda chosen: values


def _string_items(element, where):
    values = []
    for item in element.findall(tag("item")):
        value = item.get("value")
        if value is None:
            raise InputError("%s: an item has no 'value' attribute" % where)
        if value in values:
            raise InputError("%s: item '%s' is given twice" % (where, value))
        values.append(value)
    if not values:
        raise InputError("%s: a string parameter needs at least one item" % where)
    listed = Listed(values)
    return lambda chosen: listed


# The most items a vector parameter may have: its simulator input lists
# them, and a permutation is reached by position in time growing with the
# square of its items.
MAX_DIMENSION = 1000


def _vector(make: Callable[[int], Domain]):
    def build(element, where):
        text = element.get("dimension")
        if text is None:
            raise InputError("%s has no 'dimension' attribute" % where)
        if text.startswith("@"):
            referent = text[1:]
            made: Dict[int, Domain] = {}

            def values(chosen):
                dimension = chosen[referent]
                try:
                    n = int(value_text(dimension), 10)
                except ValueError:
                    n = -1
                if not 1 <= n <= MAX_DIMENSION:
                    raise InputError("%s: its dimension, parameter '%s', is '%s', not an integer from 1 to %d"
                                     % (where, referent, value_text(dimension), MAX_DIMENSION))
                if n not in made:
                    made[n] = make(n)
                return made[n]
            return values, referent
        n = _integer(element, "dimension", where)
        if not 1 <= n <= MAX_DIMENSION:
            raise InputError("%s: dimension %d is not from 1 to %d" % (where, n, MAX_DIMENSION))
        values = make(n)
        return (lambda chosen: values), None
    return build


_BOOLEAN = Listed(["false", "true"])
_SCALAR_TYPES = {
    "integer": _integer_range,
    "exp2": _exp2_range,
    "boolean": lambda element, where: (lambda chosen: _BOOLEAN),
    "string": _string_items,
}
_VECTOR_TYPES = {
    "permutation": _vector(Permutations),
    "on_off_mask": _vector(Masks),
}


def _parse_parameter(element: ET.Element, index: int) -> Parameter:
    name = element.get("name")
    if not name:
        raise InputError("parameter %d of the design space has no name" % (index + 1))
    where = "parameter '%s'" % name
    kind = element.get("type")
    if kind in _SCALAR_TYPES:
        return Parameter(name, kind, _SCALAR_TYPES[kind](element, where))
    if kind in _VECTOR_TYPES:
        values, referent = _VECTOR_TYPES[kind](element, where)
        return Parameter(name, kind, values, depends_on=referent, vector=True)
    raise InputError("%s has type '%s'; the types are %s" % (
        where, kind, ", ".join(list(_SCALAR_TYPES) + list(_VECTOR_TYPES))))


def _parse_metric(element: ET.Element, index: int) -> Metric:
    name = element.get("name")
    if not name:
        raise InputError("system_metric %d of the design space has no name" % (index + 1))
    desired = element.get("desired")
    if desired not in (None, "small", "big"):
        raise InputError("system_metric '%s' has desired='%s'; it must be 'small' or 'big'" % (name, desired))
    return Metric(name, element.get("unit"), desired)


def _check_dependencies(parameters: List[Parameter]) -> None:
    by_name = {p.name: p for p in parameters}
    for p in parameters:
        if p.depends_on is None:
            continue
        referent = by_name.get(p.depends_on)
        if referent is None:
            raise InputError("parameter '%s' takes its dimension from '@%s', which is not a parameter"
                             % (p.name, p.depends_on))
        if referent.vector:
            raise InputError("parameter '%s' takes its dimension from '%s', a vector parameter"
                             % (p.name, p.depends_on))


def _defined_once(names: List[str], kind: str) -> None:
    for name in names:
        if names.count(name) > 1:
            raise InputError("%s '%s' is defined twice in the design space" % (kind, name))


def read_design_space(path: str) -> DesignSpace:
    lines: Dict[ET.Element, int] = {}
    root = read_xml(path, "design space", lines)
    if root.tag != tag("design_space"):
        raise InputError("the design space %s has root element '%s'; expected 'design_space' in namespace %s"
                         % (path, root.tag, NAMESPACE))

    parameters = [_parse_parameter(e, i) for i, e in enumerate(root.findall(tag("parameters") + "/" + tag("parameter")))]
    if not parameters:
        raise InputError("the design space %s defines no parameter" % path)
    names = [p.name for p in parameters]
    _defined_once(names, "parameter")
    _check_dependencies(parameters)

    metrics = [_parse_metric(e, i)
               for i, e in enumerate(root.findall(tag("system_metrics") + "/" + tag("system_metric")))]
    if not metrics:
        raise InputError("the design space %s defines no system_metric" % path)
    _defined_once([m.name for m in metrics], "system_metric")
    if not any(m.desired for m in metrics):
        raise InputError("no system_metric of %s has desired='small' or 'big': the Pareto front needs at least one"
                         % path)

    rules = [parse_rule(e, i, set(names), lines) for i, e in enumerate(root.findall(tag("rules") + "/" + tag("rule")))]
    return DesignSpace(parameters, metrics, rules)
