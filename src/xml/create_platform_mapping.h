// Platform mapping of the XML front end: each RTOS onto its processing
// element.
#ifndef ZEMLO_XML_CREATE_PLATFORM_MAPPING_H
#define ZEMLO_XML_CREATE_PLATFORM_MAPPING_H

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <vector>

#include "description_vocabulary.h"
#include "zemlo_xml_utils.h"

namespace zemlo {

class scheduler;
class processing_element;

// Maps the schedulers onto the processing elements named by the
// /system/platform/platform_mapping/map_rtos elements.
void create_platform_mapping(xmlDoc* doc, std::vector<scheduler*>& RTOS_vec,
                             std::vector<processing_element*>& PE_cluster);

// The first element of the vector with that SystemC name; an error and null
// when there is none.
scheduler* getRTOSByName(std::vector<scheduler*>& RTOS_vec, const char* name);
processing_element* getPEByName(std::vector<processing_element*>& PE_cluster, const char* name);

// The map_rtos elements; an error and null when there is none.
xmlXPathObject* getRTOS2PEMappings(xmlDoc* doc);

// The names of the platform_mapping section.
vocabulary_t platform_mapping_vocabulary();

}  // namespace zemlo

#endif
