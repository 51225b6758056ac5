"""The design space document: parameter types, enumeration, rules, sampling,
the simulator input document, and the refusal of bad documents."""

import math
import xml.etree.ElementTree as ET

import pytest

from conftest import NAMESPACE, design_space
from zemlo_dse import InputError
from zemlo_dse.design_space import read_design_space
from zemlo_dse.points import Factorial, draw_bound, select, simulator_input
from zemlo_dse.system import check_parameters, read_system


def select_points(space, sample, seed):
    """(points, size of the full factorial design, points selected)."""
    selection = select(space, sample, seed)
    return list(selection), selection.factorial.total, selection.count


def points_of(write, parameters, rules=""):
    space = read_design_space(write("space.xml", design_space(parameters, rules=rules)))
    points, total, admitted = select_points(space, None, 1)
    return [(p.number, p.texts()) for p in points], total, admitted


@pytest.mark.parametrize("attributes, items, values", [
    ('type="integer" min="2" max="9" step="3"', "", ["2", "5", "8"]),
    ('type="integer" min="-1" max="1"', "", ["-1", "0", "1"]),
    ('type="exp2" min="8" max="64"', "", ["8", "16", "32", "64"]),
    ('type="boolean"', "", ["false", "true"]),
    ('type="string"', '<item value="fifo"/><item value="tdma"/>', ["fifo", "tdma"]),
    ('type="permutation" dimension="3"', "", ["1 2 3", "1 3 2", "2 1 3", "2 3 1", "3 1 2", "3 2 1"]),
    ('type="on_off_mask" dimension="2"', "", ["0 0", "0 1", "1 0", "1 1"]),
])
def test_each_type_enumerates_its_values(write, attributes, items, values):
    points, total, _ = points_of(write, '<parameter name="p" %s>%s</parameter>' % (attributes, items))
    assert [texts["p"] for _, texts in points] == values
    assert total == len(values)


def test_full_factorial_numbers_points_with_the_first_parameter_slowest(write):
    points, _, _ = points_of(write, '<parameter name="a" type="integer" min="1" max="2"/>'
                                    '<parameter name="b" type="string"><item value="x"/><item value="y"/></parameter>')
    assert points == [(1, {"a": "1", "b": "x"}), (2, {"a": "1", "b": "y"}),
                      (3, {"a": "2", "b": "x"}), (4, {"a": "2", "b": "y"})]


def test_dimension_named_by_a_later_parameter_follows_its_value(write):
    points, total, _ = points_of(write, '<parameter name="order" type="permutation" dimension="@n"/>'
                                        '<parameter name="n" type="integer" min="1" max="2"/>')
    assert [texts for _, texts in points] == [{"order": "1", "n": "1"}, {"order": "1 2", "n": "2"},
                                              {"order": "2 1", "n": "2"}]
    assert total == 3


GRID = '<parameter name="a" type="integer" min="1" max="3"/><parameter name="b" type="integer" min="1" max="3"/>'


def rule(condition):
    return "<rule>%s</rule>" % condition


def pa(name):
    return '<parameter name="%s"/>' % name


def const(value):
    return '<constant value="%s"/>' % value


def expr(op, left, right):
    return '<expr operator="%s">%s%s</expr>' % (op, left, right)


