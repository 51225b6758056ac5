"""The MULTICUBE design space document: parameters, system metrics and
rules."""

import itertools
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


@dataclass
class Parameter:
    name: str
    type: str
    # The values of the parameter, given the values already chosen for the
    # parameters it depends on (the dimension of a vector parameter may name
    # another parameter).
    values: Callable[[Dict[str, Value]], List[Value]]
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
    values = [str(v) for v in range(low, high + 1, step)]
    return lambda chosen: values


def _exp2_range(element, where):
    low, high = _integer(element, "min", where), _integer(element, "max", where)
    for attribute, v in (("min", low), ("max", high)):
        if v <= 0 or v & (v - 1):
            raise InputError("%s: %s %d is not a power of two" % (where, attribute, v))
    if low > high:
        raise InputError("%s: min %d is greater than max %d" % (where, low, high))
    values = []
    v = low
    while v <= high:
        values.append(str(v))
        v *= 2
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
    return lambda chosen: values


def _permutations(n: int) -> List[Value]:
    return [tuple(str(i) for i in p) for p in itertools.permutations(range(1, n + 1))]


def _masks(n: int) -> List[Value]:
    return [tuple(bits) for bits in itertools.product("01", repeat=n)]


def _vector(make: Callable[[int], List[Value]]):
    def build(element, where):
        text = element.get("dimension")
        if text is None:
            raise InputError("%s has no 'dimension' attribute" % where)
        if text.startswith("@"):
            referent = text[1:]

            def values(chosen):
                dimension = chosen[referent]
                try:
                    n = int(value_text(dimension), 10)
                except ValueError:
                    n = -1
                if n < 1:
                    raise InputError("%s: its dimension, parameter '%s', is '%s', not a positive integer"
                                     % (where, referent, value_text(dimension)))
                return make(n)
            return values, referent
        n = _integer(element, "dimension", where)
        if n < 1:
            raise InputError("%s: dimension %d is not positive" % (where, n))
        values = make(n)
        return (lambda chosen: values), None
    return build


_SCALAR_TYPES = {
    "integer": _integer_range,
    "exp2": _exp2_range,
    "boolean": lambda element, where: (lambda chosen: ["false", "true"]),
    "string": _string_items,
}
_VECTOR_TYPES = {
    "permutation": _vector(_permutations),
    "on_off_mask": _vector(_masks),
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
    root = read_xml(path, "design space")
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

    rules = [parse_rule(e, i, set(names)) for i, e in enumerate(root.findall(tag("rules") + "/" + tag("rule")))]
    return DesignSpace(parameters, metrics, rules)
