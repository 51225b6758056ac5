/*
 * Turns a system description in XML into values a SystemC model can be built from: nodes, strings,
 * times, checked names and functions loaded from shared objects. A document comes in through the
 * file reader, which also keeps its path on the document; node lookups then select elements, and
 * attribute readers return either the text found or, for text starting with '_', the matching
 * entry of the shared parameter table. That table must therefore be filled before attributes that
 * refer to it are read. Scoped place objects form a chain that redirects kernel reports to the
 * file and line of the node being read.
 */
#include "zemlo_xml_utils.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <libxml/parserInternals.h>
#include <libxml/xpathInternals.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "description_vocabulary.h"

namespace zemlo {

// Keyed by parameter name without the leading '_'. A scalar parameter is a vector of exactly one
// string. Readers hand out the stored pointers themselves, so the strings must outlive the values
// read from them.
global_parameters_t global_parameters;
bool global_zemlo_xml_verbosity = false;

namespace {

// The empty string for null lets messages be put together before the node itself has been checked.
const char* node_name(const xmlNode* cur) { return cur != nullptr ? text_of(cur->name) : ""; }

// Strings of the parameter table are handed out as attribute values; callers
// never write or free either.
xmlChar* as_value(const char* s) { return reinterpret_cast<xmlChar*>(const_cast<char*>(s)); }

// The type is tested first because text and comment nodes carry names too, "text" and "comment" in
// libxml2. A namespace on the element does not count here. The node must not be null.
bool is_element_named(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, as_xml(name)) == 0;
}

// Factor of a decimal prefix letter; false for letters that are none.
bool prefix_factor(char letter, double& factor) {
  // Case matters: 'M' is 1e6 and 'm' is 1e-3, while 'K' and 'k' mean the same. On false the factor
  // keeps the value it had, and callers rely on setting it beforehand.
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

namespace {

// A step of a path the reader walks itself: children of that name, either
// without a namespace (an XPath name test) or in any (local-name()).
struct path_step_t {
  std::string name;
  bool any_namespace;
};

// The steps of "/a/b/c" or "/*[local-name()='a']/*[local-name()='b']";
// false for any other expression.
bool child_path(const char* xpath, std::vector<path_step_t>& steps) {
  static const std::string local_name_open = "*[local-name()='";
  const std::string path = xpath;
  // "/" alone has no step to walk, and a path that does not start at the root is left to XPath.
  if (path.size() < 2 || path[0] != '/') return false;
  // The bound includes path.size() so that a trailing slash gives one more, empty step, which is
  // then refused. In "/a/" the first step ends at 2, the next starts at 3, the size, and is empty.
  // In "/a/b" the position after the last step is 5, past the size of 4, and the loop ends.
  for (std::size_t at = 1; at <= path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string step = path.substr(at, end - at);
    // The size test demands at least one character between the opening and the closing part, so
    // the two cannot overlap and the name cut out below is not empty.
    if (step.compare(0, local_name_open.size(), local_name_open) == 0 && step.size() > local_name_open.size() + 2 &&
        step.compare(step.size() - 2, 2, "']") == 0) {
      steps.push_back({step.substr(local_name_open.size(), step.size() - local_name_open.size() - 2), true});
    } else {
      steps.push_back({step, false});
    }
    const std::string& name = steps.back().name;
    // Any of these characters makes the step more than a plain name: a wildcard, predicate, axis,
    // function, attribute or prefixed name. An empty name comes from "//" or a trailing slash. The
    // steps gathered so far stay in the vector on false, so the caller must not use them then.
    if (name.empty() || name.find_first_of("*[]()@:'\" ,.|=!<>$") != std::string::npos) return false;
    at = end + 1;
  }
  return true;
}

bool step_matches(const xmlNode* node, const path_step_t& step) {
  // As in XPath, a name test without a prefix does not match an element that has a namespace, not
  // even a default one.
  return node->type == XML_ELEMENT_NODE && (step.any_namespace || node->ns == nullptr) &&
         xmlStrcmp(node->name, as_xml(step.name.c_str())) == 0;
}

// The nodes the steps from i on select below parent, in document order.
void walk_path(xmlNode* parent, const std::vector<path_step_t>& steps, std::size_t i, xmlNodeSet* found) {
  // Going down into each match before moving on to its next sibling gives document order. The
  // depth of the recursion is limited by the number of steps, not by the depth of the document.
  for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
    if (!step_matches(child, steps[i])) continue;
    if (i + 1 == steps.size())
      xmlXPathNodeSetAddUnique(found, child);
    else
      walk_path(child, steps, i + 1, found);
  }
}

// A node set as getNodeSet hands it out: null when it holds no node.
xmlXPathObject* non_empty(xmlXPathObject* result) {
  if (result == nullptr) return nullptr;
  // An expression may also yield a number, string or boolean, as count(//a) does. Such a result is
  // freed and reported as null too, so callers can read nodeTab[0] of what they get without
  // another test.
  if (result->type != XPATH_NODESET || result->nodesetval == nullptr || result->nodesetval->nodeNr <= 0 ||
      result->nodesetval->nodeTab == nullptr) {
    xmlXPathFreeObject(result);
    return nullptr;
  }
  return result;
}

}  // namespace

// The paths the builders ask for are chains of children, walked directly:
// an XPath evaluation makes a context with every function registered, which
// cost more than the rest of reading a small description.
xmlXPathObject* getNodeSet(xmlDoc* doc, const xmlChar* xpath) {
  // Both routes return the same kind of object: null for no match, otherwise a set of at least one
  // node that the caller releases with xmlXPathFreeObject. The nodes in it stay the property of
  // the document.
  if (doc == nullptr || xpath == nullptr) return nullptr;
  std::vector<path_step_t> steps;
  if (child_path(text_of(xpath), steps)) {
    xmlXPathObject* result = xmlXPathNewNodeSet(nullptr);
    if (result == nullptr) return nullptr;
    // xmlDoc starts with the same common fields as xmlNode, children among them, so the document
    // can serve as the parent of the root element. The first step is thus compared with the root
    // element itself.
    walk_path(reinterpret_cast<xmlNode*>(doc), steps, 0, result->nodesetval);
    result = non_empty(result);
    if (result == nullptr) ZEMLO_XML_PUTS("Warning, NULL node set obtained from getNodeset");
    return result;
  }
  xmlXPathContext* context = xmlXPathNewContext(doc);
  if (context == nullptr) {
    ZEMLO_XML_PUTS("Error in xmlXPathNewContext");
    return nullptr;
  }
  xmlXPathObject* result = xmlXPathEvalExpression(xpath, context);
  // The result belongs to the caller and not to the context, so the context can be freed before
  // the result is looked at.
  xmlXPathFreeContext(context);
  if (result == nullptr) {
    ZEMLO_XML_PUTS("Error in xmlXPathEvalExpression");
    return nullptr;
  }
  result = non_empty(result);
  if (result == nullptr) ZEMLO_XML_PUTS("Warning, NULL node set obtained from getNodeset");
  return result;
}

namespace {
// Collects matches below parent, not parent itself, in document order. The walk also goes down
// into elements that matched, so an element nested in another of the same name is found as well.
// Only elements without a namespace match, but those with one are still searched.
void walk_descendants(xmlNode* parent, const char* name, xmlNodeSet* found) {
  for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (child->ns == nullptr && xmlStrcmp(child->name, as_xml(name)) == 0) xmlXPathNodeSetAddUnique(found, child);
    walk_descendants(child, name, found);
  }
}
}  // namespace