@pytest.mark.parametrize("rules, kept", [
    (rule("<less-equal>%s%s</less-equal>" % (expr("+", pa("a"), pa("b")), const(3))), {(1, 1), (1, 2), (2, 1)}),
    (rule("<and><greater>%s%s</greater><not><equal>%s%s</equal></not></and>" % (pa("a"), const(2), pa("b"),
                                                                               const(2))), {(3, 1), (3, 3)}),
    (rule("<or><equal>%s%s</equal><equal>%s%s</equal></or>" % (pa("a"), pa("b"), expr("%", pa("a"), const(2)),
                                                               const(0))), {(1, 1), (2, 1), (2, 2), (2, 3), (3, 3)}),
    # two rules: both must hold
    (rule("<greater-equal>%s%s</greater-equal>" % (pa("a"), pa("b"))) + rule("<not-equal>%s%s</not-equal>" % (
        pa("a"), pa("b"))), {(2, 1), (3, 1), (3, 2)}),
    (rule("<equal>%s%s</equal>" % (expr("^", pa("a"), const(2)), expr("-", expr("*", pa("b"), const(4)),
                                                                       const(3)))), {(1, 1), (3, 3)}),
    # exact arithmetic: (a / 10) * 3 is exactly 0.3 a, which floating point misses for a = 1
    (rule("<equal>%s%s</equal>" % (expr("*", expr("/", pa("a"), const(10)), const(3)), expr("*", const("0.3"),
                                                                                           pa("a")))),
     {(a, b) for a in (1, 2, 3) for b in (1, 2, 3)}),
    (rule("<less>%s%s</less>" % (pa("a"), const("2.5"))), {(a, b) for a in (1, 2) for b in (1, 2, 3)}),
])
def test_rules_keep_exactly_the_points_that_satisfy_them(write, rules, kept):
    points, total, admitted = points_of(write, GRID, rules)
    assert {(int(t["a"]), int(t["b"])) for _, t in points} == kept
    assert (total, admitted) == (9, len(kept))


def test_rules_compare_texts_for_equality_only(write):
    flags = '<parameter name="s" type="string"><item value="fifo"/><item value="tdma"/></parameter>'
    points, _, _ = points_of(write, flags, rule("<equal>%s%s</equal>" % (pa("s"), const("tdma"))))
    assert [t["s"] for _, t in points] == ["tdma"]
    with pytest.raises(InputError, match="orders the texts 'fifo' and 'x'"):
        points_of(write, flags, rule("<less>%s%s</less>" % (pa("s"), const("x"))))


def test_a_rule_that_divides_by_zero_names_the_rule_and_the_point(write):
    with pytest.raises(InputError, match=r"rule budget cannot be evaluated at a=1 b=1"):
        points_of(write, GRID, '<rule name="budget"><less>%s%s</less></rule>'
                  % (expr("/", pa("a"), expr("-", pa("b"), const(1))), const(1)))


def test_sample_is_seeded_distinct_admitted_and_in_point_order(write):
    space = read_design_space(write("space.xml", design_space(
        '<parameter name="a" type="integer" min="1" max="40"/><parameter name="b" type="boolean"/>',
        rules=rule("<equal>%s%s</equal>" % (pa("b"), const("true"))))))
    first, total, selected = select_points(space, 10, 7)
    again, _, _ = select_points(space, 10, 7)
    other, _, _ = select_points(space, 10, 8)
    numbers = [p.number for p in first]
    assert (total, selected) == (80, 10)
    assert numbers == [p.number for p in again]
    assert numbers != [p.number for p in other]
    assert numbers == sorted(set(numbers)) and len(numbers) == 10
    assert all(p.texts()["b"] == "true" for p in first)
    everything, _, _ = select_points(space, 100, 7)
    assert len(everything) == 40


def test_simulator_input_holds_scalars_as_values_and_vectors_as_items(write):
    space = read_design_space(write("space.xml", design_space(
        '<parameter name="f" type="integer" min="5" max="5"/><parameter name="o" type="permutation" dimension="2"/>')))
    points, _, _ = select_points(space, None, 1)
    root = ET.fromstring(simulator_input(points[1]))
    q = "{%s}" % NAMESPACE
    assert root.tag == q + "simulator_input_interface"
    (f, o) = root.findall(q + "parameter")
    assert (f.get("name"), f.get("value")) == ("f", "5")
    assert (o.get("name"), o.get("value")) == ("o", None)
    assert [i.get("value") for i in o.findall(q + "item")] == ["2", "1"]


