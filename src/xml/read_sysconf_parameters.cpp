/*
 * Fills the parameter table from an XML document and prints it. Both overloads of
 * read_sysconf_parameters end in the same path: an XPath selects the parameter elements,
 * read_parameter turns each into a vector of strings, and enter stores it under its name. A scalar
 * is a vector of one string. The table holds bare pointers, so the strings and vectors entered
 * must outlive the reading.
 */
#include "read_sysconf_parameters.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zemlo {

const char* const description_parameters_xpath = "/system/parameters/parameter";
const char* const sysconf_parameters_xpath =
    "/*[local-name()='simulator_input_interface']/*[local-name()='parameter']";

namespace {

bool is_item(const xmlNode* node) {
  // Text nodes, such as the white space between indented items, are children too and are passed
  // over here.
  return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, as_xml("item")) == 0;
}

// A name defined again keeps its first key string and takes the new values.
void enter(global_parameters_t& global_params, xmlChar* name_attr, std::vector<const char*>* values) {
  const char* name = reinterpret_cast<const char*>(name_attr);
  auto found = global_params.find(name);
  if (found == global_params.end()) {
    global_params[name] = values;
  } else {
    found->second = values;
    // The table already holds an equal key, so this copy is released. Once enter is called, the
    // caller must no longer use name_attr or a pointer into it.
    xmlFree(name_attr);
  }
}

// Reads one parameter element into the table.
void read_parameter(xmlNode* parameter, int index, global_parameters_t& global_params) {
  // Gives the reports made in this function their place in the description, so it has to live
  // until the function returns.
  const description_place_t place(parameter);
  xmlChar* name_attr = xmlGetProp(parameter, as_xml("name"));
  if (name_attr == nullptr) {
    ZEMLO_XML_ERROR("The " + std::to_string(index) + "-th parameter configuration does not have parameter name.");
    return;
  }
  const char* name = reinterpret_cast<const char*>(name_attr);

  xmlChar* value = xmlGetProp(parameter, as_xml("value"));
  if (value != nullptr) {
    // A value attribute wins over any item children, which are then not looked at. The text is
    // stored as written: value="8" gives a vector holding just "8".
    enter(global_params, name_attr, new std::vector<const char*>(1, reinterpret_cast<const char*>(value)));
    return;
  }

  ZEMLO_XML_INFO(std::string("In the configuration of parameter ") + name +
                                     ". There is no parameter value." +
                                     "ZemLO-XML will look for a vector definition.");

  // Records that an item element was seen, even if its value could not be read. A parameter whose
  // items all fail is therefore still entered, with an empty vector.
  bool has_items = false;
  auto* values = new std::vector<const char*>();
  for (xmlNode* child = parameter->children; child != nullptr; child = child->next) {
    if (!is_item(child)) continue;
    has_items = true;
    // Against the table being filled, so an item can name a scalar entered
    // before it.
    bool absent = false;
    xmlChar* item = read_scalar_attribute(child, as_xml("value"), global_params, &absent);
    if (item != nullptr) {
      values->push_back(reinterpret_cast<const char*>(item));
    } else if (absent) {
      // Reports only a missing attribute; a reference that cannot be resolved leaves absent false.
      // Either way the item is left out and later ones move up: 1, missing, 3 gives two values, 1
      // and 3.
      ZEMLO_XML_ERROR(std::string("In the configuration of parameter ") + name +
                       ". No value found in an item of the vector value.");
    }
  }

  // Nothing is entered in this case, so the vector and the name are still owned here and must be
  // freed. An earlier definition of the same name stays in force.
  if (!has_items) {
    delete values;
    ZEMLO_XML_WARNING(std::string("In the configuration of parameter ") + name +
                                          ". Neither a scalar value, nor a valid vector description (item-value "
                                          "pair list) has been provided.");
    xmlFree(name_attr);
    return;
  }
  enter(global_params, name_attr, values);
}

}  // namespace

// The caller owns the returned set and releases it with xmlXPathFreeNodeSet; the nodes in it still
// belong to doc.
xmlNodeSet* getParameterConfigurations(xmlDoc* doc, const char* XPathExpression) {
  xmlXPathObject* result = getNodeSet(doc, XPathExpression);
  if (result == nullptr) return nullptr;
  // Keeps the node set and frees its wrapper only.
  xmlNodeSet* nodes = result->nodesetval;
  xmlXPathFreeNodeSetList(result);
  return nodes;
}

void read_sysconf_parameters(xmlDoc* doc, const char* XPathExpression, global_parameters_t& global_params) {
  ZEMLO_XML_PUTS("zemlo-XML INFO: Scanning Parameters.");
  xmlNodeSet* parameters = getParameterConfigurations(doc, XPathExpression);
  if (parameters == nullptr) {
    ZEMLO_XML_PUTS("Zemlo-XML INFO: No parameter configuration was read in the XML input.");
    return;
  }
  for (int i = 0; i < parameters->nodeNr; ++i) read_parameter(parameters->nodeTab[i], i, global_params);
  xmlXPathFreeNodeSet(parameters);
}

void read_sysconf_parameters(const char* sc_file_name, global_parameters_t& global_params) {
  // A null file name is not passed to the parser but takes the same error path as a file that
  // cannot be read.
  xmlDoc* doc = sc_file_name != nullptr ? read_xml_file(sc_file_name) : nullptr;
  if (doc == nullptr) {
    ZEMLO_XML_ERROR(std::string("While parsing the System Configuration file (which defines system parameters): ") +
                    (sc_file_name != nullptr ? sc_file_name : "") + ".");
    return;
  }
  read_sysconf_parameters(doc, sysconf_parameters_xpath, global_params);
}

void show(global_parameters_t& global_param) {
  std::puts("Parameter list:");
  for (const auto& entry : global_param) {
    std::string line = "\t";
    line += entry.first;
    line += "=";
    const std::vector<const char*>* values = entry.second;
    // One value is printed bare, so a vector with a single item looks like a scalar; several print
    // as "name=[1,2]".
    if (values == nullptr || values->empty()) {
      line += "NONE";
    } else if (values->size() == 1) {
      line += (*values)[0];
    } else {
      line += "[";
      for (std::size_t i = 0; i < values->size(); ++i) {
        if (i > 0) line += ",";
        line += (*values)[i];
      }
      line += "]";
    }
    std::puts(line.c_str());
  }
}

vocabulary_t parameters_vocabulary() {
  // Both parameters and parameter may repeat, because the XPath selects every match and a later
  // definition of a name replaces the earlier one.
  return {"parameters", {}, {{"parameter", {"name", "value"}, {{"item", {"value"}, {}, vocabulary_t::REPEATS}},
                              vocabulary_t::REPEATS}},
          vocabulary_t::REPEATS};
}

}  // namespace zemlo
