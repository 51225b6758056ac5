// XML access of the front end: queries, child lookup, attribute readers with
// parameter indirection, units, times, options and the number formatter.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "create_output.h"
#include "xml_test_support.h"
#include "zemlo_xml_utils.h"

using namespace sc_core;
using namespace zemlo;

namespace {

// Lets plain literals be passed where libxml2 wants xmlChar. A null pointer stays null, which the
// unit tests use to pass an absent unit.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
// Turns a null result into the text "(null)", because building a std::string from a null pointer
// is undefined. An attribute that could not be read then shows up as an ordinary mismatch.
std::string S(const xmlChar* s) { return s != nullptr ? reinterpret_cast<const char*>(s) : "(null)"; }

// Enters a parameter with the given values into the global table.
void define(const char* name, std::vector<const char*> values) {
  // The name is entered without the leading underscore that attributes use to refer to it:
  // define("p", ...) is what "_p" resolves to. The vector lives on the heap because the table
  // stores a pointer, and the vector reader hands that same pointer out, so it must outlive this
  // call.
  global_parameters[name] = new std::vector<const char*>(std::move(values));
}

// Index 0 may be read here because getNodeSet returns null, not an empty set, when nothing
// matches. EXPECT_NE does not stop the test, so after a failed lookup the caller carries on with a
// null node.
xmlNode* first_node(xmlDoc* doc, const char* path) {
  xmlXPathObject* r = getNodeSet(doc, path);
  EXPECT_NE(r, nullptr) << path;
  return r != nullptr ? r->nodesetval->nodeTab[0] : nullptr;
}

// The details matter to the tests: the second a has no children, b starts with a text node, and of
// the two c elements the first has no id. Changing any of this alters the expected counts and
// lookups.
const char* kDoc = R"(<system>
  <a id="1"><item value="x"/></a>
  <a id="2"/>
  <b id="3">text<c/><c id="second"/></b>
</system>)";

}  // namespace

TEST(XmlQueries, NodeSetsAndTheirAbsence) {
  // The block ends with the verbosity flag set to true, while later tests expect silence before
  // they set it themselves. The change must therefore stay confined to the isolated block.
  ZEMLO_ISOLATED({
    xmlDoc* doc = zt::parse_xml(kDoc);
    xmlXPathObject* two = getNodeSet(doc, X("/system/a"));
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(two->nodesetval->nodeNr, 2);
    EXPECT_EQ(S(xmlGetProp(two->nodesetval->nodeTab[1], X("id"))), "2");

    global_zemlo_xml_verbosity = false;
    const std::string quiet = zt::capture_stdout([&] {
      // In quiet mode a path without matches is an ordinary outcome: the caller gets null and
      // nothing is printed.
      EXPECT_EQ(getNodeSet(doc, "/system/none"), nullptr);
      // The expression is valid and evaluates to 2, but a numeric result has no nodes to index, so
      // it is treated like an empty match.
      EXPECT_EQ(getNodeSet(doc, "count(/system/a)"), nullptr);  // a number, no node set
    });
    EXPECT_EQ(quiet, "");

    global_zemlo_xml_verbosity = true;
    const std::string loud = zt::capture_stdout([&] {
      // The three calls together print two lines. A path that matches nothing gives the warning, a
      // malformed expression gives the evaluation error, and a null document returns null without
      // a line of its own.
      EXPECT_EQ(getNodeSet(doc, "/system/none"), nullptr);
      // By default libxml2 writes its own complaint about the broken expression to standard error,
      // so it does not mix with the text captured from standard output.
      EXPECT_EQ(getNodeSet(doc, "/system/["), nullptr);
      EXPECT_EQ(getNodeSet(nullptr, "/system"), nullptr);
    });
    EXPECT_EQ(loud, "Warning, NULL node set obtained from getNodeset\nError in xmlXPathEvalExpression\n");
  });
}

