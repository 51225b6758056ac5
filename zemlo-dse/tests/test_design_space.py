"""The design space document: parameter types, enumeration, rules, sampling,
the simulator input document, and the refusal of bad documents."""

import xml.etree.ElementTree as ET

import pytest

from conftest import NAMESPACE, design_space
from zemlo_dse import InputError
from zemlo_dse.design_space import read_design_space
from zemlo_dse.points import select_points, simulator_input
from zemlo_dse.system import check_parameters, read_system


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
    first, total, admitted = select_points(space, 10, 7)
    again, _, _ = select_points(space, 10, 7)
    other, _, _ = select_points(space, 10, 8)
    numbers = [p.number for p in first]
    assert (total, admitted) == (80, 40)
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
     "its dimension, parameter 'n', is '0', not a positive integer"),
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
