/*
 * Fetches values from an XML document for the rest of the front-end, from XPath selections and
 * child lookups up to times, options and lists, and also loads functions from shared libraries.
 * Attribute text starting with an underscore names an entry of the shared parameter table, which
 * must therefore be filled before such an attribute is read. Failed reads are answered with null,
 * zero time, an empty list or the default, so callers can go on when a report returns. A scalar
 * string may come from libxml2 or from the table, and the caller cannot tell which.
 */
#include "zemlo_xml_utils.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "report.h"

namespace zemlo {

// Its vectors and strings are handed out by pointer, so an entry must not be deleted or replaced
// while a reader may still hold it.
global_parameters_t global_parameters;
bool global_zemlo_xml_verbosity = false;

namespace {

// Turns null into an empty text, because the results are appended to std::string, which cannot
// take a null pointer.
const char* text_of(const xmlChar* s) { return s != nullptr ? reinterpret_cast<const char*>(s) : ""; }

const char* node_name(const xmlNode* cur) { return cur != nullptr ? text_of(cur->name) : ""; }

const xmlChar* as_xml(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Strings of the parameter table are handed out as attribute values; callers
// never write or free either.
xmlChar* as_value(const char* s) { return reinterpret_cast<xmlChar*>(const_cast<char*>(s)); }

// The type is tested as well as the name, since libxml2 gives text and comment nodes names too.
bool is_element_named(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, as_xml(name)) == 0;
}

// Factor of a decimal prefix letter; false for letters that are none.
bool prefix_factor(char letter, double& factor) {
  // Case matters: M is 1e6 but m is 1e-3, and only kilo is accepted in both cases. An unknown
  // letter leaves factor untouched.
  switch (letter) {
    case 'T': factor = 1e12; return true;
    case 'G': factor = 1e9; return true;
    case 'M': factor = 1e6; return true;
    case 'K':
    case 'k': factor = 1e3; return true;
    case 'm': factor = 1e-3; return true;
    case 'u': factor = 1e-6; return true;
    case 'n': factor = 1e-9; return true;
    case 'p': factor = 1e-12; return true;
    case 'f': factor = 1e-15; return true;
    default: return false;
  }
}

}  // namespace

// A non-null result holds at least one node and belongs to the caller, who frees it with
// xmlXPathFreeObject. An empty selection comes back as null, just like a failed evaluation, so
// callers need a single test.
xmlXPathObject* getNodeSet(xmlDoc* doc, const xmlChar* xpath) {
  if (doc == nullptr || xpath == nullptr) return nullptr;
  xmlXPathContext* context = xmlXPathNewContext(doc);
  if (context == nullptr) {
    if (global_zemlo_xml_verbosity) std::puts("Error in xmlXPathNewContext");
    return nullptr;
  }
  xmlXPathObject* result = xmlXPathEvalExpression(xpath, context);
  // The result does not depend on the context, which can be freed before the result is examined.
  xmlXPathFreeContext(context);
  if (result == nullptr) {
    if (global_zemlo_xml_verbosity) std::puts("Error in xmlXPathEvalExpression");
    return nullptr;
  }
  // An expression that yields a number or a string has no node set at all, so the pointer is
  // tested before the count.
  if (result->nodesetval == nullptr || result->nodesetval->nodeNr <= 0 || result->nodesetval->nodeTab == nullptr) {
    xmlXPathFreeObject(result);
    if (global_zemlo_xml_verbosity) std::puts("Warning, NULL node set obtained from getNodeset");
    return nullptr;
  }
  return result;
}

xmlXPathObject* getNodeSet(xmlDoc* doc, const char* xpath) { return getNodeSet(doc, as_xml(xpath)); }

#if LIBXML_VERSION < 20901
// Stands in for the library's function below version 2.9.1. A node of another document is refused,
// because a context is tied to the document it was made for.
int xmlXPathSetContextNode(xmlNode* node, xmlXPathContext* ctx) {
  if (node == nullptr || ctx == nullptr) return -1;
  if (node->doc != ctx->doc) return -1;
  ctx->node = node;
  return 0;
}

// A null node or context needs no test here: the setter returns -1 for both.
xmlXPathObject* xmlXPathNodeEval(xmlNode* node, const xmlChar* str, xmlXPathContext* ctx) {
  if (str == nullptr) return nullptr;
  if (xmlXPathSetContextNode(node, ctx) < 0) return nullptr;
  return xmlXPathEval(str, ctx);
}
#endif

// Looks at direct children only, in document order, so the first of several children with the same
// name is returned and deeper ones are not found.
xmlNode* getFirstChild(xmlNode* cur, const char* elem_name) {
  if (cur == nullptr || elem_name == nullptr) return nullptr;
  for (xmlNode* child = cur->children; child != nullptr; child = child->next)
    if (child->name != nullptr && xmlStrcmp(child->name, as_xml(elem_name)) == 0) return child;
  return nullptr;
}

bool hasChild(xmlNode* cur, const char* elem_name) { return getFirstChild(cur, elem_name) != nullptr; }

// Null has two causes, which attribute_absent tells apart: the attribute is missing, which is
// mentioned only when verbose, or it names a parameter that could not be resolved, which has
// already been reported as an error.
xmlChar* read_scalar_attribute(xmlNode* cur, const xmlChar* property_val, const global_parameters_t& params,
                               bool* attribute_absent) {
  if (attribute_absent != nullptr) *attribute_absent = false;
  xmlChar* value = (cur != nullptr && property_val != nullptr) ? xmlGetProp(cur, property_val) : nullptr;
  if (value == nullptr) {
    if (attribute_absent != nullptr) *attribute_absent = true;
    if (global_zemlo_xml_verbosity) {
      std::string msg = "No value could be retrieved for property ";
      msg += text_of(property_val);
      msg += " of node ";
      msg += node_name(cur);
      msg += ". Null value is returned.";
      ZEMLO_REPORT(sc_core::SC_WARNING, "ZemLO-XML", msg);
    }
    return nullptr;
  }
  // Plain text is returned as the copy that xmlGetProp allocated. An empty attribute counts as
  // plain text, since its first character is the terminating zero.
  if (value[0] != '_') return value;

  // One level of indirection: the value found is returned as it is.
  const std::string name(reinterpret_cast<const char*>(value) + 1);
  // The name has been copied without its underscore by now, so the attribute text can go.
  xmlFree(value);
  const auto found = params.find(name.c_str());
  if (found == params.end()) {
    ZEMLO_REPORT(sc_core::SC_ERROR, "ZemLO-XML", "Parameter " + name + " was not found in the parameter list.");
    return nullptr;
  }
  const std::vector<const char*>* values = found->second;
  if (values == nullptr || values->empty()) {
    ZEMLO_REPORT(sc_core::SC_ERROR, "ZemLO-XML", "Parameter " + name + " not resolved in params file.");
    return nullptr;
  }
  // With more than one value there is no single answer, so this is an error and the first value is
  // not picked.
  if (values->size() > 1) {
    ZEMLO_REPORT(sc_core::SC_ERROR, "ZemLO-XML", "Parameter " + name + " of scalar type expected.");
    return nullptr;
  }
  // For value="_n" with n holding just "8", this is the table's own "8". It must not be freed,
  // unlike the copy returned for plain text.
  return as_value((*values)[0]);
}

xmlChar* xmlGetValueGen(xmlNode* cur, const xmlChar* property_val) {
  return read_scalar_attribute(cur, property_val, global_parameters, nullptr);
}

xmlChar* xmlGetValueGen(xmlNode* cur, const char* property_val) { return xmlGetValueGen(cur, as_xml(property_val)); }

// The result is never null, but its ownership varies: a vector found through the attribute is the
// table's own and must not be deleted, while one built from item children, or returned empty after
// an error, belongs to the caller. The attribute is tried first and the children only if it yields
// nothing.
std::vector<const char*>* xmlGetVectorValueGen(xmlNode* cur, const xmlChar* property_val) {
  const std::string property = text_of(property_val);
  const std::string element = node_name(cur);
  xmlChar* value = (cur != nullptr && property_val != nullptr) ? xmlGetProp(cur, property_val) : nullptr;

  // A plain text such as value="t1" is refused rather than taken as a list of one.
  if (value != nullptr && value[0] != '_') {
    std::string msg = "Property '" + property + "' of node '" + element + "' is expected to be a vector value.";
    msg +=
        "For it, either specify such property through a vector param, starting by '_', and defining the vector "
        "param in the configuration file,";
    msg += " or remove property '" + property + "' from node '" + element +
           "' and add the <item value=> list hanging from such node.";
    // Freed before the report, because an error report may leave this function by an exception.
    xmlFree(value);
    ZEMLO_REPORT(sc_core::SC_ERROR, "ZemLO-XML", msg);
    return new std::vector<const char*>();
  }

  // Unlike in the scalar case, an unknown parameter is no error here: the search goes on with the
  // item children.
  if (value != nullptr) {
    const auto found = global_parameters.find(reinterpret_cast<const char*>(value) + 1);
    if (found != global_parameters.end() && found->second != nullptr) {
      xmlFree(value);
      return found->second;
    }
  }

  if (global_zemlo_xml_verbosity) {
    std::string msg = "No vector value could be retrieved for parameter";
    if (value != nullptr) {
      msg += "'";
      msg += reinterpret_cast<const char*>(value);
      msg += "'";
    }
    msg += " (associated to property '" + property + "' of node '" + element + "'";
    msg +=
        ") either, because no vector parameter has been associated to the static scheduling node through a "
        "\"value\" property,";
    msg += " or because the vector has not been defined (as a vector parameter, with an <item value=\"...\"> list)";
    msg += " either in the system configuration file or in the parameters section in the system definition file.";
    msg += "Vector value will be looked hanging from the node,.";
    ZEMLO_REPORT(sc_core::SC_INFO, "ZemLO-XML", msg);
  }
  // Kept until now because the message above quotes it.
  if (value != nullptr) xmlFree(value);

  auto* values = new std::vector<const char*>();
  if (cur == nullptr) return values;
  for (xmlNode* child = cur->children; child != nullptr; child = child->next) {
    // Passes over the text nodes that line breaks and indentation leave between the items.
    if (!is_element_named(child, "item")) continue;
    bool absent = false;
    // An item may itself refer to a scalar parameter: one with value="_t" adds the single value of
    // parameter t.
    xmlChar* item = read_scalar_attribute(child, as_xml("value"), global_parameters, &absent);
    // Only a missing attribute is reported below; an unresolved parameter was reported while
    // reading it. Either way the item is left out and the later ones are still read, if the report
    // returns.
    if (item != nullptr) {
      values->push_back(reinterpret_cast<const char*>(item));
    } else if (absent) {
      ZEMLO_REPORT(sc_core::SC_ERROR, "ZemLO-XML",
                   "No value found in an item of the vector value associated to a '" + element + "' node.");
    }
  }
  return values;
}

std::vector<const char*>* xmlGetVectorValueGen(xmlNode* cur, const char* property_val) {
  return xmlGetVectorValueGen(cur, as_xml(property_val));
}

// Only the first letter of a unit is looked at. Converting 2 from "MHz" to "kHz" gives 2 * 1e6 /
// 1e3 = 2000. A null unit, or one whose first letter is no prefix, leaves the number unscaled on
// that side.
double conv_value_by_unit(double value, const xmlChar* src_unit, const xmlChar* tgt_unit) {
  double factor = 1.0;
  if (src_unit != nullptr && !prefix_factor(static_cast<char>(src_unit[0]), factor)) {
    factor = 1.0;
    if (global_zemlo_xml_verbosity) std::puts("zemlo-XML Warning: Frequency specification with a non-recognized unit.");
  }
  value *= factor;
  // The division happens only when a target prefix is found, so a factor left over from the source
  // unit is never divided out again.
  if (tgt_unit != nullptr && prefix_factor(static_cast<char>(tgt_unit[0]), factor)) value /= factor;
  return value;
}

// Value 5 with unit "ms" gives 5 * 1e-3 = 0.005 seconds. A missing unit means seconds, and a value
// that cannot be read or represented gives zero time if the error report returns.
sc_core::sc_time readTime(xmlNode* cur) {
  xmlChar* valueStr = xmlGetValueGen(cur, "value");
  if (valueStr == nullptr) {
    ZEMLO_REPORT(sc_core::SC_ERROR, "Zemlo-XML", "Error reading time value");
    return sc_core::SC_ZERO_TIME;
  }
  double number = std::atof(reinterpret_cast<const char*>(valueStr));
  xmlChar* unitStr = xmlGetValueGen(cur, "unit");
  if (unitStr != nullptr) {
    number = conv_value_by_unit(number, unitStr, nullptr);
  } else if (global_zemlo_xml_verbosity) {
    ZEMLO_REPORT(sc_core::SC_WARNING, "Zemlo-XML", "Reading time without unit (seconds taken by default)");
  }
  // The kernel's time is an unsigned count of resolution steps: a negative,
  // non-finite or too large number has no time to stand for.
  if (!(number >= 0.0) || (number > 0.0 && number >= sc_core::sc_max_time().to_seconds())) {
    // NaN also ends up here: it fails every comparison, so the negated test catches it where
    // number < 0.0 would not. Infinity is caught by the upper bound.
    std::string msg = "Time value ";
    msg += reinterpret_cast<const char*>(valueStr);
    if (unitStr != nullptr) {
      msg += " ";
      msg += reinterpret_cast<const char*>(unitStr);
    }
    msg += " of node ";
    msg += node_name(cur);
    msg += " is negative, not a number or beyond the longest time that can be simulated.";
    ZEMLO_REPORT(sc_core::SC_ERROR, "Zemlo-XML", msg);
    return sc_core::SC_ZERO_TIME;
  }
  return sc_core::sc_time(number, sc_core::SC_SEC);
}

namespace {

// First node selected for an option, or null when nothing is selected; the
// two warnings are issued only when verbose.
xmlNode* first_option_node(xmlDoc* doc, const char* pathExpression, const std::string& no_config_msg,
                           const std::string& several_msg) {
  xmlXPathObject* result = getNodeSet(doc, pathExpression);
  if (result == nullptr) {
    if (global_zemlo_xml_verbosity) ZEMLO_REPORT(sc_core::SC_WARNING, "Zemlo-XML", no_config_msg);
    return nullptr;
  }
  // getNodeSet has already ruled out an empty set, so only the case of several nodes is left to
  // check.
  if (result->nodesetval->nodeNr > 1 && global_zemlo_xml_verbosity)
    ZEMLO_REPORT(sc_core::SC_WARNING, "Zemlo-XML", several_msg);
  // The node belongs to the document, so it stays valid after the selection is freed.
  xmlNode* node = result->nodesetval->nodeTab[0];
  xmlXPathFreeObject(result);
  return node;
}

}  // namespace

// The default is returned both when no node is selected and when the value cannot be read, but
// only the second case is an error.
bool get_configured_boolean_option(xmlDoc* doc, const char* pathExpression, const char* boolean_option_description,
                                   bool default_value_if_no_opt) {
  const std::string description = boolean_option_description != nullptr ? boolean_option_description : "";
  xmlNode* node = first_option_node(
      doc, pathExpression,
      "No configuration of " + description +
          (default_value_if_no_opt ? ". The option is enabled by default." : ". The option is disabled by default."),
      "More than one configuration of" + description + ". The first one is taken.");
  if (node == nullptr) return default_value_if_no_opt;
  xmlChar* value = xmlGetValueGen(node, "value");
  if (value == nullptr) {
    ZEMLO_REPORT(sc_core::SC_ERROR, "Zemlo-XML", "Error reading the configuration of" + description);
    return default_value_if_no_opt;
  }
  // The comparison is exact, so "True" and "1" count as false, whatever the default is.
  return xmlStrcmp(value, as_xml("true")) == 0;
}

// The default is handed back as the same pointer, so null is allowed and then means that nothing
// was configured; only the warning text replaces it with an empty string.
const char* get_configured_string_option(xmlDoc* doc, const char* pathExpression,
                                         const char* string_option_description, const char* default_value) {
  const std::string description = string_option_description != nullptr ? string_option_description : "";
  xmlNode* node = first_option_node(
      doc, pathExpression,
      "No configuration of " + description + "done. The default value is " +
          (default_value != nullptr ? default_value : "") + ".",
      "More than one configuration of " + description + ". The first one is taken.");
  if (node == nullptr) return default_value;
  xmlChar* value = xmlGetValueGen(node, "value");
  if (value == nullptr) {
    ZEMLO_REPORT(sc_core::SC_ERROR, "Zemlo-XML", "Error reading the configuration of" + description);
    return default_value;
  }
  return reinterpret_cast<const char*>(value);
}

// Null is returned both for a library that cannot be opened and for a function that is not in it;
// library_opened lets the caller tell which.
void* load_shared_object_function(const std::string& library_path, const std::string& function_name,
                                  bool& library_opened) {
  // The handle stays open for the whole run: the loader counts references
  // when the same file is opened again.
  void* handle = dlopen(library_path.c_str(), RTLD_LAZY);
  library_opened = handle != nullptr;
  if (handle == nullptr) return nullptr;
  // Clears any earlier loader error, so that the call after dlsym tells about this lookup alone.
  dlerror();
  void* symbol = dlsym(handle, function_name.c_str());
  // The error state is tested instead of the pointer because dlsym may legitimately return null
  // for a symbol that exists.
  if (dlerror() != nullptr) return nullptr;
  return symbol;
}

}  // namespace zemlo