// Follows the contract of getNodeSet, null for no match and otherwise an object the caller frees,
// but finding nothing is silent here.
xmlXPathObject* descendants_named(xmlNode* node, const char* name) {
  if (node == nullptr || name == nullptr) return nullptr;
  xmlXPathObject* result = xmlXPathNewNodeSet(nullptr);
  if (result == nullptr) return nullptr;
  walk_descendants(node, name, result->nodesetval);
  return non_empty(result);
}

xmlXPathObject* getNodeSet(xmlDoc* doc, const char* xpath) { return getNodeSet(doc, as_xml(xpath)); }

#if LIBXML_VERSION < 20901
// Fills in for the library function on libxml2 releases that do not have it. A node of another
// document is refused, since the context evaluates against its own document.
int xmlXPathSetContextNode(xmlNode* node, xmlXPathContext* ctx) {
  if (node == nullptr || ctx == nullptr) return -1;
  if (node->doc != ctx->doc) return -1;
  ctx->node = node;
  return 0;
}

// The context keeps the node after the call, so a later evaluation with the same context starts
// from it too.
xmlXPathObject* xmlXPathNodeEval(xmlNode* node, const xmlChar* str, xmlXPathContext* ctx) {
  if (str == nullptr) return nullptr;
  if (xmlXPathSetContextNode(node, ctx) < 0) return nullptr;
  return xmlXPathEval(str, ctx);
}
#endif

// Looks at direct children, not deeper, and compares names without regard to namespaces. The node
// returned belongs to the document.
xmlNode* getFirstChild(xmlNode* cur, const char* elem_name) {
  if (cur == nullptr || elem_name == nullptr) return nullptr;
  for (xmlNode* child = cur->children; child != nullptr; child = child->next)
    if (child->name != nullptr && xmlStrcmp(child->name, as_xml(elem_name)) == 0) return child;
  return nullptr;
}

bool hasChild(xmlNode* cur, const char* elem_name) { return getFirstChild(cur, elem_name) != nullptr; }

// Gives the text of an attribute, looked up in params when it starts with '_'. With the parameter
// period holding {"10"}, both value="10" and value="_period" give "10". The first is a copy made
// by libxml2, the second points into the table, and the result does not show which, so it must not
// be freed. Null means absent or unresolved; attribute_absent tells the two apart.
xmlChar* read_scalar_attribute(xmlNode* cur, const xmlChar* property_val, const global_parameters_t& params,
                               bool* attribute_absent) {
  // Cleared at the start, so it stays false on the paths below where the attribute exists but its
  // parameter does not resolve. Those have been reported as errors, while absence gives a warning
  // only.
  if (attribute_absent != nullptr) *attribute_absent = false;
  xmlChar* value = (cur != nullptr && property_val != nullptr) ? xmlGetProp(cur, property_val) : nullptr;
  if (value == nullptr) {
    if (attribute_absent != nullptr) *attribute_absent = true;
    ZEMLO_XML_WARNING(std::string("No value could be retrieved for property ") + text_of(property_val) + " of node " +
                      node_name(cur) + ". Null value is returned.");
    return nullptr;
  }
  if (value[0] != '_') return value;

  // One level of indirection: the value found is returned as it is.
  const std::string name(reinterpret_cast<const char*>(value) + 1);
  // The name was copied just above, without its '_', because it is still needed for the lookup and
  // the messages once the attribute text is gone.
  xmlFree(value);
  const auto found = params.find(name.c_str());
  if (found == params.end()) {
    ZEMLO_XML_ERROR_AT(cur, "Parameter " + name + " was not found in the parameter list.");
    return nullptr;
  }
  const std::vector<const char*>* values = found->second;
  if (values == nullptr || values->empty()) {
    ZEMLO_XML_ERROR_AT(cur, "Parameter " + name + " not resolved in params file.");
    return nullptr;
  }
  // A vector parameter used where one value is expected is refused rather than cut down to its
  // first entry.
  if (values->size() > 1) {
    ZEMLO_XML_ERROR_AT(cur, "Parameter " + name + " of scalar type expected.");
    return nullptr;
  }
  return as_value((*values)[0]);
}

xmlChar* xmlGetValueGen(xmlNode* cur, const xmlChar* property_val) {
  // Without the flag, an absent attribute and an unresolved parameter look the same to the caller:
  // both are null.
  return read_scalar_attribute(cur, property_val, global_parameters, nullptr);
}

