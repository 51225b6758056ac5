/*
 * Reads the options of the configuration section straight from the document by XPath, keeping no
 * state between calls. An absent option gives its default, except the simulation time, whose
 * absence is returned as false so that bound_the_run turns to the number of hyperperiods instead.
 * The vocabulary at the end lists the same element names for the check made before the model is
 * built.
 */
#include "zemlo_xml_configuration.h"

#include <climits>
#include <cstdio>

#include "zemlo_xml_analysis.h"

namespace zemlo {

bool get_configured_zemlo_xml_verbosity(xmlDoc* doc) {
  return get_configured_boolean_option(doc, "/system/zemlo_configuration/xml_front_end_verbose",
                                       "verbosity of ZemLO XML front-end", false);
}

bool get_configured_zemlo_verbosity(xmlDoc* doc) {
  return get_configured_boolean_option(doc, "/system/zemlo_configuration/verbose", "verbosity of ZemLO library", false);
}

bool get_configured_export_sketch(xmlDoc* doc) {
  return get_configured_boolean_option(doc, "/system/zemlo_configuration/export_sketch", "export sketch enabled",
                                       false);
}

bool get_configured_functional_validation(xmlDoc* doc) {
  return get_configured_boolean_option(doc, "/system/zemlo_configuration/functional_validation",
                                       "functional validation enabled", false);
}

const char* get_configured_sketch_file_name(xmlDoc* doc) {
  return get_configured_string_option(doc, "/system/zemlo_configuration/sketch_file_name", "sketch file name",
                                      "system_sketch");
}

bool get_configured_sim_time(xmlDoc* doc, sc_core::sc_time& sim_time) {
  xmlXPathObject* found = getNodeSet(doc, "/system/zemlo_configuration/simulation_time");
  if (found == nullptr) {
    ZEMLO_XML_WARNING("No simulation time configuration available. An sc_start() will be done (simulation ends with ends "
                   "of events)");
    return false;
  }
  if (found->nodesetval->nodeNr > 1)
    ZEMLO_XML_WARNING("More than one simulation set detected. ZemLO-XML will take the former one.");
  // The set lists the nodes but the document owns them, so first stays valid after the set is
  // freed.
  xmlNode* first = found->nodesetval->nodeTab[0];
  xmlXPathFreeObject(found);

  // A time that could not be read (its error report returned) configures
  // nothing: a zero time would end the run before it begins.
  const int errors_before = sc_core::sc_report_handler::get_count(sc_core::SC_ERROR);
  const sc_core::sc_time t = readTime(first);
  // readTime has no failure result of its own, so a grown error count is the sign of one; warnings
  // do not count. sim_time is assigned only after this test.
  if (sc_core::sc_report_handler::get_count(sc_core::SC_ERROR) != errors_before) return false;
  sim_time = t;
  ZEMLO_XML_PRINTF("zemlo-XML INFO: Configuring simulation time: %s\n", sim_time.to_string().c_str());
  return true;
}

unsigned int get_configured_simulation_hyperperiods(xmlDoc* doc) {
  xmlXPathObject* found = getNodeSet(doc, "/system/zemlo_configuration/simulation_hyperperiods");
  if (found == nullptr) return 1;
  xmlNode* first = found->nodesetval->nodeTab[0];
  xmlXPathFreeObject(found);
  // Declared before the value is read, so that the error below is reported at this element.
  const description_place_t place(first);
  xmlChar* value = xmlGetValueGen(first, "value");
  unsigned long long n = 0;
  // The UINT_MAX limit keeps the final cast from losing digits. Zero parses but is refused:
  // bound_the_run divides the longest kernel time by this number. So "3" gives 3, while "0" is an
  // error and, if the report returns, gives 1.
  if (value == nullptr || !parse_unsigned_decimal(text_of(value), UINT_MAX, n) || n == 0) {
    ZEMLO_XML_ERROR(value_label("simulation_hyperperiods value", text_of(value)) + " " +
                    number_fault(text_of(value), "a positive integer number") + ".");
    return 1;
  }
  return static_cast<unsigned int>(n);
}

// An option read above needs its element name here too, or the vocabulary check refuses
// descriptions that use it.
vocabulary_t configuration_vocabulary() {
  return {"zemlo_configuration",
          {},
          {{"xml_front_end_verbose", {"value"}, {}},
           {"verbose", {"value"}, {}},
           {"export_sketch", {"value"}, {}},
           {"sketch_file_name", {"value"}, {}},
           {"functional_validation", {"value"}, {}},
           time_vocabulary("simulation_time"),
           {"simulation_hyperperiods", {"value"}, {}},
           analysis_vocabulary()},
          vocabulary_t::REPEATS};
}

}  // namespace zemlo
