// The parameter table: read from a description's parameter section or from a
// system configuration file, then used through the attribute readers.
#include <string>
#include <vector>

#include "read_sysconf_parameters.h"
#include "xml_test_support.h"

using namespace sc_core;
using namespace zemlo;

namespace {

// The table as "name=v1|v2" strings, in name order.
std::vector<std::string> contents(const global_parameters_t& table) {
  // The pointers in the table are followed without a test, so an entry must hold a vector, and
  // that vector must hold real strings.
  std::vector<std::string> out;
  for (const auto& entry : table) {
    std::string line = std::string(entry.first) + "=";
    // The bar goes in front of every value but the first: {"1", "10"} under periods gives
    // periods=1|10. An empty vector and a vector with one empty string both end up as the bare
    // "name=", so a comparison on this text cannot tell them apart; show() can, because it prints
    // NONE for the empty vector.
    for (std::size_t i = 0; i < entry.second->size(); ++i) line += (i ? "|" : "") + std::string((*entry.second)[i]);
    out.push_back(line);
  }
  return out;
}

// The argument is pasted in as it is, so it must be well-formed XML, with several parameter
// elements simply written one after another.
std::string description_with(const std::string& parameters) {
  return "<system><parameters>" + parameters + "</parameters><application/></system>";
}

}  // namespace

// A value attribute wins over items (both=s), and a later definition of the same name replaces the
// earlier one (twice=second). An item that starts with an underscore is looked up while the
// section is read, so period and the parameter with the empty name must stand before periods; "_"
// alone refers to that empty name. A scalar is stored as written: raw keeps "_period", and reading
// "_raw" afterwards follows one reference and stops there, giving "_period" and not 10.
TEST(XmlParameters, ScalarsVectorsAndItemReferences) {
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    xmlDoc* doc = zt::parse_xml(description_with(R"(
      <parameter name="period" value="10"/>
      <parameter name="both" value="s"><item value="ignored"/></parameter>
      <parameter name="" value="anonymous"/>
      <parameter name="periods"><item value="1"/><item value="_period"/><item value="_"/></parameter>
      <parameter name="empty" value=""/>
      <parameter name="twice" value="first"/>
      <parameter name="twice"><item value="second"/></parameter>
      <parameter name="raw" value="_period"/>)"));
    read_sysconf_parameters(doc, description_parameters_xpath, global_parameters);
    EXPECT_EQ(contents(global_parameters),
              (std::vector<std::string>{"=anonymous", "both=s", "empty=", "period=10", "periods=1|10|anonymous",
                                        "raw=_period", "twice=second"}));
    EXPECT_TRUE(zt::reports().empty());

    // The readers of the description now resolve through the table.
    xmlDoc* use = zt::parse_xml(R"(<task period="_period" list="_periods" raw="_raw"/>)");
    xmlNode* task = xmlDocGetRootElement(use);
    EXPECT_STREQ(reinterpret_cast<const char*>(xmlGetValueGen(task, "period")), "10");
    EXPECT_STREQ(reinterpret_cast<const char*>(xmlGetValueGen(task, "raw")), "_period");
    EXPECT_EQ(xmlGetVectorValueGen(task, "list")->size(), 3u);
  });
}

// Items refer to the table being filled, not to the global one.
TEST(XmlParameters, ItemsResolveAgainstTheTableBeingFilled) {
  // Both tables define a with different values, so the value of v tells which one was searched:
  // "local" can come only from the table passed in. The last check shows that filling another
  // table leaves global_parameters as it was.
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    global_parameters["a"] = new std::vector<const char*>(1, "global");
    xmlDoc* doc = zt::parse_xml(description_with(
        R"(<parameter name="a" value="local"/><parameter name="v"><item value="_a"/></parameter>)"));
    global_parameters_t table;
    read_sysconf_parameters(doc, description_parameters_xpath, table);
    EXPECT_EQ(contents(table), (std::vector<std::string>{"a=local", "v=local"}));
    EXPECT_EQ(contents(global_parameters), (std::vector<std::string>{"a=global"}));
  });
}

