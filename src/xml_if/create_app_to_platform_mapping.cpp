/*
 * Builds one task set for each scheduler from the map_task elements of the description and hands
 * the sets over with allocate. The tasks and the schedulers must exist before: an empty vector of
 * either ends the work with an error. Empty sets are created first, each usable map_task element
 * then adds its task to the set of its target, and allocation comes last so that a scheduler
 * receives its complete set. An unusable element is reported and skipped, and when errors do not
 * throw the remaining elements are still read.
 */
#include "create_app_to_platform_mapping.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "create_sw_platform.h"
#include "scheduler.h"
#include "task_info.h"

namespace zemlo {

namespace {

// A declared task that a static schedule names must be mapped: unmapped,
// it has no scheduler, and the library would only fail at the end of
// elaboration, naming one of its channels instead of the task (a task that
// is mapped elsewhere, or not declared, the scheduler names itself).
void check_static_schedules(std::vector<task_info_t*>& app_task_vec, std::vector<scheduler*>& RTOS_vec,
                            const std::map<std::string, std::string>& rtos_of_task) {
  for (scheduler* sched : RTOS_vec) {
    const static_schedule_by_task_names_t* schedule = described_static_schedule(sched);
    if (schedule == nullptr) continue;
    for (const std::string& task : *schedule) {
      // rtos_of_task holds the tasks whose mapping was accepted. With a schedule "A B" where A is
      // mapped and B is only declared, A is skipped by the first test and B reaches the error.
      if (rtos_of_task.count(task) != 0 || find_by_name(app_task_vec, task.c_str()) == nullptr) continue;
      ZEMLO_XML_ERROR("Application to platform mapping failed. Task " + task + " is in the static schedule of RTOS " +
                      sched->name() + ", but no map_task element maps it to an RTOS. Please, add <map_task source=\"" +
                      task + "\" target=\"" + sched->name() + "\"/> to the application mapping.");
      // Ends the check for all schedulers, so at most one such task is reported per call.
      return;
    }
  }
}

}  // namespace

// A null name finds nothing and so ends in the error as well; the message replaces it with an
// empty text because appending a null pointer to a std::string is undefined.
task_info_t* getTaskInfoByName(std::vector<task_info_t*>& task_vec, const char* name) {
  if (task_info_t* task = find_by_name(task_vec, name)) return task;
  ZEMLO_XML_ERROR(std::string("Application to platform mapping failed. No Task instance called") + (name != nullptr ? name : "") +
        "was found.\nPlease, check that it has been declared in the application section");
  return nullptr;
}

xmlXPathObject* get_Task_2_RTOS_Mappings(xmlDoc* doc) {
  xmlXPathObject* mappings = getNodeSet(doc, "/system/application_mapping/map_task");
  if (mappings == nullptr)
    ZEMLO_XML_ERROR("Mapping of Application Tasks to platform failed. No task mapping was read in the XML input.");
  // A non-null result holds at least one node, so the caller can walk nodesetval without testing
  // it. The caller frees the result.
  return mappings;
}

void create_app_to_platform_mapping(xmlDoc* doc, std::vector<task_info_t*>& app_task_vec,
                                    std::vector<scheduler*>& RTOS_vec,
                                    std::map<const char*, taskset_by_name_t*, const_char_cmp>& taskset_m) {
  if (app_task_vec.empty()) {
    ZEMLO_XML_ERROR(
        "Creation of mapping from application to platform failed.\n\tNo task loaded by the XML front-end. Please, "
        "check that the create_app_to_platform_mapping function is called after the create_application function.");
    return;
  }
  if (RTOS_vec.empty()) {
    ZEMLO_XML_ERROR(
        "Creation of mapping from application to platform failed.\nNo RTOS intance loaded by the XML front-end. "
        "Please, check that the create_app_to_platform_mapping function is called after the create_sw_platform "
        "function.");
    return;
  }

  // Task sets of the schedulers of this platform only, whatever taskset_m
  // held before.
  std::map<const char*, taskset_by_name_t*, const_char_cmp> own_sets;
  for (scheduler* sched : RTOS_vec) {
    // The same set goes into both maps: taskset_m gives it to the caller, own_sets serves the
    // lookups below. An entry that taskset_m already had under this name is overwritten.
    auto* set = new taskset_by_name_t();
    taskset_m[sched->name()] = set;
    own_sets[sched->name()] = set;
    ZEMLO_XML_PRINTF("zemlo-XML INFO: Creating ZemLO task set for RTOS %s\n", sched->name());
  }

  xmlXPathObject* mappings = get_Task_2_RTOS_Mappings(doc);
  // The error is already reported. The empty sets stay in taskset_m and no scheduler is allocated
  // one.
  if (mappings == nullptr) return;
  ZEMLO_XML_PUTS("zemlo-XML INFO: Application mapping...");

  // A task runs on one RTOS: the first RTOS each task is mapped to.
  std::map<std::string, std::string> rtos_of_task;
  for (int i = 0; i < mappings->nodesetval->nodeNr; ++i) {
    xmlNode* map = mappings->nodesetval->nodeTab[i];
    const char* source = reinterpret_cast<const char*>(xmlGetValueGen(map, "source"));
    if (source == nullptr) {
      ZEMLO_XML_ERROR("Error reading application mapping source.");
      continue;
    }
    const char* target = reinterpret_cast<const char*>(xmlGetValueGen(map, "target"));
    if (target == nullptr) {
      ZEMLO_XML_ERROR(std::string("Application to platform mapping failed. The map_task element of task ") + source +
            " has no target attribute (the RTOS to map it onto).");
      continue;
    }
    ZEMLO_XML_PRINTF("zemlo-XML INFO: Application mapping (Task) %s -> (RTOS) %s .\n", source, target);
    task_info_t* task = getTaskInfoByName(app_task_vec, source);
    if (task == nullptr) continue;
    auto set = own_sets.find(target);
    if (set == own_sets.end()) {
      ZEMLO_XML_ERROR(std::string("Application to platform mapping failed. Task ") + source + " is mapped to RTOS " + target +
            ", but no RTOS instance of that name was found.\nPlease, check that it has been declared in the SW "
            "platform section.");
      continue;
    }
    // Two schedulers would both drive the task's signals.
    const auto mapped = rtos_of_task.emplace(source, target).first;
    // emplace leaves an existing entry alone and returns it. For task A mapped to R1 and then to
    // R2, mapped->second is still R1, so the second element is refused and A stays in the set of
    // R1. The same target given twice passes and stores the same pointer again.
    if (mapped->second != target) {
      ZEMLO_XML_ERROR(std::string("Application to platform mapping failed. Task ") + source +
                      " is mapped to two RTOS instances, " + mapped->second + " and " + target +
                      ": a task runs on one RTOS only.");
      continue;
    }
    (*set->second)[source] = task;
  }
  xmlXPathFreeObject(mappings);
  // Has to follow the whole loop, since a later map_task element may still map a scheduled task.
  check_static_schedules(app_task_vec, RTOS_vec, rtos_of_task);

  ZEMLO_XML_PUTS("zemlo-XML INFO: Allocate tasksets to RTOS instances...");
  // Each scheduler got an entry in own_sets above, so one without tasks receives an empty set, not
  // null.
  for (scheduler* sched : RTOS_vec) sched->allocate(own_sets[sched->name()]);
}

}  // namespace zemlo