@pytest.mark.parametrize("text, message", [
    ("<design_space/>", "root element 'design_space'; expected 'design_space' in namespace"),
    ("<design_space", "not well-formed XML"),
    (design_space('<parameter name="p" type="integer" max="3"/>'), "parameter 'p' has no 'min' attribute"),
    (design_space('<parameter name="p" type="integer" min="1" max="3" step="0"/>'), "step 0 is not positive"),
    (design_space('<parameter name="p" type="integer" min="4" max="3"/>'), "min 4 is greater than max 3"),
    (design_space('<parameter name="p" type="integer" min="1.5" max="3"/>'), "'min' is '1.5', not an integer"),
    (design_space('<parameter name="p" type="exp2" min="3" max="8"/>'), "min 3 is not a power of two"),
    (design_space('<parameter name="p" type="float"/>'), "parameter 'p' has type 'float'; the types are"),
    (design_space('<parameter type="boolean"/>'), "parameter 1 of the design space has no name"),
    (design_space('<parameter name="p" type="boolean"/><parameter name="p" type="boolean"/>'),
     "parameter 'p' is defined twice"),
    (design_space('<parameter name="p" type="string"/>'), "a string parameter needs at least one item"),
    (design_space('<parameter name="p" type="permutation" dimension="@q"/>'), "'@q', which is not a parameter"),
    (design_space('<parameter name="p" type="on_off_mask"/>'), "parameter 'p' has no 'dimension' attribute"),
    (design_space('<parameter name="p" type="permutation" dimension="@n"/>'
                  '<parameter name="n" type="integer" min="0" max="1"/>'),
     "its dimension, parameter 'n', is '0', not an integer from 1 to 1000"),
    (design_space("", ), "defines no parameter"),
    (design_space('<parameter name="p" type="boolean"/>', '<system_metric name="m" desired="large"/>'),
     "desired='large'; it must be 'small' or 'big'"),
    (design_space('<parameter name="p" type="boolean"/>', '<system_metric name="m"/>'),
     "no system_metric of .* has desired="),
    (design_space('<parameter name="p" type="boolean"/>', rules=rule("<less>%s%s</less>" % (pa("q"), const(1)))),
     "rule 1 names parameter 'q', which the design space does not define"),
    (design_space('<parameter name="p" type="boolean"/>', rules=rule(
        "<less>%s%s</less>" % (expr("**", pa("p"), const(1)), const(1)))), "<expr> has operator '\\*\\*'"),
    (design_space('<parameter name="p" type="boolean"/>', rules=rule(
        "<not>%s%s</not>" % (pa("p"), pa("p")))), "<not> takes 1 operands, it has 2"),
    (design_space('<parameter name="p" type="boolean"/>', rules=rule(pa("p"))), "<parameter> is not a condition"),
])
def test_bad_design_spaces_are_refused_with_the_reason(write, text, message):
    with pytest.raises(InputError, match=message):
        points_of_document = read_design_space(write("space.xml", text))
        select_points(points_of_document, None, 1)


SYSTEM = """<system><application><task name="t">
  <function name="f" file="libt.so" path="./lib/"/>
  <task_properties><WCET value="_wcet" unit="us"/></task_properties>
  <static_scheduling value="_order"/></task></application></system>"""


def test_system_references_are_checked_against_the_design_space(write):
    system = read_system(write("system.xml", SYSTEM))
    assert system.references == {"wcet", "order"}
    assert system.libraries == ["./lib/libt.so"]

    def space(parameters):
        return read_design_space(write("space.xml", design_space(parameters)))

    wcet = '<parameter name="wcet" type="integer" min="1" max="2"/>'
    order = '<parameter name="order" type="permutation" dimension="@n"/>'
    check_parameters(system, space(wcet + order + '<parameter name="n" type="integer" min="1" max="2"/>'))
    with pytest.raises(InputError, match="refers to parameter '_order', which the design space does not define"):
        check_parameters(system, space(wcet))
    with pytest.raises(InputError, match="defines parameters 'extra', 'more', which the system description .* never"):
        check_parameters(system, space(wcet + '<parameter name="order" type="permutation" dimension="2"/>'
                                       '<parameter name="more" type="boolean"/><parameter name="extra" type="boolean"/>'))