// The calls are qualified with zemlo:: because libxml2 may declare functions of the same names at
// global scope. With the using directive above, an unqualified call could be ambiguous.
TEST(XmlQueries, RelativeEvaluationBelowANode) {
  // The path "c[@id]" has no leading slash, so it starts from b and picks the second of its two c
  // children. The context keeps b as its node afterwards. A node from another document, a null
  // node or a null context is refused with -1, since a context is tied to one document.
  ZEMLO_ISOLATED({
    xmlDoc* doc = zt::parse_xml(kDoc);
    xmlDoc* other = zt::parse_xml("<other/>");
    xmlNode* b = first_node(doc, "/system/b");
    xmlXPathContext* ctx = xmlXPathNewContext(doc);

    xmlXPathObject* r = zemlo::xmlXPathNodeEval(b, X("c[@id]"), ctx);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->nodesetval->nodeNr, 1);
    EXPECT_EQ(S(xmlGetProp(r->nodesetval->nodeTab[0], X("id"))), "second");
    EXPECT_EQ(ctx->node, b);

    EXPECT_EQ(zemlo::xmlXPathNodeEval(b, nullptr, ctx), nullptr);
    EXPECT_EQ(zemlo::xmlXPathNodeEval(xmlDocGetRootElement(other), X("*"), ctx), nullptr);
    EXPECT_EQ(zemlo::xmlXPathSetContextNode(xmlDocGetRootElement(other), ctx), -1);
    EXPECT_EQ(zemlo::xmlXPathSetContextNode(nullptr, ctx), -1);
    EXPECT_EQ(zemlo::xmlXPathSetContextNode(b, nullptr), -1);
    EXPECT_EQ(zemlo::xmlXPathSetContextNode(b, ctx), 0);
  });
}

// The lookup compares the names of direct children, case-sensitively, and returns the first match.
// libxml2 names text nodes "text", which is why b appears to have a child of that name. Null
// arguments count as no child.
TEST(XmlQueries, ChildLookupByName) {
  ZEMLO_ISOLATED({
    xmlDoc* doc = zt::parse_xml(kDoc);
    xmlNode* b = first_node(doc, "/system/b");
    xmlNode* c = getFirstChild(b, "c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(xmlGetProp(c, X("id")), nullptr) << "the first c in document order";
    EXPECT_TRUE(hasChild(b, "c"));
    EXPECT_TRUE(hasChild(b, "text")) << "text nodes take part in the walk";
    EXPECT_FALSE(hasChild(b, "C"));
    EXPECT_FALSE(hasChild(b, "a")) << "grand-children and siblings do not count";
    EXPECT_EQ(getFirstChild(first_node(doc, "/system/a[2]"), "item"), nullptr);
    EXPECT_FALSE(hasChild(nullptr, "c"));
    EXPECT_FALSE(hasChild(b, nullptr));
  });
}

// One leading underscore marks a reference and the rest is the parameter name. So "__x" looks up
// "_x" and yields "under", and "_" looks up the empty name. The value found is not resolved again:
// "_q" gives the text "_p", not "1". An underscore further in, as in "a_b", has no special
// meaning.
TEST(XmlScalarReader, LiteralsAndParameterReferences) {
  // The case table has commas outside any inner parentheses, and braces do not protect commas in
  // macro arguments, so ZEMLO_ISOLATED has to accept a variable number of arguments.
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    define("p", {"1"});
    define("_x", {"under"});
    define("", {"empty-name"});
    define("q", {"_p"});
    define("blank", {""});
    xmlDoc* doc = zt::parse_xml(
        R"(<s><n v1="plain" v2="_p" v3="__x" v4="_" v5="_q" v6="" v7="_blank" v8="a_b"/></s>)");
    xmlNode* n = first_node(doc, "/s/n");
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"v1", "plain"}, {"v2", "1"}, {"v3", "under"}, {"v4", "empty-name"},
        {"v5", "_p"},  // one level only
        {"v6", ""},      {"v7", ""},  {"v8", "a_b"},
    };
    for (const auto& c : cases) EXPECT_EQ(S(xmlGetValueGen(n, c.first)), c.second) << c.first;
    EXPECT_TRUE(zt::reports().empty());
  });
}

