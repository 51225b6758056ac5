// Options of the /system/zemlo_configuration section of the system
// description.
#ifndef ZEMLO_XML_ZEMLO_XML_CONFIGURATION_H
#define ZEMLO_XML_ZEMLO_XML_CONFIGURATION_H

#include <libxml/tree.h>

#include <systemc>

#include "description_vocabulary.h"
#include "zemlo_xml_utils.h"

namespace zemlo {

// On/off options: on only for the value "true"; off when absent.
bool get_configured_zemlo_xml_verbosity(xmlDoc* doc);
bool get_configured_zemlo_verbosity(xmlDoc* doc);
bool get_configured_export_sketch(xmlDoc* doc);
bool get_configured_functional_validation(xmlDoc* doc);

// The sketch file name; "system_sketch" when absent.
const char* get_configured_sketch_file_name(xmlDoc* doc);

// True, with sim_time set, when a simulation time is configured; false, with
// sim_time untouched, otherwise.
bool get_configured_sim_time(xmlDoc* doc, sc_core::sc_time& sim_time);

// How many hyperperiods a run without simulation time lasts when its RTOS
// schedule periodic tasks by priorities or deadlines (1 by default).
unsigned int get_configured_simulation_hyperperiods(xmlDoc* doc);

// The names of the configuration section.
vocabulary_t configuration_vocabulary();

}  // namespace zemlo

#endif