// The first part runs with capture_reports(true), where an error is thrown and ends the read, so
// each case stops at its first fault. The second part uses false, where the report returns: the
// unnamed parameter and the item without value are dropped with one error each, while x still
// enters v and z is still read.
TEST(XmlParameters, FaultyDefinitionsAreErrors) {
  struct error_case {
    std::string parameters;
    std::string type;
    std::string message;
  };
  // The position in the first message counts from 0, so "1-th" is the second parameter. The third
  // case shows that an item cannot refer to a parameter defined further down, and the fourth that
  // an item needs a parameter with a single value: w holds two.
  const std::vector<error_case> cases = {
      {R"(<parameter name="a" value="1"/><parameter value="2"/>)", "ZemLO/xml",
       "The 1-th parameter configuration does not have parameter name."},
      {R"(<parameter name="v"><item value="1"/><item/></parameter>)", "ZemLO/xml",
       "In the configuration of parameter v. No value found in an item of the vector value."},
      {R"(<parameter name="v"><item value="_later"/></parameter><parameter name="later" value="1"/>)", "ZemLO/xml",
       "Parameter later was not found in the parameter list."},
      {R"(<parameter name="w"><item value="1"/><item value="2"/></parameter>
          <parameter name="v"><item value="_w"/></parameter>)",
       "ZemLO/xml", "Parameter w of scalar type expected."},
  };
  for (const auto& c : cases) {
    // Each case fills global_parameters anew in its own isolated body, so an entry made before the
    // throw, such as a=1 in the first case, does not reach the next case.
    ZEMLO_ISOLATED({
      zt::capture_reports(true);
      xmlDoc* doc = zt::parse_xml(description_with(c.parameters));
      const zt::report_record e =
          zt::thrown_error([&] { read_sysconf_parameters(doc, description_parameters_xpath, global_parameters); });
      EXPECT_EQ(e.severity, SC_ERROR);
      EXPECT_EQ(e.type, c.type);
      EXPECT_EQ(e.text, c.message);
    });
  }
  // Reports that return leave out the faulty parameter or item and go on.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    xmlDoc* doc = zt::parse_xml(description_with(
        R"(<parameter value="2"/><parameter name="v"><item/><item value="x"/></parameter><parameter name="z" value="9"/>)"));
    read_sysconf_parameters(doc, description_parameters_xpath, global_parameters);
    EXPECT_EQ(contents(global_parameters), (std::vector<std::string>{"v=x", "z=9"}));
    EXPECT_EQ(zt::texts(SC_ERROR).size(), 2u);
  });
}

// The reader speaks through two channels: the scanning lines go to standard output, the remarks on
// single parameters go through the report handler. The second definition of kept has neither value
// nor items, so it draws an info and a warning but leaves the 1 entered before it. For v the info
// alone appears, because its item list is then found.
TEST(XmlParameters, VerboseScanOfParameters) {
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    global_zemlo_xml_verbosity = true;
    xmlDoc* doc = zt::parse_xml(description_with(
        R"(<parameter name="kept" value="1"/><parameter name="kept"/><parameter name="v"><item value="1"/></parameter>)"));
    const std::string out =
        zt::capture_stdout([&] { read_sysconf_parameters(doc, description_parameters_xpath, global_parameters); });
    EXPECT_EQ(out, "zemlo-XML INFO: Scanning Parameters.\n");
    EXPECT_EQ(contents(global_parameters), (std::vector<std::string>{"kept=1", "v=1"}))
        << "a definition without value or items enters nothing";
    EXPECT_EQ(zt::texts(SC_INFO),
              (std::vector<std::string>{
                  "In the configuration of parameter kept. There is no parameter value.ZemLO-XML will look for a "
                  "vector definition.",
                  "In the configuration of parameter v. There is no parameter value.ZemLO-XML will look for a vector "
                  "definition."}));
    EXPECT_EQ(zt::texts(SC_WARNING),
              (std::vector<std::string>{"In the configuration of parameter kept. Neither a scalar value, nor a valid "
                                        "vector description (item-value pair list) has been provided."}));
    for (const auto& r : zt::reports()) EXPECT_EQ(r.type, "ZemLO/xml");

    xmlDoc* none = zt::parse_xml("<system><parameters/></system>");
    const std::string empty_out =
        zt::capture_stdout([&] { read_sysconf_parameters(none, description_parameters_xpath, global_parameters); });
    EXPECT_EQ(empty_out,
              "zemlo-XML INFO: Scanning Parameters.\n"
              "Warning, NULL node set obtained from getNodeset\n"
              "Zemlo-XML INFO: No parameter configuration was read in the XML input.\n");
  });
}