// A reference must lead to exactly one value. An unknown name, a parameter with several values and
// a parameter with none each get their own message, and the texts are compared in full.
TEST(XmlScalarReader, UnresolvableReferencesAreErrors) {
  struct error_case {
    const char* value;
    std::string message;
  };
  // The second message has two spaces in a row because the name between them is empty: "_" is
  // still taken as a reference when no parameter with an empty name exists.
  const std::vector<error_case> cases = {
      {"_missing", "Parameter missing was not found in the parameter list."},
      {"_", "Parameter  was not found in the parameter list."},
      {"_two", "Parameter two of scalar type expected."},
      {"_none", "Parameter none not resolved in params file."},
  };
  for (const auto& c : cases) {
    // The parameters are entered again for each case because every case runs in its own block.
    // With capture_reports(true) an error leaves the reader as an exception that thrown_error
    // picks up; with false, as further down, the reader continues after reporting and must return
    // null.
    ZEMLO_ISOLATED({
      zt::capture_reports(true);
      define("two", {"1", "2"});
      define("none", {});
      xmlDoc* doc = zt::parse_xml(std::string("<n v=\"") + c.value + "\"/>");
      const zt::report_record e = zt::thrown_error([&] { xmlGetValueGen(xmlDocGetRootElement(doc), "v"); });
      EXPECT_EQ(e.severity, SC_ERROR);
      EXPECT_EQ(e.type, "ZemLO/xml");
      EXPECT_EQ(e.text, c.message);
    });
  }
  // When the error report returns, the reader gives no value.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    define("two", {"1", "2"});
    xmlDoc* doc = zt::parse_xml("<n v=\"_two\" w=\"_gone\"/>");
    EXPECT_EQ(xmlGetValueGen(xmlDocGetRootElement(doc), "v"), nullptr);
    EXPECT_EQ(xmlGetValueGen(xmlDocGetRootElement(doc), "w"), nullptr);
    EXPECT_EQ(zt::texts(SC_ERROR).size(), 2u);
  });
}

// The first read is silent and the two verbose ones give one report each. A null node is accepted
// as well and yields null. Callers have to check for null themselves, since in quiet mode nothing
// else tells them that the attribute is absent.
TEST(XmlScalarReader, AbsentAttributeWarnsOnlyWhenVerbose) {
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    xmlDoc* doc = zt::parse_xml("<node a=\"1\"/>");
    xmlNode* n = xmlDocGetRootElement(doc);
    EXPECT_EQ(xmlGetValueGen(n, "b"), nullptr);
    EXPECT_TRUE(zt::reports().empty());
    global_zemlo_xml_verbosity = true;
    EXPECT_EQ(xmlGetValueGen(n, X("b")), nullptr);
    EXPECT_EQ(xmlGetValueGen(nullptr, "b"), nullptr);
    ASSERT_EQ(zt::reports().size(), 2u);
    EXPECT_TRUE(zt::has_report(SC_WARNING, "ZemLO/xml",
                               "No value could be retrieved for property b of node node. Null value is returned."));
  });
}

namespace {
// Builds the expected notice for a node whose list is taken from its item children. The first
// argument is the quoted attribute value, such as '_undefined', or empty when the attribute is
// absent. It follows the word "parameter" directly, and the whole text is compared character for
// character.
std::string fallback_info(const std::string& attribute_part, const std::string& property, const std::string& node) {
  return "No vector value could be retrieved for parameter" + attribute_part + " (associated to property '" +
         property + "' of node '" + node +
         "') either, because no vector parameter has been associated to the static scheduling node through a "
         "\"value\" property, or because the vector has not been defined (as a vector parameter, with an <item "
         "value=\"...\"> list) either in the system configuration file or in the parameters section in the system "
         "definition file.Vector value will be looked hanging from the node,.";
}
}  // namespace

