"""Rules of the design space: boolean expressions over the parameters that a
design point must satisfy to be simulated.

    <rule><less-equal>
      <expr operator="+"><parameter name="a"/><parameter name="b"/></expr>
      <constant value="4"/>
    </less-equal></rule>

Numbers are exact (fractions), so a rule never keeps or drops a point
through rounding."""

import math
import operator
import xml.etree.ElementTree as ET
from dataclasses import dataclass
from decimal import Decimal, InvalidOperation
from fractions import Fraction
from typing import Any, Callable, Dict, Optional, Set, Union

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


# The most decimal digits of a number in a rule (numerator or denominator):
# far beyond any parameter, and small enough that no rule takes long to
# evaluate, which `10 ^ 1000000000` would.
MAX_DIGITS = 1000
_MAX_BITS = int(MAX_DIGITS * 3.33) + 1


class TooBig(ArithmeticError):
    pass


def _digits(bits: int) -> int:
    return int(bits * 0.30103) + 1


def _check_size(value: Fraction) -> Fraction:
    bits = max(value.numerator.bit_length(), value.denominator.bit_length())
    if bits > _MAX_BITS:
        raise TooBig("the result has about %d digits" % _digits(bits))
    return value


def _power(base: Fraction, exponent: Fraction) -> Fraction:
    if exponent.denominator != 1:
        raise ArithmeticError("exponent %s is not an integer" % exponent)
    # the size of the result is known before it is built
    if base != 0:
        digits = int(abs(exponent) * max(math.log10(abs(base.numerator)), math.log10(base.denominator))) + 1
        if digits > MAX_DIGITS:
            raise TooBig("%s ^ %s would have about %d digits" % (base, exponent, digits))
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
    """A parameter value or constant: a number when the text is one. The
    size of a number is checked on its decimal form, before a fraction
    spells out an exponent such as that of 1e1000000000."""
    try:
        decimal = Decimal(text.strip())
    except InvalidOperation:
        try:
            return _check_size(Fraction(text.strip()))  # n/d: as long as its text
        except (ValueError, ZeroDivisionError):
            return text
    if not decimal.is_finite():
        return text
    _, digits, exponent = decimal.as_tuple()
    if len(digits) + abs(exponent) > MAX_DIGITS:
        raise TooBig("the number %s has about %d digits" % (text.strip(), len(digits) + abs(exponent)))
    return Fraction(decimal)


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


def _boolean(element: ET.Element, where: str, names: Set[str], lines: Dict[Any, int]) -> Evaluate:
    kind = _local(element)
    if kind in ("and", "or"):
        parts = [_boolean(c, where, names, lines) for c in _children(element, where)]
        combine = all if kind == "and" else any
        return lambda point: combine(p(point) for p in parts)
    if kind == "not":
        (part,) = [_boolean(c, where, names, lines) for c in _children(element, where, 1)]
        return lambda point: not part(point)
    if kind in _COMPARISONS:
        left, right = [_value(c, where, names, lines) for c in _children(element, where, 2)]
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


def _sized(evaluate: Evaluate, position: str) -> Evaluate:
    """A value whose numbers are bounded, saying where one is not."""
    def sized(point):
        try:
            return evaluate(point)
        except TooBig as e:
            raise TooBig("%s: %s, and a rule's numbers have at most %d digits" % (position, e, MAX_DIGITS)) from None
    return sized


def _value(element: ET.Element, where: str, names: Set[str], lines: Dict[Any, int]) -> Evaluate:
    kind = _local(element)
    position = "<%s> of line %s" % (kind, lines.get(element, "?"))
    if kind == "parameter":
        name = element.get("name")
        if name not in names:
            raise InputError("%s names parameter '%s', which the design space does not define" % (where, name))
        return _sized(lambda point: _operand(point[name]), "%s (%s)" % (position, name))
    if kind == "constant":
        text = element.get("value")
        if text is None:
            raise InputError("%s: a <constant> has no 'value' attribute" % where)
        return _constant(_folded(_sized(lambda point: _operand(text), position), where))
    if kind == "expr":
        symbol = element.get("operator")
        if symbol not in _ARITHMETIC:
            raise InputError("%s: <expr> has operator '%s'; the operators are %s" % (
                where, symbol, " ".join(_ARITHMETIC)))
        left, right = [_value(c, where, names, lines) for c in _children(element, where, 2)]
        apply = _ARITHMETIC[symbol]

        def evaluate(point):
            a, b = left(point), right(point)
            for v in (a, b):
                if not isinstance(v, Fraction):
                    raise TypeError("operator '%s' applied to the text '%s'" % (symbol, v))
            return _check_size(apply(a, b))
        evaluate = _sized(evaluate, "%s '%s'" % (position, symbol))
        if hasattr(left, "constant") and hasattr(right, "constant"):
            # constants alone: evaluated once, now, so that a rule too big to
            # evaluate is refused as the design space is read
            return _constant(_folded(evaluate, where))
        return evaluate
    raise InputError("%s: <%s> is not a value; use <parameter>, <constant> or <expr>" % (where, kind))


def _constant(value: Operand) -> Evaluate:
    def constant(point):
        return value
    constant.constant = value
    return constant


def _folded(evaluate: Evaluate, where: str) -> Operand:
    try:
        return evaluate({})
    except (ArithmeticError, TypeError) as e:
        raise RuleError("%s cannot be evaluated: %s" % (where, e)) from None


def parse_rule(element: ET.Element, index: int, names: Set[str], lines: Optional[Dict[Any, int]] = None) -> Rule:
    label = element.get("name") or str(index + 1)
    where = "rule %s" % label
    (condition,) = _children(element, where, 1)
    return Rule(label, _boolean(condition, where, names, lines or {}))
