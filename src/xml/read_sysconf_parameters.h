// The parameter table, filled from a system configuration file (MULTICUBE
// simulator input) or from the parameter section of the system description.
#ifndef ZEMLO_XML_READ_SYSCONF_PARAMETERS_H
#define ZEMLO_XML_READ_SYSCONF_PARAMETERS_H

#include <libxml/tree.h>

#include "description_vocabulary.h"
#include "zemlo_xml_utils.h"

namespace zemlo {

// Parameter elements of a system description.
extern const char* const description_parameters_xpath;
// Parameter elements of a system configuration file, whatever its namespace.
extern const char* const sysconf_parameters_xpath;

// Enters the parameters selected by XPathExpression in doc into global_params:
// a "value" makes a scalar, otherwise the "item" children make a vector. An
// item may name, with '_', a scalar entered before it. A name defined again
// takes its new value.
void read_sysconf_parameters(xmlDoc* doc, const char* XPathExpression, global_parameters_t& global_params);

// Parses the system configuration file and enters its parameters. The
// document is kept: the table points into its strings.
void read_sysconf_parameters(const char* sc_file_name, global_parameters_t& global_params);

// Node set selected by XPathExpression in doc, or null when it is empty.
xmlNodeSet* getParameterConfigurations(xmlDoc* doc, const char* XPathExpression);

// Prints the table, one "name=value" line per parameter.
void show(global_parameters_t& global_param);

// The names of the description's parameters section.
vocabulary_t parameters_vocabulary();

}  // namespace zemlo

#endif