// The root element declares a default namespace, which a plain XPath name test in libxml2 would
// not match, yet both parameters must be found. References between items work as in a description:
// "_cpi" becomes 2.
TEST(XmlParameters, ConfigurationFileIgnoresNamespaces) {
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    const zt::temp_file file(R"(<?xml version="1.0" encoding="UTF-8"?>
<simulator_input_interface xmlns="http://www.multicube.eu/" version="1.4">
  <parameter name="cpi" value="2"/>
  <parameter name="order"><item value="t1"/><item value="_cpi"/></parameter>
</simulator_input_interface>)");
    read_sysconf_parameters(file.path.c_str(), global_parameters);
    EXPECT_EQ(contents(global_parameters), (std::vector<std::string>{"cpi=2", "order=t1|2"}));
    EXPECT_TRUE(zt::reports().empty());

    // A description given as configuration file contributes nothing: its
    // parameter section is not where configuration parameters are looked for.
    const zt::temp_file description(description_with(R"(<parameter name="inner" value="1"/>)"));
    global_parameters_t table;
    read_sysconf_parameters(description.path.c_str(), table);
    EXPECT_TRUE(table.empty());
  });
}

// A malformed file, a refused one and a path that does not exist all end in the same message, told
// apart by the path alone. A null path is an error too; when that report returns, the table stays
// empty.
TEST(XmlParameters, UnreadableConfigurationFileIsAnError) {
  const zt::temp_file malformed("<simulator_input_interface><parameter name=");
  // Entity declarations are refused: an entity used many times grows the
  // document without bound.
  const zt::temp_file entity(
      "<!DOCTYPE simulator_input_interface [<!ENTITY e \"1\">]>"
      "<simulator_input_interface><parameter name=\"p\" value=\"&e;\"/></simulator_input_interface>");
  // The last element is spelled out as std::string because the element type of the braced list is
  // deduced, and a bare literal beside two strings would not compile.
  for (const std::string& path : {malformed.path, entity.path, std::string("/nonexistent/dir/conf.xml")}) {
    ZEMLO_ISOLATED({
      zt::capture_reports(true);
      const zt::report_record e = zt::thrown_error([&] { read_sysconf_parameters(path.c_str(), global_parameters); });
      EXPECT_EQ(e.type, "ZemLO/xml");
      EXPECT_EQ(e.text, "While parsing the System Configuration file (which defines system parameters): " + path + ".");
    });
  }
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    read_sysconf_parameters(static_cast<const char*>(nullptr), global_parameters);
    EXPECT_EQ(zt::texts(SC_ERROR).size(), 1u);
    EXPECT_TRUE(global_parameters.empty());
  });
}

TEST(XmlParameters, ShowPrintsTheTableInNameOrder) {
  // The names are entered out of order (p, b, empty, three) so that the printed order has to come
  // from the table itself. The vectors cover the forms of a line: one value bare, no value as
  // NONE, several in brackets. The empty string in three keeps its place between two commas, as
  // [a,,c].
  global_parameters_t table;
  table["p"] = new std::vector<const char*>{"1", "2"};
  table["b"] = new std::vector<const char*>{"x"};
  table["empty"] = new std::vector<const char*>();
  table["three"] = new std::vector<const char*>{"a", "", "c"};
  EXPECT_EQ(zt::capture_stdout([&] { show(table); }),
            "Parameter list:\n\tb=x\n\tempty=NONE\n\tp=[1,2]\n\tthree=[a,,c]\n");
}