xmlChar* xmlGetValueGen(xmlNode* cur, const char* property_val) { return xmlGetValueGen(cur, as_xml(property_val)); }

// Looks for a vector in two places: the parameter the attribute refers to, then the <item>
// children of the node. The result is not null, but it may be empty. It is either the table's own
// vector, shared by the users of that parameter, or a new one made for this call, so it must be
// neither changed nor deleted without knowing which.
std::vector<const char*>* xmlGetVectorValueGen(xmlNode* cur, const xmlChar* property_val) {
  // Lives until the return, so the reports below carry the file and line of this node.
  const description_place_t place(cur);
  const std::string property = text_of(property_val);
  const std::string element = node_name(cur);
  xmlChar* value = (cur != nullptr && property_val != nullptr) ? xmlGetProp(cur, property_val) : nullptr;

  // Plain text cannot stand for a vector. The <item> children are not tried in this case, and the
  // caller gets an empty vector.
  if (value != nullptr && value[0] != '_') {
    std::string msg = "Property '" + property + "' of node '" + element + "' is expected to be a vector value.";
    msg +=
        "For it, either specify such property through a vector param, starting by '_', and defining the vector "
        "param in the configuration file,";
    msg += " or remove property '" + property + "' from node '" + element +
           "' and add the <item value=> list hanging from such node.";
    xmlFree(value);
    ZEMLO_XML_ERROR(msg);
    return new std::vector<const char*>();
  }

  // A parameter that is missing or null is no error yet: control goes on to the <item> children,
  // with the attribute text kept for the message.
  if (value != nullptr) {
    const auto found = global_parameters.find(reinterpret_cast<const char*>(value) + 1);
    if (found != global_parameters.end() && found->second != nullptr) {
      xmlFree(value);
      return found->second;
    }
  }

  {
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
    // Information and not an error, because a node that lists its items as children comes through
    // here in the normal course.
    ZEMLO_XML_INFO(msg);
  }
  if (value != nullptr) xmlFree(value);

  auto* values = new std::vector<const char*>();
  if (cur == nullptr) return values;
  for (xmlNode* child = cur->children; child != nullptr; child = child->next) {
    if (!is_element_named(child, "item")) continue;
    // Separates an item without a value attribute, reported here, from one whose parameter did not
    // resolve, which read_scalar_attribute has already reported. Both are left out, so the vector
    // can be shorter than the list and later entries move up.
    bool absent = false;
    xmlChar* item = read_scalar_attribute(child, as_xml("value"), global_parameters, &absent);
    if (item != nullptr) {
      values->push_back(reinterpret_cast<const char*>(item));
    } else if (absent) {
      ZEMLO_XML_ERROR("No value found in an item of the vector value associated to a '" + element + "' node.");
    }
  }
  return values;
}

std::vector<const char*>* xmlGetVectorValueGen(xmlNode* cur, const char* property_val) {
  return xmlGetVectorValueGen(cur, as_xml(property_val));
}

// Only the first letter of each unit is looked at, so callers that need the whole unit checked use
// is_prefixed_unit first. 2 from "GHz" to "MHz" is 2 * 1e9 / 1e6 = 2000. A null target, or one
// without a prefix letter, leaves the value in the base unit: 5 "ms" gives 0.005.
double conv_value_by_unit(double value, const xmlChar* src_unit, const xmlChar* tgt_unit) {
  double factor = 1.0;
  // A source unit without a prefix letter, such as "s" or "Hz", takes this branch as well: the
  // value stays as it is and a warning is put out.
  if (src_unit != nullptr && !prefix_factor(static_cast<char>(src_unit[0]), factor)) {
    factor = 1.0;
    ZEMLO_XML_PUTS("zemlo-XML Warning: Frequency specification with a non-recognized unit.");
  }
  value *= factor;
  if (tgt_unit != nullptr && prefix_factor(static_cast<char>(tgt_unit[0]), factor)) value /= factor;
  return value;
}

namespace {

// The longest time the kernel simulates without wrapping: its time is an
// unsigned count of resolution steps, but sums of times go through signed
// counts, so times from 2^63 steps on would be clamped or wrap.
sc_core::sc_time longest_time() { return sc_core::sc_time::from_value((1ULL << 63) - 1); }

}  // namespace

// Compares the whole text, not just its first letter. With base "s", "ms" passes as 'm' followed
// by "s", while "parsecs" fails because "arsecs" is left after the 'p'.
bool is_prefixed_unit(const xmlChar* unit, const char* base) {
  if (unit == nullptr) return false;
  const char* text = text_of(unit);
  double factor = 1.0;
  // The spelled-out forms hold for seconds alone and take no prefix: "sec" passes, "msec" does
  // not.
  if (std::strcmp(base, "s") == 0 && (std::strcmp(text, "sec") == 0 || std::strcmp(text, "seconds") == 0)) return true;
  if (std::strcmp(text, base) == 0) return true;
  // For an empty text the first character is the terminator, which is no prefix letter, so text +
  // 1 is not read.
  return prefix_factor(text[0], factor) && std::strcmp(text + 1, base) == 0;
}