# ---------------------------------------------------------------- spaces of any size

def space_of(write, parameters, rules=""):
    return read_design_space(write("space.xml", design_space(parameters, rules=rules)))


@pytest.mark.parametrize("parameters", [
    GRID,
    '<parameter name="o" type="permutation" dimension="4"/><parameter name="m" type="on_off_mask" dimension="3"/>',
    '<parameter name="e" type="exp2" min="2" max="32"/><parameter name="s" type="string"><item value="x"/>'
    '<item value="y"/></parameter><parameter name="i" type="integer" min="-5" max="5" step="4"/>',
    # dimensions named by a parameter that comes before, after and between them
    '<parameter name="o" type="permutation" dimension="@n"/><parameter name="b" type="boolean"/>'
    '<parameter name="n" type="integer" min="1" max="4"/><parameter name="m" type="on_off_mask" dimension="@n"/>'
    '<parameter name="k" type="integer" min="2" max="3"/><parameter name="p" type="permutation" dimension="@k"/>',
])
def test_a_point_reached_by_its_number_is_the_one_the_walk_gives(write, parameters):
    factorial = Factorial(space_of(write, parameters))
    walked = list(factorial)
    assert factorial.total == len(walked)
    assert [p.number for p in walked] == list(range(1, len(walked) + 1))
    assert len({tuple(p.texts().items()) for p in walked}) == len(walked)
    assert [factorial.point(n) for n in range(1, factorial.total + 1)] == walked


TEN = '<parameter name="p%d" type="integer" min="0" max="9"/>'