// A list attribute naming a known parameter wins over item children, as n1 shows. If the name is
// unknown or the attribute is absent, the items are read instead, and each may itself refer to a
// scalar parameter. With neither source the result is an empty vector, not null.
TEST(XmlVectorReader, ParameterVectorsAndItemLists) {
  // The first result is the very vector held in the parameter table, so a caller that changes or
  // deletes it affects every other user of that parameter. In n3 the processing instruction also
  // bears the name "item", so the reader has to check the node type as well as the name. An item
  // with an empty value, as in n5, still counts as an entry.
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    define("vec", {"a", "b", "c"});
    define("one", {"only"});
    xmlDoc* doc = zt::parse_xml(R"(<s>
      <n1 list="_vec"><item value="ignored"/></n1>
      <n2 list="_one"/>
      <n3 list="_undefined"><item value="i1"/><!-- item --><?item value="no"?><other value="no"/><item value="_one"/></n3>
      <n4/>
      <n5><item value=""/></n5>
    </s>)");
    std::vector<const char*>* v1 = xmlGetVectorValueGen(first_node(doc, "/s/n1"), "list");
    EXPECT_EQ(v1, global_parameters["vec"]) << "the parameter's own vector";
    EXPECT_EQ(xmlGetVectorValueGen(first_node(doc, "/s/n2"), X("list"))->size(), 1u);

    std::vector<const char*>* v3 = xmlGetVectorValueGen(first_node(doc, "/s/n3"), "list");
    ASSERT_EQ(v3->size(), 2u);
    EXPECT_STREQ((*v3)[0], "i1");
    EXPECT_STREQ((*v3)[1], "only");

    std::vector<const char*>* v4 = xmlGetVectorValueGen(first_node(doc, "/s/n4"), "list");
    ASSERT_NE(v4, nullptr);
    EXPECT_TRUE(v4->empty());
    std::vector<const char*>* v5 = xmlGetVectorValueGen(first_node(doc, "/s/n5"), "list");
    ASSERT_EQ(v5->size(), 1u);
    EXPECT_STREQ((*v5)[0], "");
    EXPECT_TRUE(zt::reports().empty()) << "no report unless verbose";

    global_zemlo_xml_verbosity = true;
    xmlGetVectorValueGen(first_node(doc, "/s/n3"), "list");
    xmlGetVectorValueGen(first_node(doc, "/s/n4"), "list");
    EXPECT_EQ(zt::texts(SC_INFO),
              (std::vector<std::string>{fallback_info("'_undefined'", "list", "n3"), fallback_info("", "list", "n4")}));
  });
}

// An undefined name is treated differently depending on where it stands: in the list attribute it
// leads to the item children, but inside an item it is an error. A literal list such as "a,b" is
// refused even when items are present.
TEST(XmlVectorReader, LiteralValuesAndBadItemsAreErrors) {
  struct error_case {
    const char* xml;
    std::string message;
  };
  // The second case has an item without a value attribute, which is an error, unlike the item with
  // an empty value accepted in the previous test.
  const std::vector<error_case> cases = {
      {R"(<sched list="a,b"><item value="a"/></sched>)",
       "Property 'list' of node 'sched' is expected to be a vector value.For it, either specify such property "
       "through a vector param, starting by '_', and defining the vector param in the configuration file, or "
       "remove property 'list' from node 'sched' and add the <item value=> list hanging from such node."},
      {R"(<sched><item value="a"/><item/></sched>)",
       "No value found in an item of the vector value associated to a 'sched' node."},
      {R"(<sched><item value="_two"/></sched>)", "Parameter two of scalar type expected."},
      {R"(<sched><item value="_later"/></sched>)", "Parameter later was not found in the parameter list."},
  };
  for (const auto& c : cases) {
    // The parameter "two" exists but holds two values, so it fails as an item, where a scalar is
    // needed. "later" is left undefined to reach the other message.
    ZEMLO_ISOLATED({
      zt::capture_reports(true);
      define("two", {"1", "2"});
      xmlDoc* doc = zt::parse_xml(c.xml);
      const zt::report_record e = zt::thrown_error([&] { xmlGetVectorValueGen(xmlDocGetRootElement(doc), "list"); });
      EXPECT_EQ(e.type, "ZemLO/xml");
      EXPECT_EQ(e.text, c.message);
    });
  }
  // When the reports return, the bad items are left out and only one error
  // is reported for each.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    define("two", {"1", "2"});
    xmlDoc* doc = zt::parse_xml(R"(<sched><item value="a"/><item/><item value="_two"/><item value="b"/></sched>)");
    std::vector<const char*>* v = xmlGetVectorValueGen(xmlDocGetRootElement(doc), "list");
    ASSERT_EQ(v->size(), 2u);
    EXPECT_STREQ((*v)[1], "b");
    EXPECT_EQ(zt::texts(SC_ERROR).size(), 2u);
    xmlDoc* literal = zt::parse_xml(R"(<sched list="x"><item value="a"/></sched>)");
    std::vector<const char*>* none = xmlGetVectorValueGen(xmlDocGetRootElement(literal), "list");
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->empty());
  });
}