// Checks in turn the number, the presence of the unit, the unit itself and the range, and stops at
// the first that fails. The time in t counts only when true is returned, as it may have been
// overwritten before the last check.
bool read_time_attributes(xmlNode* cur, const std::string& what, sc_core::sc_time& t) {
  const description_place_t place(cur);
  xmlChar* valueStr = xmlGetValueGen(cur, "value");
  if (valueStr == nullptr) return false;
  const std::string value_text = text_of(valueStr);
  double number = 0.0;
  if (!parse_real_decimal(value_text.c_str(), number)) {
    ZEMLO_XML_ERROR(value_label("Time value", value_text.c_str()) + " of " + what +
                                        " " + number_fault(value_text.c_str(), "a decimal number") + ".");
    return false;
  }
  // A time without unit is refused, not read as seconds: "10" meant as
  // microseconds would give plausible, wrong figures.
  if (xmlHasProp(cur, as_xml("unit")) == nullptr) {
    ZEMLO_XML_ERROR("Time value " + value_text + " of " + what +
                    " has no unit: give one of fs, ps, ns, us, ms or s, as in unit=\"ms\".");
    return false;
  }
  // The attribute is known to exist here, so null can only come from its parameter.
  xmlChar* unitStr = xmlGetValueGen(cur, "unit");
  if (unitStr == nullptr) return false;  // an unresolved parameter, reported
  std::string shown = value_text;
  // Only the first letter of a unit gives its factor: "parsecs" would be
  // read as picoseconds.
  if (!is_prefixed_unit(unitStr, "s")) {
    ZEMLO_XML_ERROR(std::string("Time unit ") + text_of(unitStr) + " of " + what +
                    " is not a time unit (fs, ps, ns, us, ms or s).");
    return false;
  }
  // From here on number is in seconds: 10 with "ms" becomes 0.01.
  number = conv_value_by_unit(number, unitStr, nullptr);
  shown += std::string(" ") + text_of(unitStr);
  // Counted in double, before an sc_time is made, because the conversion itself could not show an
  // overflow. At a resolution of 1 ps, 0.01 s is 1e10 steps, and the limit of 2^63 steps is about
  // 9.2e6 s.
  const double steps = number / sc_core::sc_get_time_resolution().to_seconds();
  // Written as negated comparisons so that a NaN fails too. A product that overflowed to infinity
  // is refused by the second one.
  if (!(number >= 0.0) || !(steps < 9223372036854775808.0)) {
    ZEMLO_XML_ERROR("Time value " + shown + " of " + what +
                                        " is negative or beyond the longest time that can be simulated (" +
                                        longest_time().to_string() + ").");
    return false;
  }
  t = sc_core::sc_time(number, sc_core::SC_SEC);
  // A positive time that rounds to zero would silently turn a delay into none: 0.1 ps at a
  // resolution of 1 ps does so. A time given as 0 is accepted.
  if (number > 0.0 && t == sc_core::SC_ZERO_TIME) {
    ZEMLO_XML_ERROR("Time value " + shown + " of " + what + " is shorter than the time resolution (" +
                                        sc_core::sc_get_time_resolution().to_string() + ").");
    return false;
  }
  return true;
}

// Falls back to zero time on failure, which the caller cannot tell from a time of 0 in the
// description. The reports are the only sign of the difference.
sc_core::sc_time readTime(xmlNode* cur) {
  sc_core::sc_time t = sc_core::SC_ZERO_TIME;
  // Tested here because read_time_attributes returns false for a missing value without an error of
  // its own.
  if (xmlHasProp(cur, as_xml("value")) == nullptr) {
    ZEMLO_XML_ERROR("Error reading time value");
    return t;
  }
  return read_time_attributes(cur, std::string("node ") + node_name(cur), t) ? t : sc_core::SC_ZERO_TIME;
}

namespace {

// First node selected for an option, or null when nothing is selected; the
// two warnings are issued only when verbose.
xmlNode* first_option_node(xmlDoc* doc, const char* pathExpression, const std::string& no_config_msg,
                           const std::string& several_msg) {
  xmlXPathObject* result = getNodeSet(doc, pathExpression);
  if (result == nullptr) {
    ZEMLO_XML_WARNING(no_config_msg);
    return nullptr;
  }
  // The place is that of the second node, so the warning points at the surplus configuration and
  // not at the one taken. The node set is not null here, as getNodeSet returns null for an empty
  // one.
  if (result->nodesetval->nodeNr > 1) {
    const description_place_t place(result->nodesetval->nodeTab[1]);
    ZEMLO_XML_WARNING(several_msg);
  }
  xmlNode* node = result->nodesetval->nodeTab[0];
  // Frees the set, not the nodes: node belongs to the document and stays valid.
  xmlXPathFreeObject(result);
  return node;
}

}  // namespace

bool get_configured_boolean_option(xmlDoc* doc, const char* pathExpression, const char* boolean_option_description,
                                   bool default_value_if_no_opt) {
  const std::string description = boolean_option_description != nullptr ? boolean_option_description : "";
  xmlNode* node = first_option_node(
      doc, pathExpression,
      "No configuration of " + description +
          (default_value_if_no_opt ? ". The option is enabled by default." : ". The option is disabled by default."),
      "More than one configuration of" + description + ". The first one is taken.");
  // The default stands for an option that is not configured and, further down, for a value that
  // cannot be read. It does not replace a value that is merely unexpected.
  if (node == nullptr) return default_value_if_no_opt;
  const description_place_t place(node);
  xmlChar* value = xmlGetValueGen(node, "value");
  if (value == nullptr) {
    ZEMLO_XML_ERROR("Error reading the configuration of" + description);
    return default_value_if_no_opt;
  }
  // Just the exact text "true" enables the option. "True", "1" or "yes" give false, even where the
  // default is true.
  return xmlStrcmp(value, as_xml("true")) == 0;
}

// The pointer returned may be the caller's own default, a copy of the attribute text or an entry
// of the parameter table, so it must not be freed.
const char* get_configured_string_option(xmlDoc* doc, const char* pathExpression,
                                         const char* string_option_description, const char* default_value) {
  const std::string description = string_option_description != nullptr ? string_option_description : "";
  xmlNode* node = first_option_node(
      doc, pathExpression,
      "No configuration of " + description + "done. The default value is " +
          (default_value != nullptr ? default_value : "") + ".",
      "More than one configuration of " + description + ". The first one is taken.");
  if (node == nullptr) return default_value;
  const description_place_t place(node);
  xmlChar* value = xmlGetValueGen(node, "value");
  if (value == nullptr) {
    ZEMLO_XML_ERROR("Error reading the configuration of" + description);
    return default_value;
  }
  return reinterpret_cast<const char*>(value);
}

