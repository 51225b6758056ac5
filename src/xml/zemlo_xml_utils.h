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

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "xml_report.h"
#include "synch_comm/fifo_buffer_registry.h"
#include "zemlo_types.h"

namespace zemlo {

// Parameter name to its values: one value for a scalar parameter, one per
// item for a vector parameter. Names and values are never freed.
typedef std::map<const char*, std::vector<const char*>*, const_char_cmp> global_parameters_t;

// Filled once from the system configuration (or the description's parameter
// section) before any builder runs.
extern global_parameters_t global_parameters;

// ---------------------------------------------------------------- texts

// The text of a libxml2 string; "" for null.
inline const char* text_of(const xmlChar* s) { return s != nullptr ? reinterpret_cast<const char*>(s) : ""; }
inline const xmlChar* as_xml(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
// Whether s is present and holds exactly text.
inline bool equals(const xmlChar* s, const char* text) { return s != nullptr && std::strcmp(text_of(s), text) == 0; }

// ---------------------------------------------------------------- numbers
// Every number of a description is decimal and is the whole attribute: no
// blanks, no hexadecimal, no "inf" or "nan", nothing after it.

// Digits only, at most max.
bool parse_unsigned_decimal(const char* text, unsigned long long max, unsigned long long& value);
// An optional sign, digits with an optional fraction, an optional exponent;
// finite.
bool parse_real_decimal(const char* text, double& value);
// For messages about a text that is not the number expected: "is empty", or
// "is not " followed by what was expected.
std::string number_fault(const char* text, const std::string& expected);
// label followed by the value for messages, or label alone for an empty value.
std::string value_label(const std::string& label, const char* text);

// ---------------------------------------------------------------- names

// First element of that (kernel) name, or null.
template <class element_t>
element_t* find_by_name(const std::vector<element_t*>& elements, const char* name) {
  if (name == nullptr) return nullptr;
  for (element_t* e : elements)
    if (e != nullptr && std::strcmp(e->name(), name) == 0) return e;
  return nullptr;
}

// Refuses, with an error naming the element and the fault, a name that the
// model cannot hold as given: an empty one, one with a character that the
// kernel would replace or that would break metric names ("/", ".", blanks,
// control characters), or one that another element already has. kind names
// the element in the message ("Task", "RTOS", ...). False after the error.
bool check_element_name(const char* kind, const std::string& name);

// ---------------------------------------------------------------- channels

// The registries of FIFO channels, one per token type, as the one bundle the
// builders and writers are handed: the process-wide registries
// (fifo_buffer_int, ...). A registry is chosen by a channel's name (the first
// registry holding it, in the lookup order of fifo_buffer_registry.h) or by
// the name of a token type in the description.
class channel_registries_t {
 public:

  // Calls fn(registry) with the registry of the token type of that name;
  // false when no token type has it.
  template <class F>
  bool with_registry_of_type(const std::string& type_name, F&& fn) const;
  // Calls fn(channel) with the channel of that name; false when there is none.
  template <class F>
  bool with_channel(const std::string& name, F&& fn) const;

 private:
  template <class T>
  std::map<std::string, fifo_buffer<T>*>& registry() const {
    return fifo_token_type<T>::registry();
  }
};

// The folder a path names a file in: "." for a bare name, "/" for a file
// of the root.
std::string folder_of(const std::string& path);

// Writes the whole text to fd, again after an interrupted or a short write;
// false when a write fails (errno says why, or is 0 when nothing could be
// written). Async-signal-safe.
bool write_whole(int fd, const char* text, std::size_t size);
inline bool write_whole(int fd, const std::string& text) { return write_whole(fd, text.data(), text.size()); }

// Result of an absolute XPath query whose node set holds at least one node,
// or null. The caller keeps the result.
xmlXPathObject* getNodeSet(xmlDoc* doc, const xmlChar* xpath);
xmlXPathObject* getNodeSet(xmlDoc* doc, const char* xpath);

// The elements named name (without a namespace) below node, at any depth,
// in document order (the XPath ".//name" from node), or null when there is
// none. The caller keeps the result.
xmlXPathObject* descendants_named(xmlNode* node, const char* name);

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

// Time given by the "value" and "unit" attributes of cur (an error without
// unit).
sc_core::sc_time readTime(xmlNode* cur);

// The time of the "value" and "unit" attributes of cur, read strictly: a
// decimal number, a unit among fs, ps, ns, us, ms and s (required), no
// longer than the kernel can simulate and not a non-zero time shorter than
// its resolution. what names the time in the error messages, which name the
// place of cur. False after an error (and when there is no value).
bool read_time_attributes(xmlNode* cur, const std::string& what, sc_core::sc_time& t);

// Whether unit is a unit prefix letter (or none) followed by base, as "MHz"
// for base "Hz"; for time the kernel's "s" also reads "sec" and "seconds".
bool is_prefixed_unit(const xmlChar* unit, const char* base);

// Parses an XML file of the user without the risks of hostile documents: no
// network, no external entities, and no entity declarations at all (an
// internal entity used many times costs memory and time without bound).
// Null when the file cannot be read or parsed; the parser's diagnostics go
// to the standard error. The document keeps the path it was read from.
xmlDoc* read_xml_file(const char* path);

// The path read_xml_file read doc from; null for a document made otherwise.
const char* document_file(const xmlDoc* doc);

// ---------------------------------------------------------------- places

// Records node's place as the place element was described at, for the
// library's reports about the element during the run.
void record_description_place(const sc_core::sc_object* element, const xmlNode* node);

// "file:line" of a node of a description read with read_xml_file; "" for a
// node of a document made otherwise.
std::string place_of(const xmlNode* node);
// " at file:line" for messages that name a second place; "" without one.
std::string at_place_of(const xmlNode* node);

// While one lives, every report, of the front end or of the library, names
// the place of node in the description instead of the source statement that
// reports (unless it names a place of that description already): what the
// user must mend is in their file. Places nest, the innermost counts. A node
// of a document not read from a file gives no place.
class description_place_t {
 public:
  explicit description_place_t(const xmlNode* node);
  ~description_place_t();
  description_place_t(const description_place_t&) = delete;
  description_place_t& operator=(const description_place_t&) = delete;

  const std::string& file() const { return file_; }
  int line() const { return line_; }

 private:
  std::string file_;
  int line_ = 0;
  description_place_t* outer_ = nullptr;
  bool active_ = false;
};


// Whether the "value" of the first node selected by pathExpression is
// "true"; the default when nothing is selected.
bool get_configured_boolean_option(xmlDoc* doc, const char* pathExpression, const char* boolean_option_description,
                                   bool default_value_if_no_opt);

// The "value" of the first node selected by pathExpression; the default when
// nothing is selected.
const char* get_configured_string_option(xmlDoc* doc, const char* pathExpression,
                                         const char* string_option_description, const char* default_value);

// Loading a function from a shared object of the user: the library is
// opened with lazy binding and never closed. Null with the fault set when it
// cannot be opened, has no such symbol, or the symbol is not a function
// (data would be run as code).
// The file is checked before it is opened: a truncated library would be
// mapped past its end and kill the program at the first touch. explanation,
// when given, receives what the user can do about a failure: the loader's
// reason, or the library's exported functions whose names look like the one
// asked for.
enum shared_object_fault_t { LIBRARY_NOT_OPENED, SYMBOL_NOT_FOUND, SYMBOL_NOT_A_FUNCTION };
void* load_shared_object_function(const std::string& library_path, const std::string& function_name,
                                  shared_object_fault_t& fault, std::string* explanation = nullptr);

// Whether the file at path is an ELF shared object of this machine whose
// program headers and segments lie inside the file; otherwise false with
// the fault described.
bool check_shared_object_file(const std::string& path, std::string& fault);

// The functions a shared object file exports (its dynamic symbol table),
// C++ names demangled.
std::vector<std::string> exported_functions(const std::string& path);

// The path a task library is opened at: path and file glued as given, or,
// when no path is given, the file in the current directory, named as such
// (a bare name would be looked up along the loader's search path instead).
std::string shared_object_path(const xmlChar* path, const xmlChar* file);

// Loads a function named by the element node of a description from the
// library at library_path (as shared_object_path makes it). A relative path
// that names no file is also tried from the directory of the description
// (document_file of the node's document): an exploration tool runs each
// design point in a directory of its own, where the libraries are not. On
// return library_path is the path tried (the one loaded on success, named by
// the verbose output); a library found nowhere keeps the path as given, and
// explanation then names every path tried.
void* load_described_function(const xmlNode* node, std::string& library_path, const std::string& function_name,
                              shared_object_fault_t& fault, std::string& explanation);

// ---------------------------------------------------------------- templates

template <class F>
bool channel_registries_t::with_registry_of_type(const std::string& type_name, F&& fn) const {
  return for_each_fifo_token_type([&](auto type) {
    typedef typename decltype(type)::token_t token_t;
    if (type_name != decltype(type)::name()) return false;
    fn(registry<token_t>());
    return true;
  });
}

template <class F>
bool channel_registries_t::with_channel(const std::string& name, F&& fn) const {
  return for_each_fifo_token_type([&](auto type) {
    typedef typename decltype(type)::token_t token_t;
    auto& reg = registry<token_t>();
    const auto found = reg.find(name);
    if (found == reg.end()) return false;
    fn(*found->second);
    return true;
  });
}

}  // namespace zemlo

#endif