// The result is the value times the source factor divided by the target factor. For 3 GHz to MHz
// that is 3e9 / 1e6 = 3000. Case matters for m and M, milli against mega, but k and K both mean
// 1000.
TEST(XmlUnits, PrefixConversions) {
  // Either unit may be null, which counts as factor 1. The expected value must not be zero,
  // because the check divides by it.
  struct unit_case {
    double value;
    const char* src;
    const char* tgt;
    double expected;
  };
  // A unit without a recognised prefix has factor 1, whether it is "s", "Hz", "x" or empty. So 3
  // MHz to "x" gives the same 3e6 as 3 MHz to "Hz". A target may be a bare prefix or a full unit:
  // "M" and "MHz" are equivalent.
  const std::vector<unit_case> cases = {
      {2, "ms", nullptr, 2e-3},   {2, "us", nullptr, 2e-6},  {2, "ns", nullptr, 2e-9},
      {2, "ps", nullptr, 2e-12},  {2, "fs", nullptr, 2e-15}, {2, "s", nullptr, 2},
      {2, nullptr, nullptr, 2},   {2, "", nullptr, 2},       {3, "MHz", "M", 3},
      {3, "GHz", "MHz", 3000},    {3, "kHz", "M", 3e-3},     {3, "KHz", "M", 3e-3},
      {3, "THz", "M", 3e6},       {3, "mHz", nullptr, 3e-3}, {3, "Hz", "M", 3e-6},
      {3, nullptr, "M", 3e-6},    {3, "MHz", "Hz", 3e6},     {3, "MHz", "x", 3e6},
      {3, "MHz", "k", 3e3},       {3, "MHz", "K", 3e3},      {3, "us", "n", 3e3},
      {3, "ns", "m", 3e-6},       {3, "s", "f", 3e15},
  };
  // The expected values run from 2e-15 to 3e15, so the ratio is compared with 1. An absolute
  // tolerance of 1e-12 would accept nearly anything for the femtosecond case and be finer than a
  // double can resolve for the largest one.
  for (const auto& c : cases)
    EXPECT_NEAR(conv_value_by_unit(c.value, X(c.src), X(c.tgt)) / c.expected, 1.0, 1e-12)
        << c.value << " " << (c.src ? c.src : "null") << " -> " << (c.tgt ? c.tgt : "null");
}