@pytest.mark.parametrize("parameters, total", [
    ("".join(TEN % i for i in range(9)), 10 ** 9),
    ('<parameter name="o" type="permutation" dimension="12"/>', 479001600),
    ('<parameter name="m" type="on_off_mask" dimension="1000"/>', 2 ** 1000),
    ('<parameter name="i" type="integer" min="0" max="1000000000000000000000" step="7"/>'
     '<parameter name="e" type="exp2" min="1" max="1267650600228229401496703205376"/>',
     (10 ** 21 // 7 + 1) * 101),
    # sum over n of n! * 2^n
    ('<parameter name="n" type="integer" min="1" max="20"/><parameter name="o" type="permutation" dimension="@n"/>'
     '<parameter name="m" type="on_off_mask" dimension="@n"/>',
     sum(math.factorial(n) * 2 ** n for n in range(1, 21))),
])
def test_huge_spaces_are_counted_and_sampled_without_being_listed(write, parameters, total):
    space = space_of(write, parameters)
    assert Factorial(space).total == total
    selection = select(space, 50, 3)
    points = list(selection)
    assert (selection.count, selection.drawn, selection.refused) == (50, 50, 0)
    assert [p.number for p in points] == sorted({p.number for p in points})
    assert all(1 <= p.number <= total for p in points)
    assert [p.number for p in select(space, 50, 3)] == [p.number for p in points]
    with pytest.raises(InputError, match=r"the full factorial design has %d points, more than 1000000 "
                                         r"\(--max-points\): run a sample of it \(--sample N\)" % total):
        select(space, None, 1)


def test_vectors_reached_by_number_hold_their_items(write):
    factorial = Factorial(space_of(write, '<parameter name="o" type="permutation" dimension="12"/>'
                                          '<parameter name="m" type="on_off_mask" dimension="40"/>'))
    last = factorial.point(factorial.total)
    assert last.values == {"o": tuple(str(i) for i in range(12, 0, -1)), "m": ("1",) * 40}
    # 2^40 masks after each order: the second order of 1..12 swaps the last two
    assert factorial.point(2 ** 40 + 1).values["o"] == tuple(str(i) for i in range(1, 11)) + ("12", "11")
    assert factorial.point(6).values["m"] == ("0",) * 37 + ("1", "0", "1")


def test_a_full_factorial_design_within_the_limit_runs_whole(write):
    space = space_of(write, "".join(TEN % i for i in range(3)))
    assert select(space, None, 1, max_points=1000).count == 1000
    with pytest.raises(InputError, match="has 1000 points, more than 999"):
        select(space, None, 1, max_points=999)


def test_points_the_rules_refuse_are_drawn_again_up_to_a_bound(write):
    # the rule admits one point in ten of a billion
    space = space_of(write, "".join(TEN % i for i in range(9)), rule("<equal>%s%s</equal>" % (pa("p8"), const(7))))
    selection = select(space, 20, 5)
    points = list(selection)
    assert selection.count == 20 and all(p.texts()["p8"] == "7" for p in points)
    assert selection.drawn == 20 + selection.refused and selection.refused > 20
    # one point in a billion: the draws stop at their bound with what they found
    rare = space_of(write, "".join(TEN % i for i in range(9)), "".join(
        rule("<equal>%s%s</equal>" % (pa("p%d" % i), const(7))) for i in range(9)))
    selection = select(rare, 5, 5)
    assert (selection.count, selection.drawn, selection.refused) == (0, draw_bound(5), draw_bound(5))


def test_a_sample_as_big_as_the_space_is_the_admitted_points(write):
    space = space_of(write, GRID, rule("<less>%s%s</less>" % (pa("a"), pa("b"))))
    selection = select(space, 100, 2)
    assert [(p.texts()["a"], p.texts()["b"]) for p in selection] == [("1", "2"), ("1", "3"), ("2", "3")]
    assert (selection.drawn, selection.refused) == (9, 6)


# ---------------------------------------------------------------- sizes of the rules' numbers

@pytest.mark.parametrize("condition, message", [
    ("<less>%s%s</less>" % (expr("^", const(10), const(1000000000)), pa("a")),
     r"rule 1 cannot be evaluated: <expr> of line 7 '\^': 10 \^ 1000000000 would have about 1000000001 digits, "
     r"and a rule's numbers have at most 1000 digits"),
    ("<less>%s%s</less>" % (pa("a"), const("1e1000000000")),
     r"rule 1 cannot be evaluated: <constant> of line 7: the number 1e1000000000 has about 1000000001 digits"),
    # built step by step: each product is checked
    ("<less>%s%s</less>" % (expr("*", expr("^", const(2), const(3000)), expr("^", const(2), const(3000))), pa("a")),
     r"rule 1 cannot be evaluated: <expr> of line 7 '\*': the result has about 1807 digits"),
])
def test_rules_building_numbers_too_big_are_refused_with_their_line(write, condition, message):
    text = design_space(GRID, rules="\n<rule>\n%s\n</rule>" % condition)
    with pytest.raises(InputError, match=message):
        read_design_space(write("space.xml", text))


def test_a_parameter_exponent_too_big_is_refused_at_the_point(write):
    space = space_of(write, '<parameter name="a" type="integer" min="1" max="3"/>'
                            '<parameter name="b" type="integer" min="999999999" max="1000000000"/>',
                     rule("<less>%s%s</less>" % (expr("^", pa("a"), pa("b")), const(5))))
    with pytest.raises(InputError, match=r"rule 1 cannot be evaluated at a=2 b=999999999: <expr> of line 5 '\^': "
                                         r"2 \^ 999999999 would have about 301029996 digits"):
        select(space, None, 1)


def test_numbers_within_the_bound_stay_exact(write):
    # 2^3000 has 904 digits: within the bound, and exact
    space = space_of(write, GRID, rule("<equal>%s%s</equal>" % (
        expr("-", expr("^", const(2), const(3000)), expr("*", expr("^", const(2), const(2999)), const(2))),
        expr("-", pa("a"), pa("b")))))
    assert [(p.texts()["a"], p.texts()["b"]) for p in select(space, None, 1)] == [("1", "1"), ("2", "2"), ("3", "3")]
