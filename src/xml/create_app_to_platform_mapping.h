// Application mapping of the XML front end: one task set per RTOS, built
// from the task-to-RTOS pairs of the description.
#ifndef ZEMLO_XML_CREATE_APP_TO_PLATFORM_MAPPING_H
#define ZEMLO_XML_CREATE_APP_TO_PLATFORM_MAPPING_H

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <map>
#include <vector>

#include "description_vocabulary.h"
#include "zemlo_types.h"
#include "zemlo_xml_utils.h"

namespace zemlo {

// Creates a task set per scheduler (entered in taskset_m under the
// scheduler's name), fills them from the /system/application_mapping/map_task
// elements and allocates each to its scheduler. The task sets are never
// freed.
void create_app_to_platform_mapping(xmlDoc* doc, std::vector<task_info_t*>& app_task_vec,
                                    std::vector<scheduler*>& RTOS_vec,
                                    std::map<const char*, taskset_by_name_t*, const_char_cmp>& taskset_m);

// The first task of the vector with that SystemC name; an error and null when
// there is none.
task_info_t* getTaskInfoByName(std::vector<task_info_t*>& task_vec, const char* name);

// The map_task elements; an error and null when there is none.
xmlXPathObject* get_Task_2_RTOS_Mappings(xmlDoc* doc);

// The names of the application_mapping section.
vocabulary_t application_mapping_vocabulary();

}  // namespace zemlo

#endif
