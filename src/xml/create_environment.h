// Environment builder of zemlo-xml: one environment task per task element of
// the environment section, running a function loaded from a shared object,
// entered in the environment task registry.
#ifndef ZEMLO_XML_CREATE_ENVIRONMENT_H
#define ZEMLO_XML_CREATE_ENVIRONMENT_H

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <map>
#include <string>

#include "description_vocabulary.h"
#include "zemlo_types.h"

namespace zemlo {

// Builds the tasks of /system/environment/task (role ENV_TASK) into
// env_tasks_par, keyed by name (a repeated name replaces the earlier entry).
// True when the registry holds at least one task afterwards.
bool create_environment(xmlDoc* doc, std::map<std::string, task_info_t*>& env_tasks_par);

// Loads the function of one environment task element (its "function" child,
// required: "name", "file" and optional "path" prefix) with dlopen (lazy
// binding) and dlsym; the handle is never closed.
void* get_env_task_function(xmlDoc* doc, xmlNode* currNode, xmlChar* env_task_name);

// The environment task elements (null when there is none) and their number.
xmlXPathObject* getEnvTasks(xmlDoc* doc);
int getNumberOfEnvTasks(xmlDoc* doc);

// The names of the environment section.
vocabulary_t environment_vocabulary();

}  // namespace zemlo

#endif
