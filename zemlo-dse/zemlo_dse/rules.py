"""Rules of the design space: boolean expressions over the parameters that a
design point must satisfy to be simulated.

    <rule><less-equal>
      <expr operator="+"><parameter name="a"/><parameter name="b"/></expr>
      <constant value="4"/>
    </less-equal></rule>

Numbers are exact (fractions), so a rule never keeps or drops a point
through rounding."""

import operator
import xml.etree.ElementTree as ET
from dataclasses import dataclass
from fractions import Fraction
from typing import Callable, Dict, Set, Union

from . import InputError

Operand = Union[Fraction, str]

_COMPARISONS = {
    "equal": operator.eq,
    "not-equal": operator.ne,
    "greater": operator.gt,
    "greater-equal": operator.ge,
    "less": operator.lt,
    "less-equal": operator.le,
}
_ORDERINGS = {"greater", "greater-equal", "less", "less-equal"}


def _power(base: Fraction, exponent: Fraction) -> Fraction:
    if exponent.denominator != 1:
        raise ArithmeticError("exponent %s is not an integer" % exponent)
    return base ** int(exponent)


_ARITHMETIC = {
    "+": operator.add,
    "-": operator.sub,
    "*": operator.mul,
    "/": operator.truediv,
    "%": operator.mod,
    "^": _power,
}


def _operand(text: str) -> Operand:
    """A parameter value or constant: a number when the text is one."""
    try:
        return Fraction(text.strip())
    except (ValueError, ZeroDivisionError):
        return text


def _local(element: ET.Element) -> str:
    return element.tag.rsplit("}", 1)[-1]


class RuleError(InputError):
    pass


# An expression node evaluates against a point: parameter name -> value text.
Evaluate = Callable[[Dict[str, str]], Union[Operand, bool]]


@dataclass
class Rule:
    name: str
    evaluate: Evaluate

    def holds(self, point: Dict[str, str]) -> bool:
        try:
            return bool(self.evaluate(point))
        except (ArithmeticError, TypeError) as e:
            raise RuleError("rule %s cannot be evaluated at %s: %s" % (
                self.name, " ".join("%s=%s" % kv for kv in point.items()), e)) from None


def _children(element: ET.Element, where: str, count=None):
    children = list(element)
    if count is not None and len(children) != count:
        raise InputError("%s: <%s> takes %d operands, it has %d" % (where, _local(element), count, len(children)))
    if not children:
        raise InputError("%s: <%s> has no operand" % (where, _local(element)))
    return children


def _boolean(element: ET.Element, where: str, names: Set[str]) -> Evaluate:
    kind = _local(element)
    if kind in ("and", "or"):
        parts = [_boolean(c, where, names) for c in _children(element, where)]
        combine = all if kind == "and" else any
        return lambda point: combine(p(point) for p in parts)
    if kind == "not":
        (part,) = [_boolean(c, where, names) for c in _children(element, where, 1)]
        return lambda point: not part(point)
    if kind in _COMPARISONS:
        left, right = [_value(c, where, names) for c in _children(element, where, 2)]
        compare = _COMPARISONS[kind]

        def evaluate(point):
            a, b = left(point), right(point)
            if isinstance(a, Fraction) != isinstance(b, Fraction):
                if kind in _ORDERINGS:
                    raise TypeError("<%s> compares the number %s with the text '%s'" % (
                        kind, a if isinstance(a, Fraction) else b, b if isinstance(a, Fraction) else a))
                a, b = str(a), str(b)
            elif isinstance(a, str) and kind in _ORDERINGS:
                raise TypeError("<%s> orders the texts '%s' and '%s'" % (kind, a, b))
            return compare(a, b)
        return evaluate
    raise InputError("%s: <%s> is not a condition; use a comparison (%s) or and, or, not" % (
        where, kind, ", ".join(_COMPARISONS)))


def _value(element: ET.Element, where: str, names: Set[str]) -> Evaluate:
    kind = _local(element)
    if kind == "parameter":
        name = element.get("name")
        if name not in names:
            raise InputError("%s names parameter '%s', which the design space does not define" % (where, name))
        return lambda point: _operand(point[name])
    if kind == "constant":
        text = element.get("value")
        if text is None:
            raise InputError("%s: a <constant> has no 'value' attribute" % where)
        constant = _operand(text)
        return lambda point: constant
    if kind == "expr":
        symbol = element.get("operator")
        if symbol not in _ARITHMETIC:
            raise InputError("%s: <expr> has operator '%s'; the operators are %s" % (
                where, symbol, " ".join(_ARITHMETIC)))
        left, right = [_value(c, where, names) for c in _children(element, where, 2)]
        apply = _ARITHMETIC[symbol]

        def evaluate(point):
            a, b = left(point), right(point)
            for v in (a, b):
                if not isinstance(v, Fraction):
                    raise TypeError("operator '%s' applied to the text '%s'" % (symbol, v))
            return apply(a, b)
        return evaluate
    raise InputError("%s: <%s> is not a value; use <parameter>, <constant> or <expr>" % (where, kind))


def parse_rule(element: ET.Element, index: int, names: Set[str]) -> Rule:
    label = element.get("name") or str(index + 1)
    where = "rule %s" % label
    (condition,) = _children(element, where, 1)
    return Rule(label, _boolean(condition, where, names))
