// Access to the XML system description: XPath queries, child lookup,
// attribute reading with parameter indirection, time and unit conversion and
// the reading of configuration options.
#ifndef ZEMLO_XML_ZEMLO_XML_UTILS_H
#define ZEMLO_XML_ZEMLO_XML_UTILS_H

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlversion.h>
#include <libxml/xpath.h>

#include <systemc>

#include <map>
#include <string>
#include <vector>

#include "zemlo_types.h"

namespace zemlo {

// Parameter name to its values: one value for a scalar parameter, one per
// item for a vector parameter. Names and values are never freed.
typedef std::map<const char*, std::vector<const char*>*, const_char_cmp> global_parameters_t;

// Filled once from the system configuration (or the description's parameter
// section) before any builder runs.
extern global_parameters_t global_parameters;

// Set from the description; enables the warnings, informational reports and
// progress lines of the front end.
extern bool global_zemlo_xml_verbosity;

// Result of an absolute XPath query whose node set holds at least one node,
// or null. The caller keeps the result.
xmlXPathObject* getNodeSet(xmlDoc* doc, const xmlChar* xpath);
xmlXPathObject* getNodeSet(xmlDoc* doc, const char* xpath);

// Evaluation of XPath expressions relative to one node: libxml2 provides both
// since 2.9.1; older versions get the same behaviour from this unit.
#if LIBXML_VERSION >= 20901
using ::xmlXPathNodeEval;
using ::xmlXPathSetContextNode;
#else
int xmlXPathSetContextNode(xmlNode* node, xmlXPathContext* ctx);
xmlXPathObject* xmlXPathNodeEval(xmlNode* node, const xmlChar* str, xmlXPathContext* ctx);
#endif

// Whether a direct child of cur (of any node kind) has the given name, and
// the first such child.
bool hasChild(xmlNode* cur, const char* elem_name);
xmlNode* getFirstChild(xmlNode* cur, const char* elem_name);

// Scalar value of an attribute. A value starting with '_' names a parameter
// of global_parameters whose single value is returned (one level only).
// Null when the attribute is absent or the parameter cannot give one value
// (the latter is reported as an error).
xmlChar* xmlGetValueGen(xmlNode* cur, const xmlChar* property_val);
xmlChar* xmlGetValueGen(xmlNode* cur, const char* property_val);

// The scalar reader against a given table, for readers that fill a table of
// their own. attribute_absent, when given, tells an absent attribute (true)
// from a parameter that could not give one value (false) when null returns.
xmlChar* read_scalar_attribute(xmlNode* cur, const xmlChar* property_val, const global_parameters_t& params,
                               bool* attribute_absent);

// Vector value of an attribute: the vector of the parameter it names, or,
// when the attribute is absent or names no known parameter, a new vector of
// the values of the "item" children of cur. Never null.
std::vector<const char*>* xmlGetVectorValueGen(xmlNode* cur, const xmlChar* property_val);
std::vector<const char*>* xmlGetVectorValueGen(xmlNode* cur, const char* property_val);

// Converts value from the unit prefix of src_unit to that of tgt_unit; only
// the first character of each counts, a null unit means base units.
double conv_value_by_unit(double value, const xmlChar* src_unit, const xmlChar* tgt_unit);

// Time given by the "value" and "unit" attributes of cur (seconds when no
// unit is given).
sc_core::sc_time readTime(xmlNode* cur);

// Whether the "value" of the first node selected by pathExpression is
// "true"; the default when nothing is selected.
bool get_configured_boolean_option(xmlDoc* doc, const char* pathExpression, const char* boolean_option_description,
                                   bool default_value_if_no_opt);

// The "value" of the first node selected by pathExpression; the default when
// nothing is selected.
const char* get_configured_string_option(xmlDoc* doc, const char* pathExpression,
                                         const char* string_option_description, const char* default_value);

// Loading a function from a shared object of the user: the library is
// opened with lazy binding and never closed. Null when it cannot be opened
// (library_opened false) or has no such symbol (library_opened true).
void* load_shared_object_function(const std::string& library_path, const std::string& function_name,
                                  bool& library_opened);

}  // namespace zemlo

#endif