std::string shared_object_path(const xmlChar* path, const xmlChar* file) {
  // The path needs its own closing slash: "libs/" and "a.so" give "libs/a.so", but "libs" and
  // "a.so" give "libsa.so".
  if (path != nullptr) return std::string(text_of(path)) + text_of(file);  // nothing inserted between them
  // A bare file name given to dlopen is searched along the loader's paths,
  // never in the current directory.
  const std::string name = text_of(file);
  // "a.so" becomes "./a.so". A name that already holds a slash is taken by dlopen as a path and is
  // left as it is.
  return name.find('/') == std::string::npos ? "./" + name : name;
}

std::string folder_of(const std::string& path) {
  // "a/b.xml" gives "a", "b.xml" gives "." and "/b.xml" gives "/". The root needs its own case,
  // since cutting before the slash would leave an empty string.
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// write may take fewer bytes than asked for, so the loop goes on with the rest until nothing is
// left. On false, part of the text may already be in the file. The descriptor stays open.
bool write_whole(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, text, size);
    // A call interrupted by a signal before it wrote anything is simply made again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no error, so errno is cleared to keep the caller from showing
      // one left by an earlier call.
      if (n == 0) errno = 0;
      return false;
    }
    text += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// ---------------------------------------------------------------- shared objects

namespace {

// The bytes [offset, offset + size) of the file, or false when they are not
// all in it.
bool read_bytes(int fd, off_t file_size, std::uint64_t offset, std::size_t size, void* out) {
  // The size is compared with what remains after offset, because offset + size could wrap around
  // for the large values a damaged header may hold. In a file of 1000 bytes, 200 bytes at 900 are
  // refused since only 100 remain.
  if (offset > static_cast<std::uint64_t>(file_size) || size > static_cast<std::uint64_t>(file_size) - offset)
    return false;
  // A read that comes back short counts as a failure, so on true the whole of out has been filled.
  return pread(fd, out, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

}  // namespace

// Finds files that would fail or crash inside the loader and says why in fault. True means that no
// fault was found, not that the file will load: one that cannot be opened, is not a regular file
// or is built for the other word size is left for the loader to judge. The header types used here
// fit the program's own word size only.
bool check_shared_object_file(const std::string& path, std::string& fault) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // the loader says why
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  const off_t size = ok ? st.st_size : 0;
  ElfW(Ehdr) header;
  if (ok && !S_ISREG(st.st_mode)) {
    ok = true;  // not a file of its own: the loader says what it is
  } else if (!read_bytes(fd, size, 0, sizeof header, &header)) {
    fault = "'" + path + "' is not a shared object: it is too short to be an ELF file (" + std::to_string(size) +
            " bytes)";
    ok = false;
  } else if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    fault = "'" + path + "' is not a shared object: it is not an ELF file";
    ok = false;
  } else if (header.e_ident[EI_CLASS] == (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32)) {
    // Every segment the loader maps must lie inside the file: a mapping past
    // its end kills the program at the first touch (SIGBUS).
    for (unsigned i = 0; ok && i < header.e_phnum; ++i) {
      ElfW(Phdr) segment;
      // The entry size must equal the structure's, because the entries are read at multiples of
      // it. The loop ends at the first fault, so fault describes that one.
      if (header.e_phentsize != sizeof segment ||
          !read_bytes(fd, size, header.e_phoff + std::uint64_t(i) * sizeof segment, sizeof segment, &segment)) {
        fault = "'" + path + "' is truncated or damaged: its program headers do not lie inside the file (" +
                std::to_string(size) + " bytes)";
        ok = false;
      } else if (segment.p_type != PT_NULL &&
                 (segment.p_offset > static_cast<std::uint64_t>(size) ||
                  segment.p_filesz > static_cast<std::uint64_t>(size) - segment.p_offset)) {
        // In a file of 4096 bytes, a segment of 500 bytes at offset 4000 ends at 4500 and is
        // reported here.
        fault = "'" + path + "' is truncated or damaged: its segment " + std::to_string(i) + " ends at byte " +
                std::to_string(segment.p_offset + segment.p_filesz) + ", past the end of the file (" +
                std::to_string(size) + " bytes)";
        ok = false;
      }
    }
  }
  // The branches above set ok instead of returning, so the descriptor is closed on each way out.
  close(fd);
  return ok;
}