// The warning goes to standard output, not through the report handler, so the output is captured
// here instead of the reports.
TEST(XmlUnits, UnknownSourceUnitWarnsOnStandardOutputWhenVerbose) {
  ZEMLO_ISOLATED({
    global_zemlo_xml_verbosity = false;
    EXPECT_EQ(zt::capture_stdout([] { conv_value_by_unit(1, X("Hz"), nullptr); }), "");
    global_zemlo_xml_verbosity = true;
    const std::string out = zt::capture_stdout([] {
      // These three calls may print one line between them. An absent unit and an unrecognised one
      // therefore cannot be handled alike, even though both leave the value unscaled.
      conv_value_by_unit(1, X("sec"), nullptr);
      conv_value_by_unit(1, X("ms"), nullptr);
      conv_value_by_unit(1, nullptr, X("s"));
    });
    EXPECT_EQ(out, "zemlo-XML Warning: Frequency specification with a non-recognized unit.\n");
  });
}

// Both attributes may be parameter references, so "_t" and "_u" combine to 7 us. Long spellings of
// the second are accepted: "+1.5e-3" with "sec" is 1.5 ms. Times are compared exactly, so the
// conversion must land on the right picosecond. A zero time is valid and is not mistaken for one
// below the resolution.
TEST(XmlTimes, ValueAndUnitAttributes) {
  struct time_case {
    const char* xml;
    sc_time expected;
  };
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    define("t", {"7"});
    define("u", {"us"});
    const std::vector<time_case> cases = {
        {R"(<t value="2" unit="ms"/>)", zt::ms(2)},
        {R"(<t value="2" unit="s"/>)", sc_time(2, SC_SEC)},
        {R"(<t value="1.5" unit="ns"/>)", zt::ns(1.5)},
        {R"(<t value="_t" unit="_u"/>)", zt::us(7)},
        {R"(<t value="0" unit="ms"/>)", SC_ZERO_TIME},
        {R"(<t value="+1.5e-3" unit="sec"/>)", zt::ms(1.5)},
        {R"(<t value=".5" unit="seconds"/>)", zt::ms(500)},
    };
    for (const auto& c : cases) EXPECT_EQ(readTime(xmlDocGetRootElement(zt::parse_xml(c.xml))), c.expected) << c.xml;
    EXPECT_TRUE(zt::reports().empty());
  });
}

