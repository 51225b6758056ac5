#include "create_app_to_platform_mapping.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "report.h"
#include "scheduler.h"
#include "task_info.h"

namespace zemlo {

namespace {

const char* const msg_type = "ZemLO-XML";

void error(const std::string& text) { ZEMLO_REPORT(sc_core::SC_ERROR, msg_type, text); }

const char* text(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

}  // namespace

task_info_t* getTaskInfoByName(std::vector<task_info_t*>& task_vec, const char* name) {
  if (name != nullptr)
    for (task_info_t* task : task_vec)
      if (task != nullptr && std::strcmp(task->name(), name) == 0) return task;
  error(std::string("Application to platform mapping failed. No Task instance called") + (name != nullptr ? name : "") +
        "was found.\nPlease, check that it has been declared in the application section");
  return nullptr;
}

xmlXPathObject* get_Task_2_RTOS_Mappings(xmlDoc* doc) {
  xmlXPathObject* mappings = getNodeSet(doc, "/system/application_mapping/map_task");
  if (mappings == nullptr)
    error("Mapping of Application Tasks to platform failed. No task mapping was read in the XML input.");
  return mappings;
}

void create_app_to_platform_mapping(xmlDoc* doc, std::vector<task_info_t*>& app_task_vec,
                                    std::vector<scheduler*>& RTOS_vec,
                                    std::map<const char*, taskset_by_name_t*, const_char_cmp>& taskset_m) {
  if (app_task_vec.empty()) {
    error(
        "Creation of mapping from application to platform failed.\n\tNo task loaded by the XML front-end. Please, "
        "check that the create_app_to_platform_mapping function is called after the create_application function.");
    return;
  }
  if (RTOS_vec.empty()) {
    error(
        "Creation of mapping from application to platform failed.\nNo RTOS intance loaded by the XML front-end. "
        "Please, check that the create_app_to_platform_mapping function is called after the create_sw_platform "
        "function.");
    return;
  }

  // Task sets of the schedulers of this platform only, whatever taskset_m
  // held before.
  std::map<const char*, taskset_by_name_t*, const_char_cmp> own_sets;
  for (scheduler* sched : RTOS_vec) {
    auto* set = new taskset_by_name_t();
    taskset_m[sched->name()] = set;
    own_sets[sched->name()] = set;
    if (global_zemlo_xml_verbosity) std::printf("zemlo-XML INFO: Creating ZemLO task set for RTOS %s\n", sched->name());
  }

  xmlXPathObject* mappings = get_Task_2_RTOS_Mappings(doc);
  if (mappings == nullptr) return;
  if (global_zemlo_xml_verbosity) std::puts("zemlo-XML INFO: Application mapping...");

  for (int i = 0; i < mappings->nodesetval->nodeNr; ++i) {
    xmlNode* map = mappings->nodesetval->nodeTab[i];
    const char* source = text(xmlGetValueGen(map, "source"));
    if (source == nullptr) {
      error("Error reading application mapping source.");
      continue;
    }
    const char* target = text(xmlGetValueGen(map, "target"));
    if (target == nullptr) {
      error(std::string("Application to platform mapping failed. The map_task element of task ") + source +
            " has no target attribute (the RTOS to map it onto).");
      continue;
    }
    if (global_zemlo_xml_verbosity)
      std::printf("zemlo-XML INFO: Application mapping (Task) %s -> (RTOS) %s .\n", source, target);
    task_info_t* task = getTaskInfoByName(app_task_vec, source);
    if (task == nullptr) continue;
    auto set = own_sets.find(target);
    if (set == own_sets.end()) {
      error(std::string("Application to platform mapping failed. Task ") + source + " is mapped to RTOS " + target +
            ", but no RTOS instance of that name was found.\nPlease, check that it has been declared in the SW "
            "platform section.");
      continue;
    }
    (*set->second)[source] = task;
  }
  xmlXPathFreeObject(mappings);

  if (global_zemlo_xml_verbosity) std::puts("zemlo-XML INFO: Allocate tasksets to RTOS instances...");
  for (scheduler* sched : RTOS_vec) sched->allocate(own_sets[sched->name()]);
}

}  // namespace zemlo