// Reads the dynamic symbol table straight from the file, without loading the library, and lists
// the functions it defines, sorted and without duplicates. A file that cannot be read or does not
// look as expected gives an empty list, not an error. Its use here is to suggest names once a
// lookup has failed.
std::vector<std::string> exported_functions(const std::string& path) {
  std::vector<std::string> names;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return names;  // a device would be read for ever
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto fits = [&](std::uint64_t offset, std::uint64_t size) {
    // Subtracts instead of adding, so that huge offsets and sizes from the file cannot wrap around
    // and seem to fit.
    return offset <= file.size() && size <= file.size() - offset;
  };
  ElfW(Ehdr) header;
  if (!fits(0, sizeof header)) return names;
  // Structures are copied out of the file's bytes, here and below, because their positions in the
  // buffer need not be aligned for direct access.
  std::memcpy(&header, file.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_shentsize != sizeof(ElfW(Shdr)) ||
      !fits(header.e_shoff, std::uint64_t(header.e_shnum) * sizeof(ElfW(Shdr))))
    return names;
  std::vector<ElfW(Shdr)> sections(header.e_shnum);
  if (header.e_shnum > 0)
    std::memcpy(sections.data(), file.data() + header.e_shoff, sections.size() * sizeof(ElfW(Shdr)));
  for (const ElfW(Shdr)& table : sections) {
    // For a dynamic symbol table, sh_link is the index of the section with its names. It is
    // checked against the number of sections before it is used as an index.
    if (table.sh_type != SHT_DYNSYM || table.sh_link >= sections.size() || !fits(table.sh_offset, table.sh_size))
      continue;
    const ElfW(Shdr)& strings = sections[table.sh_link];
    if (!fits(strings.sh_offset, strings.sh_size)) continue;
    for (std::uint64_t at = 0; at + sizeof(ElfW(Sym)) <= table.sh_size; at += sizeof(ElfW(Sym))) {
      ElfW(Sym) symbol;
      std::memcpy(&symbol, file.data() + table.sh_offset + at, sizeof symbol);
      const unsigned type = ELF64_ST_TYPE(symbol.st_info), binding = ELF64_ST_BIND(symbol.st_info);
      // Keeps functions that other objects can link to. An undefined section index marks a symbol
      // this library imports, and a name offset past the string table cannot be read.
      if ((type != STT_FUNC && type != STT_GNU_IFUNC) || symbol.st_shndx == SHN_UNDEF ||
          (binding != STB_GLOBAL && binding != STB_WEAK) || symbol.st_name >= strings.sh_size)
        continue;
      const char* raw = file.data() + strings.sh_offset + symbol.st_name;
      // The length is limited to the rest of the string table, in case the last name has no
      // terminator.
      const std::string name(raw, strnlen(raw, strings.sh_size - symbol.st_name));
      int status = -1;
      char* demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
      // A mangled name is shown in both forms: _Z3runi becomes "run(int) (symbol _Z3runi)". A name
      // that does not demangle is kept as it is. symbol_hint relies on the first '(' ending the
      // readable name.
      names.push_back(status == 0 && demangled != nullptr ? std::string(demangled) + " (symbol " + name + ")" : name);
      // The demangled text was allocated with malloc by the runtime, hence free. On failure the
      // pointer is null, which free accepts.
      std::free(demangled);
    }
  }
  // unique removes neighbours only, so the sort has to come first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

namespace {

bool names_no_file(const std::string& path) {
  struct stat st;
  // Other failures, such as a directory that may not be searched, do not count as a missing file:
  // the path is then kept, and the loader gives the reason.
  return stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// What to tell the user about a function the library does not export: C++
// names are mangled unless declared extern "C", and a close name is most
// likely the one meant.
std::string symbol_hint(const std::string& library_path, const std::string& function_name) {
  std::vector<std::string> alike;
  // An empty name is part of any string and would make every exported function look alike, so no
  // list is made for it.
  const std::vector<std::string> exported_names =
      function_name.empty() ? std::vector<std::string>() : exported_functions(library_path);
  for (const std::string& exported : exported_names) {
    // "ns::run(int) (symbol ...)" is cut to "ns::run" and then to "run", so a function inside a
    // namespace or class is still recognised by its last part.
    const std::string bare = exported.substr(0, exported.find('('));
    const std::size_t colons = bare.rfind("::");
    const std::string last = colons == std::string::npos ? bare : bare.substr(colons + 2);
    const std::vector<const char*> names = {last.c_str()};
    // Three ways to be alike: the same last part, the wanted name somewhere within the full one,
    // or a close spelling.
    if (last == function_name || bare.find(function_name) != std::string::npos ||
        nearest_name(function_name.c_str(), names) != nullptr)
      alike.push_back(exported);
  }
  std::string hint =
      " A function named in a description must be exported under its own name: declare it extern \"C\" in C++ "
      "code.";
  if (alike.empty()) return hint + " The library exports no function with a name like it.";
  hint += " Functions of the library with a name like it: ";
  // At most eight names are shown, and the line after marks that there were more.
  for (std::size_t i = 0; i < alike.size() && i < 8; ++i) hint += (i > 0 ? ", " : "") + alike[i];
  return hint + (alike.size() > 8 ? ", ..." : "") + ".";
}

}  // namespace

// Opens the library, finds the symbol and makes sure it is a function. On failure it returns null
// with the reason in fault. The explanation may be null and is not filled for each fault: a symbol
// that is not a function leaves it untouched.
void* load_shared_object_function(const std::string& library_path, const std::string& function_name,
                                  shared_object_fault_t& fault, std::string* explanation) {
  // A path loaded once gives the loader's handle again without a look at
  // the file: the tasks of a description mostly share one library.
  static std::set<std::string> loaded_paths;
  const bool loaded = loaded_paths.count(library_path) != 0;
  std::string file_fault;
  // The file is checked before dlopen because a truncated one could kill the program during
  // loading. For a path that names no file there is nothing to check, and the loader's own message
  // is used.
  if (!loaded && !names_no_file(library_path) && !check_shared_object_file(library_path, file_fault)) {
    fault = LIBRARY_NOT_OPENED;
    if (explanation != nullptr) *explanation = " The file " + file_fault + ".";
    return nullptr;
  }
  // The handle stays open for the whole run: the loader counts references
  // when the same file is opened again.
  void* handle = dlopen(library_path.c_str(), RTLD_LAZY);
  if (handle == nullptr) {
    fault = LIBRARY_NOT_OPENED;
    const char* reason = dlerror();
    if (explanation != nullptr && reason != nullptr) *explanation = std::string(" The loader says: ") + reason + ".";
    return nullptr;
  }
  // Recorded after a successful dlopen only, so a path that failed is checked again at the next
  // attempt.
  if (!loaded) loaded_paths.insert(library_path);
  // Clears any earlier error. A symbol's value may be null, so failure of dlsym is told by dlerror
  // alone, and an old message would be taken for a failure of this lookup.
  dlerror();
  void* symbol = dlsym(handle, function_name.c_str());
  if (dlerror() != nullptr) {
    fault = SYMBOL_NOT_FOUND;
    if (explanation != nullptr) *explanation = symbol_hint(library_path, function_name);
    return nullptr;
  }
  // Only a function symbol may be run as a task body: the symbol table
  // entry of the address found says what it is.
  Dl_info info;
  void* entry_ptr = nullptr;
  if (symbol == nullptr || dladdr1(symbol, &info, &entry_ptr, RTLD_DL_SYMENT) == 0) {
    fault = SYMBOL_NOT_A_FUNCTION;
    return nullptr;
  }
  const auto* entry = static_cast<const ElfW(Sym)*>(entry_ptr);
  // dladdr1 finds the symbol nearest at or below an address. Only if its start equals the address
  // asked for does the entry describe the symbol that was looked up, and its type can be trusted
  // for the test.
  if (entry == nullptr || info.dli_saddr != symbol ||
      (ELF64_ST_TYPE(entry->st_info) != STT_FUNC && ELF64_ST_TYPE(entry->st_info) != STT_GNU_IFUNC)) {
    fault = SYMBOL_NOT_A_FUNCTION;
    return nullptr;
  }
  return symbol;
}

namespace {

// library_path taken from the directory of the description holding node;
// "" when that is the current directory, unknown, or the path is absolute.
std::string beside_description(const xmlNode* node, const std::string& library_path) {
  // An empty result tells load_described_function that there is no second path to try.
  if (library_path.empty() || library_path[0] == '/' || node == nullptr) return "";
  const char* description = document_file(node->doc);
  if (description == nullptr) return "";
  const std::string file = description;
  const std::size_t slash = file.rfind('/');
  // "models/sys.xml" and "lib/run.so" give "models/lib/run.so". The slash is kept in the part cut
  // off, so none has to be added.
  return slash == std::string::npos ? "" : file.substr(0, slash + 1) + library_path;
}

}  // namespace

// Tries the path as given, relative to the current directory, and turns to the directory of the
// description only when that names no file. library_path is changed to the path actually used, so
// the caller must expect a different value afterwards.
void* load_described_function(const xmlNode* node, std::string& library_path, const std::string& function_name,
                              shared_object_fault_t& fault, std::string& explanation) {
  const std::string as_given = library_path;
  std::string tried;
  if (names_no_file(as_given)) {
    const std::string beside = beside_description(node, as_given);
    // The path is replaced only if the second file exists. Otherwise the load goes ahead with the
    // path as given, and the explanation lists both.
    if (!beside.empty() && !names_no_file(beside)) library_path = beside;
    else if (!beside.empty()) tried = " Paths tried: '" + as_given + "' (from the current directory) and '" + beside +
                                      "' (from the directory of the system description).";
  }
  void* symbol = load_shared_object_function(library_path, function_name, fault, &explanation);
  // The list of paths is of use only when the library could not be opened, not when a symbol in it
  // was at fault.
  if (symbol == nullptr && fault == LIBRARY_NOT_OPENED) explanation += tried;
  if (symbol != nullptr && library_path == as_given)
    ZEMLO_XML_INFO("Function '" + function_name + "' loaded from the dynamic library '" + library_path + "'.");
  else if (symbol != nullptr)
    ZEMLO_XML_INFO("Function '" + function_name + "' loaded from the dynamic library '" + library_path +
                   "', in the directory of the system description: '" + as_given +
                   "' names no file from the current directory.");
  return symbol;
}

// ---------------------------------------------------------------- numbers

namespace {
// The terminator is not a digit, so skip_digits stops at the end of the text at the latest.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
const char* skip_digits(const char* p) {
  while (is_digit(*p)) ++p;
  return p;
}
}  // namespace

bool parse_unsigned_decimal(const char* text, unsigned long long max, unsigned long long& value) {
  // The text must be digits from start to end. strtoull by itself would skip leading blanks,
  // ignore trailing text and accept "-1" as a huge number.
  if (text == nullptr || !is_digit(*text) || *skip_digits(text) != '\0') return false;
  // strtoull sets errno on overflow but does not clear it on success. With max 255, "007" gives 7
  // and "256" is refused; value is not touched on failure.
  errno = 0;
  const unsigned long long v = std::strtoull(text, nullptr, 10);
  if (errno == ERANGE || v > max) return false;
  value = v;
  return true;
}

// Accepts an optional sign, digits with an optional point, and an optional exponent: "5.", ".5"
// and "-1.5e3" pass. ".", "1e", "0x10", "inf" and " 1" are refused. On false, value keeps what it
// had.
bool parse_real_decimal(const char* text, double& value) {
  if (text == nullptr) return false;
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  const char* int_end = skip_digits(p);
  const char* q = int_end;
  // Digits on one side of the point are enough. For ".5" this starts false and the fraction makes
  // it true; for "." it stays false.
  bool digits = int_end != p;
  if (*q == '.') {
    const char* frac_end = skip_digits(q + 1);
    digits = digits || frac_end != q + 1;
    q = frac_end;
  }
  if (!digits) return false;
  if (*q == 'e' || *q == 'E') {
    const char* e = q + 1;
    if (*e == '+' || *e == '-') ++e;
    if (!is_digit(*e)) return false;
    q = skip_digits(e);
  }
  if (*q != '\0') return false;
  // The grammar is checked above: strtod sees plain decimal text only.
  const double v = std::strtod(text, nullptr);
  // Text of the right form can still be too large: "1e999" becomes infinity and is refused.
  if (!std::isfinite(v)) return false;
  value = v;
  return true;
}

std::string number_fault(const char* text, const std::string& expected) {
  return text == nullptr || *text == '\0' ? "is empty" : "is not " + expected;
}

// Goes together with number_fault to form one sentence. For "abc" the two give "Time value abc of
// ... is not a decimal number", and for an empty text "Time value of ... is empty", without a gap
// where the value would be.
std::string value_label(const std::string& label, const char* text) {
  return text == nullptr || *text == '\0' ? label : label + " " + text;
}

// ---------------------------------------------------------------- names

namespace {

// The character of a name that the model cannot hold, described; null for
// a good character.
const char* bad_name_character(unsigned char c) {
  // The argument is unsigned so that bytes from 0x80 on, as in UTF-8 names, are not taken for
  // control characters. They are accepted.
  switch (c) {
    case '/': return "'/' (it separates the parts of metric names)";
    case '.': return "'.' (it separates the levels of the kernel's names)";
    case ' ': return "a blank";
    case '\t': return "a tab";
    case '\n': return "a line end";
    case '\r': return "a carriage return";
    default: return c < 0x20 || c == 0x7f ? "a control character" : nullptr;
  }
}

}  // namespace

// Reports the first fault found and returns false for it. It has to be called before the element
// is created, since afterwards the lookup by name would find the element itself.
bool check_element_name(const char* kind, const std::string& name) {
  if (name.empty()) {
    ZEMLO_XML_ERROR(std::string(kind) + " name is empty: every element of the model needs a name of its own.");
    return false;
  }
  for (const char c : name) {
    if (const char* what = bad_name_character(static_cast<unsigned char>(c))) {
      ZEMLO_XML_ERROR(std::string(kind) + " name '" + name + "' is an invalid name: it holds " + what +
                      ". Names may not hold '/', '.', blanks or control characters.");
      return false;
    }
  }
  if (sc_core::sc_find_object(name.c_str()) != nullptr) {
    ZEMLO_XML_ERROR(std::string(kind) + " name " + name +
                    " is already used by another element of the model. Please, give every task, channel, RTOS, "
                    "PE and communication resource a name of its own.");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- files

namespace {

// Stops the parse at the first entity declaration, before any use of it.
void refuse_entity_declaration(void* ctx, const xmlChar* name, int, const xmlChar*, const xmlChar*, xmlChar*) {
  auto* parser = static_cast<xmlParserCtxt*>(ctx);
  // The parser has already been stopped, and one message is enough.
  if (parser->disableSAX) return;
  std::fprintf(stderr, "%s:%d: parser error : Entity %s is declared, and entity declarations are refused.\n",
               parser->input != nullptr && parser->input->filename != nullptr ? parser->input->filename : "",
               parser->input != nullptr ? parser->input->line : 0, text_of(name));
  // Marks the document as bad, so that read_xml_file drops whatever part of the tree was built
  // before the stop.
  parser->wellFormed = 0;
  xmlStopParser(parser);
}

}  // namespace

// Returns a document that the caller frees with xmlFreeDoc, or null when the file cannot be read,
// is not well formed or declares an entity.
xmlDoc* read_xml_file(const char* path) {
  xmlParserCtxt* parser = xmlNewParserCtxt();
  if (parser == nullptr) return nullptr;
  // Must be set before the read starts, because declarations are handed to it during parsing.
  parser->sax->entityDecl = refuse_entity_declaration;
  // Lines past 65535 keep their numbers: reports name them.
  xmlDoc* doc = xmlCtxtReadFile(parser, path, nullptr, XML_PARSE_NONET | XML_PARSE_BIG_LINES);
  if (doc != nullptr && !parser->wellFormed) {
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  xmlFreeParserCtxt(parser);
  // The document's URL is the path escaped as a URI ("a b" becomes "a%20b"),
  // so the path itself is kept, in the field libxml2 leaves to its users. A
  // few bytes per file read, never freed: documents outlive their readers.
  if (doc != nullptr && path != nullptr) doc->_private = new std::string(path);
  return doc;
}

// Relies on _private holding the string that read_xml_file put there, so no other code may use
// that field for something else. Null means the path is unknown, and the place functions below
// then give no place.
const char* document_file(const xmlDoc* doc) {
  return doc != nullptr && doc->_private != nullptr ? static_cast<const std::string*>(doc->_private)->c_str()
                                                    : nullptr;
}

// ---------------------------------------------------------------- places

std::string place_of(const xmlNode* node) {
  const char* file = node != nullptr ? document_file(node->doc) : nullptr;
  if (file == nullptr) return "";
  return std::string(file) + ":" + std::to_string(xmlGetLineNo(node));
}

void record_description_place(const sc_core::sc_object* element, const xmlNode* node) {
  const char* file = node != nullptr ? document_file(node->doc) : nullptr;
  if (file != nullptr) set_description_place(element, file, static_cast<int>(xmlGetLineNo(node)));
}

std::string at_place_of(const xmlNode* node) {
  const std::string place = place_of(node);
  // Brings its own leading blank, so it can be appended to a message whether or not there is a
  // place.
  return place.empty() ? "" : " at " + place;
}

namespace {

// Head of a chain of the places now in force, linked through outer_ from the innermost to the
// outermost. It is null when none is active.
description_place_t* innermost_place = nullptr;
// The report handler that was in force when the outermost place began. It has meaning only while
// the chain is not empty.
sc_core::sc_report_handler_proc handler_outside_places = nullptr;

// Reports that do not name the description are issued again at the
// innermost place; the reissued one names it and passes on.
void report_at_place(const sc_core::sc_report& rep, const sc_core::sc_actions& actions) {
  const description_place_t* place = innermost_place;
  // A report raised in a source file carries that file's name, which differs, so it is issued
  // again with the place and the first one is dropped. The second arrives here with the place's
  // own file name and goes to the saved handler. Without the comparison it would be reissued
  // without end.
  if (place != nullptr && place->file() != rep.get_file_name()) {
    sc_core::sc_report_handler::report(rep.get_severity(), rep.get_msg_type(), rep.get_msg(), place->file().c_str(),
                                       place->line());
    return;
  }
  handler_outside_places(rep, actions);
}

}  // namespace

description_place_t::description_place_t(const xmlNode* node) {
  const char* file = node != nullptr ? document_file(node->doc) : nullptr;
  // Without a known file the object stays inactive, and a place further out remains in force.
  if (file == nullptr) return;
  file_ = file;
  line_ = static_cast<int>(xmlGetLineNo(node));
  active_ = true;
  outer_ = innermost_place;
  // Only the outermost place swaps the handler. An inner one would save report_at_place as the
  // handler to pass on to, which would then call itself.
  if (outer_ == nullptr) {
    handler_outside_places = sc_core::sc_report_handler::get_handler();
    sc_core::sc_report_handler::set_handler(report_at_place);
  }
  innermost_place = this;
}

// Undoes the constructor, so places must end in the reverse order of their start, as local
// variables do. When the last one goes, the saved handler comes back, replacing whatever was set
// in the meantime.
description_place_t::~description_place_t() {
  if (!active_) return;
  innermost_place = outer_;
  if (outer_ == nullptr) sc_core::sc_report_handler::set_handler(handler_outside_places);
}

}  // namespace zemlo