// The number is checked before the unit: "2ms" without a unit attribute is reported as not
// decimal, not as lacking a unit. A minus sign passes the number check, so "-2" is refused later
// by the range check.
TEST(XmlTimes, UnreadableTimesAreErrors) {
  struct error_case {
    const char* xml;
    std::string type;
    std::string message;
  };
  // The limit in the messages is 2^63 - 1 ps at a resolution of 1 ps, and 9223372.036854775808 s
  // is 2^63 ps, one picosecond beyond it. A double cannot hold 2^63 - 1 and rounds it up to 2^63,
  // so a plain "greater than" against the limit as a double would let this value through. At the
  // other end, 1e-30 s is not zero but would round to zero, so it is refused.
  const std::vector<error_case> cases = {
      {R"(<t unit="ms"/>)", "ZemLO/xml", "Error reading time value"},
      {R"(<t value="-2" unit="ms"/>)", "ZemLO/xml",
       "Time value -2 ms of node t is negative or beyond the longest time that can be simulated "
       "(9223372036854775807 ps)."},
      // A time without unit would be a guess: "10" meant as microseconds.
      {R"(<t value="3"/>)", "ZemLO/xml",
       "Time value 3 of node t has no unit: give one of fs, ps, ns, us, ms or s, as in unit=\"ms\"."},
      {R"(<t value="1e300" unit="s"/>)", "ZemLO/xml",
       "Time value 1e300 s of node t is negative or beyond the longest time that can be simulated "
       "(9223372036854775807 ps)."},
      {R"(<t value="9223372.036854775808" unit="s"/>)", "ZemLO/xml",
       "Time value 9223372.036854775808 s of node t is negative or beyond the longest time that can be simulated "
       "(9223372036854775807 ps)."},
      // Numbers are decimal and the whole attribute.
      {R"(<t value="nan" unit="s"/>)", "ZemLO/xml", "Time value nan of node t is not a decimal number."},
      {R"(<t value="0x10" unit="ms"/>)", "ZemLO/xml", "Time value 0x10 of node t is not a decimal number."},
      {R"(<t value=" 2" unit="ms"/>)", "ZemLO/xml", "Time value  2 of node t is not a decimal number."},
      {R"(<t value="2ms"/>)", "ZemLO/xml", "Time value 2ms of node t is not a decimal number."},
      {R"(<t value="abc" unit="ms"/>)", "ZemLO/xml", "Time value abc of node t is not a decimal number."},
      {R"(<t value="" unit="ms"/>)", "ZemLO/xml", "Time value of node t is empty."},
      // Only the first letter of a unit gives its factor: the rest must fit.
      {R"(<t value="2" unit="parsecs"/>)", "ZemLO/xml",
       "Time unit parsecs of node t is not a time unit (fs, ps, ns, us, ms or s)."},
      {R"(<t value="2" unit="MHz"/>)", "ZemLO/xml",
       "Time unit MHz of node t is not a time unit (fs, ps, ns, us, ms or s)."},
      {R"(<t value="1e-30" unit="s"/>)", "ZemLO/xml",
       "Time value 1e-30 s of node t is shorter than the time resolution (1 ps)."},
  };
  // Each case stops at its first error, and the exact text shows which check caught it. Reordering
  // the checks in the reader can change the message even when the input is still refused.
  for (const auto& c : cases) {
    ZEMLO_ISOLATED({
      zt::capture_reports(true);
      const zt::report_record e = zt::thrown_error([&] { readTime(xmlDocGetRootElement(zt::parse_xml(c.xml))); });
      EXPECT_EQ(e.type, c.type);
      EXPECT_EQ(e.text, c.message);
    });
  }
  // When reports return, a failed read gives zero time, the same as a valid zero, so the result
  // alone does not reveal the failure. "-inf" also lacks a unit, yet two errors are expected for
  // the two documents: the reader must stop after the first complaint.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    EXPECT_EQ(readTime(xmlDocGetRootElement(zt::parse_xml(R"(<t unit="ms"/>)"))), SC_ZERO_TIME);
    EXPECT_EQ(readTime(xmlDocGetRootElement(zt::parse_xml(R"(<t value="-inf"/>)"))), SC_ZERO_TIME);
    EXPECT_EQ(zt::texts(SC_ERROR).size(), 2u);
  });
}

namespace {
// Both repeated options differ in their values, so the result reveals which of the two nodes was
// read.
const char* kOptions = R"(<system><configuration>
  <verbose value="true"/>
  <caps value="True"/>
  <one value="1"/>
  <by_param value="_flag"/>
  <twice value="false"/><twice value="true"/>
  <valueless/>
  <out value="trace.vcd"/>
  <name value="first"/><name value="second"/>
</configuration></system>)";
}  // namespace

// A node must hold exactly "true", directly or through a parameter, to switch an option on. "True"
// and "1" switch it off even when the default is on. The default applies when the node is absent;
// a node without a value is an error instead.
TEST(XmlOptions, BooleanOptions) {
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    define("flag", {"true"});
    xmlDoc* doc = zt::parse_xml(kOptions);
    struct bool_case {
      // Wherever the node exists, the default is the opposite of the expected result, so a reader
      // that wrongly fell back to the default would fail the case.
      const char* path;
      bool dflt;
      bool expected;
    };
    const std::vector<bool_case> cases = {
        {"/system/configuration/verbose", false, true}, {"/system/configuration/caps", true, false},
        {"/system/configuration/one", true, false},     {"/system/configuration/by_param", false, true},
        {"/system/configuration/twice", true, false},   {"/system/configuration/absent", true, true},
        {"/system/configuration/absent", false, false},
    };
    for (const auto& c : cases)
      EXPECT_EQ(get_configured_boolean_option(doc, c.path, "X", c.dflt), c.expected) << c.path << " " << c.dflt;
    EXPECT_TRUE(zt::reports().empty()) << "no warning unless verbose";

    global_zemlo_xml_verbosity = true;
    get_configured_boolean_option(doc, "/system/configuration/absent", "tracing", true);
    get_configured_boolean_option(doc, "/system/configuration/absent", "sketch", false);
    get_configured_boolean_option(doc, "/system/configuration/twice", "twice", true);
    EXPECT_EQ(zt::texts(SC_WARNING),
              (std::vector<std::string>{"No configuration of tracing. The option is enabled by default.",
                                        "No configuration of sketch. The option is disabled by default.",
                                        "More than one configuration oftwice. The first one is taken."}));
    for (const auto& r : zt::reports()) EXPECT_EQ(r.type, "ZemLO/xml");

    const zt::report_record e = zt::thrown_error(
        [&] { get_configured_boolean_option(doc, "/system/configuration/valueless", "valueless", true); });
    EXPECT_EQ(e.type, "ZemLO/xml");
    EXPECT_EQ(e.text, "Error reading the configuration ofvalueless");
  });
}

// An absent node yields the default given by the caller, and of repeated nodes the first is used.
// Verbosity adds warnings without changing either result, but a node without a value is an error
// whatever the default.
TEST(XmlOptions, StringOptions) {
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    xmlDoc* doc = zt::parse_xml(kOptions);
    EXPECT_STREQ(get_configured_string_option(doc, "/system/configuration/out", "trace file", "d.vcd"), "trace.vcd");
    EXPECT_STREQ(get_configured_string_option(doc, "/system/configuration/name", "name", "d"), "first");
    EXPECT_STREQ(get_configured_string_option(doc, "/system/configuration/absent", "name", "dflt"), "dflt");
    EXPECT_TRUE(zt::reports().empty());

    global_zemlo_xml_verbosity = true;
    get_configured_string_option(doc, "/system/configuration/absent", "the sketch file", "sketch.tex");
    get_configured_string_option(doc, "/system/configuration/name", "name", "d");
    EXPECT_EQ(zt::texts(SC_WARNING),
              (std::vector<std::string>{"No configuration of the sketch filedone. The default value is sketch.tex.",
                                        "More than one configuration of name. The first one is taken."}));
    const zt::report_record e = zt::thrown_error(
        [&] { get_configured_string_option(doc, "/system/configuration/valueless", "valueless", "d"); });
    EXPECT_EQ(e.type, "ZemLO/xml");
    EXPECT_EQ(e.text, "Error reading the configuration ofvalueless");
  });
}

// Zero and values from 0.001 upwards are printed in fixed form, and smaller ones in scientific
// form: 0.001 gives "0.001000" but 0.000999 gives "9.990000e-04". The negative numbers here take
// the scientific form even at -3. Negative zero compares equal to zero, so it stays fixed and
// keeps its sign.
TEST(XmlNumberText, FixedAndScientificForms) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0005, "5.000000e-04"}, {0.001, "0.001000"},  {-3, "-3.000000e+00"}, {0, "0.000000"},
      {0.5, "0.500000"},        {1e-6, "1.000000e-06"}, {-0.0, "-0.000000"}, {12345.678, "12345.678000"},
      {0.000999, "9.990000e-04"}, {-1e-300, "-1.000000e-300"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(ext_to_string(c.first)), c.second) << c.first;

  // Both pointers are held before either text is read, so each call needs storage of its own. With
  // one shared static buffer the first text would read "2.000000".
  const char* first = ext_to_string(1.0);
  const char* second = ext_to_string(2.0);
  EXPECT_STREQ(first, "1.000000") << "earlier texts survive later calls";
  EXPECT_STREQ(second, "2.000000");

  // The largest double has 309 digits before the point in fixed form. With the point and six
  // decimals that makes 316 characters plus the terminator, so a small fixed buffer in the
  // formatter would overflow or cut the text short.
  const std::string huge = ext_to_string(std::numeric_limits<double>::max());
  EXPECT_EQ(huge.size(), 309u + 7u);
  EXPECT_EQ(huge.substr(huge.size() - 7), ".000000");
}
