#include "create_app_to_platform_mapping.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "comm_res/phy_comm_res_t.h"
#include "create_application.h"
#include "create_sw_platform.h"
#include "global_elements.h"
#include "processing_element.h"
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
      if (rtos_of_task.count(task) != 0 || find_by_name(app_task_vec, task.c_str()) == nullptr) continue;
      ZEMLO_XML_ERROR("Application to platform mapping failed. Task " + task + " is in the static schedule of RTOS " +
                      sched->name() + ", but no map_task element maps it to an RTOS. Please, add <map_task source=\"" +
                      task + "\" target=\"" + sched->name() + "\"/> to the application mapping.");
      return;
    }
  }
}

// The PE a mapped task runs on; null when its RTOS is not mapped.
processing_element* pe_of_task(const std::string& task, std::vector<scheduler*>& RTOS_vec,
                               const std::map<std::string, std::string>& rtos_of_task) {
  const auto rtos = rtos_of_task.find(task);
  scheduler* sched = rtos != rtos_of_task.end() ? find_by_name(RTOS_vec, rtos->second.c_str()) : nullptr;
  return sched != nullptr ? sched->get_PE() : nullptr;
}

// A channel between tasks on two PEs is carried by the writer's resource:
// with a PE on no resource, or on another one, its transfers would cost
// nothing, or the figures of a resource that does not reach the reader. A
// platform without any resource models no communication costs at all.
void check_channel_links(xmlDoc* doc, std::vector<scheduler*>& RTOS_vec,
                         const std::map<std::string, std::string>& rtos_of_task) {
  xmlXPathObject* channels = phy_commres_by_name.empty() ? nullptr : getCommSynchNodes(doc);
  if (channels == nullptr) return;
  for (int i = 0; i < channels->nodesetval->nodeNr; ++i) {
    xmlNode* node = channels->nodesetval->nodeTab[i];
    const description_place_t place(node);
    xmlChar* io = xmlGetValueGen(node, "io");
    if (equals(io, "true") || equals(io, "yes")) continue;
    const std::string name = text_of(xmlGetValueGen(node, "name"));
    const std::string src = text_of(xmlGetValueGen(node, "src")), dest = text_of(xmlGetValueGen(node, "dest"));
    processing_element* src_pe = pe_of_task(src, RTOS_vec, rtos_of_task);
    processing_element* dest_pe = pe_of_task(dest, RTOS_vec, rtos_of_task);
    if (src_pe == nullptr || dest_pe == nullptr || src_pe == dest_pe) continue;
    phy_comm_res_t* src_res = src_pe->get_connected_comm_res();
    phy_comm_res_t* dest_res = dest_pe->get_connected_comm_res();
    if (src_res != nullptr && src_res == dest_res) continue;
    const std::string joins = "Channel " + name + " joins task " + src + " on PE " + src_pe->name() + " and task " +
                              dest + " on PE " + dest_pe->name() + ", but ";
    std::string fault;
    if (src_res == nullptr || dest_res == nullptr)
      fault = std::string("PE ") + (src_res == nullptr ? src_pe->name() : dest_pe->name()) +
              " is connected to no communication resource: its transfers would cost nothing.";
    else
      fault = std::string("the two PEs are connected to different communication resources, ") + src_res->name() +
              " and " + dest_res->name() + ": no resource carries the transfers between them.";
    ZEMLO_XML_ERROR(joins + fault +
                    " Connect both PEs to one comm_res (HW_Connection elements), or map both tasks onto one PE.");
    break;
  }
  xmlXPathFreeObject(channels);
}

// The execution time of a task on its PE: its WCET, or the one its
// instruction count gives there (as the task derives it at the end of
// elaboration); zero when neither is known yet.
sc_core::sc_time execution_time(task_info_t* task, processing_element* pe) {
  if (task->get_WCET() > sc_core::SC_ZERO_TIME || pe == nullptr) return task->get_WCET();
  return sc_core::sc_time(static_cast<double>(task->get_WCEI()) * pe->get_CPI() * pe->get_clock_period_ns(),
                          sc_core::SC_NS);
}

// The element of the description with that name attribute among those
// the path selects; null when there is none.
xmlNode* described_element(xmlDoc* doc, const char* path, const std::string& name) {
  xmlXPathObject* found = getNodeSet(doc, path);
  xmlNode* element = nullptr;
  for (int i = 0; found != nullptr && element == nullptr && i < found->nodesetval->nodeNr; ++i) {
    xmlChar* attr = xmlGetProp(found->nodesetval->nodeTab[i], as_xml("name"));
    if (attr != nullptr && name == text_of(attr)) element = found->nodesetval->nodeTab[i];
    xmlFree(attr);
  }
  if (found != nullptr) xmlXPathFreeObject(found);
  return element;
}

// A periodic task that needs more than its period, or an RTOS whose
// periodic tasks need more than all of its time, misses deadlines job after
// job: said once before the run, rather than only by a warning per miss.
void warn_of_overload(xmlDoc* doc, std::vector<task_info_t*>& app_task_vec, std::vector<scheduler*>& RTOS_vec,
                      const std::map<std::string, std::string>& rtos_of_task) {
  std::map<std::string, double> load_of_rtos;
  std::map<std::string, bool> warned_rtos;
  for (task_info_t* task : app_task_vec) {
    if (!task->is_periodic() || task->get_period() == sc_core::SC_ZERO_TIME) continue;
    const auto rtos = rtos_of_task.find(task->name());
    scheduler* sched = rtos != rtos_of_task.end() ? find_by_name(RTOS_vec, rtos->second.c_str()) : nullptr;
    const sc_core::sc_time c = execution_time(task, sched != nullptr ? sched->get_PE() : nullptr);
    const double utilization = c / task->get_period();
    if (sched != nullptr) load_of_rtos[sched->name()] += utilization;
    if (c <= task->get_period()) continue;
    if (sched != nullptr) warned_rtos[sched->name()] = true;
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.3g", utilization);
    ZEMLO_XML_WARNING_ALWAYS_AT(described_element(doc, "/system/application/task", task->name()),
                                std::string("Task ") + task->name() + " needs " + c.to_string() +
                                    " of execution every period of " + task->get_period().to_string() +
                                    " (utilization " + figure + ", above 1): every job will miss its deadline.");
  }
  for (const auto& load : load_of_rtos) {
    if (load.second <= 1.0 || warned_rtos[load.first]) continue;
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.3g", load.second);
    ZEMLO_XML_WARNING_ALWAYS_AT(described_element(doc, "/system/platform/SW_platform/rtos", load.first),
                                "The periodic tasks of RTOS " + load.first + " need " + figure +
                                    " times its processor's time (utilization above 1): jobs will miss their "
                                    "deadlines whatever the policy.");
  }
}

}  // namespace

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
  return mappings;
}

namespace {

typedef std::map<const char*, taskset_by_name_t*, const_char_cmp> task_sets_by_rtos_t;

// The builders that must have run before: false after the error.
bool has_tasks_and_rtos(std::vector<task_info_t*>& app_task_vec, std::vector<scheduler*>& RTOS_vec) {
  if (app_task_vec.empty()) {
    ZEMLO_XML_ERROR(
        "Creation of mapping from application to platform failed.\n\tNo task loaded by the XML front-end. Please, "
        "check that the create_app_to_platform_mapping function is called after the create_application function.");
    return false;
  }
  if (RTOS_vec.empty()) {
    ZEMLO_XML_ERROR(
        "Creation of mapping from application to platform failed.\nNo RTOS intance loaded by the XML front-end. "
        "Please, check that the create_app_to_platform_mapping function is called after the create_sw_platform "
        "function.");
    return false;
  }
  return true;
}

// A new, empty task set per scheduler of this platform, in taskset_m too
// (whatever it held before); the sets of this platform only.
task_sets_by_rtos_t create_task_sets(std::vector<scheduler*>& RTOS_vec, task_sets_by_rtos_t& taskset_m) {
  task_sets_by_rtos_t own_sets;
  for (scheduler* sched : RTOS_vec) {
    auto* set = new taskset_by_name_t();
    taskset_m[sched->name()] = set;
    own_sets[sched->name()] = set;
    ZEMLO_XML_PRINTF("zemlo-XML INFO: Creating ZemLO task set for RTOS %s\n", sched->name());
  }
  return own_sets;
}

// Puts the task of each map_task element into the set of its RTOS. A task
// runs on one RTOS: the first RTOS each task is mapped to. The RTOS of each
// task mapped.
std::map<std::string, std::string> map_tasks(xmlXPathObject* mappings, std::vector<task_info_t*>& app_task_vec,
                                             task_sets_by_rtos_t& own_sets) {
  std::map<std::string, std::string> rtos_of_task;
  // Each mapping finds its task by name in one look, however many tasks.
  std::unordered_map<std::string, task_info_t*> task_by_name;
  for (task_info_t* task : app_task_vec) task_by_name.emplace(task->name(), task);
  for (int i = 0; i < mappings->nodesetval->nodeNr; ++i) {
    xmlNode* map = mappings->nodesetval->nodeTab[i];
    const description_place_t place(map);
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
    const auto named = task_by_name.find(source);
    task_info_t* task = named != task_by_name.end() ? named->second : getTaskInfoByName(app_task_vec, source);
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
    if (mapped->second != target) {
      ZEMLO_XML_ERROR(std::string("Application to platform mapping failed. Task ") + source +
                      " is mapped to two RTOS instances, " + mapped->second + " and " + target +
                      ": a task runs on one RTOS only.");
      continue;
    }
    (*set->second)[source] = task;
  }
  return rtos_of_task;
}

}  // namespace

void create_app_to_platform_mapping(xmlDoc* doc, std::vector<task_info_t*>& app_task_vec,
                                    std::vector<scheduler*>& RTOS_vec, task_sets_by_rtos_t& taskset_m) {
  if (!has_tasks_and_rtos(app_task_vec, RTOS_vec)) return;
  task_sets_by_rtos_t own_sets = create_task_sets(RTOS_vec, taskset_m);

  xmlXPathObject* mappings = get_Task_2_RTOS_Mappings(doc);
  if (mappings == nullptr) return;
  ZEMLO_XML_PUTS("zemlo-XML INFO: Application mapping...");
  const std::map<std::string, std::string> rtos_of_task = map_tasks(mappings, app_task_vec, own_sets);
  xmlXPathFreeObject(mappings);
  check_static_schedules(app_task_vec, RTOS_vec, rtos_of_task);
  check_channel_links(doc, RTOS_vec, rtos_of_task);
  warn_of_overload(doc, app_task_vec, RTOS_vec, rtos_of_task);

  ZEMLO_XML_PUTS("zemlo-XML INFO: Allocate tasksets to RTOS instances...");
  for (scheduler* sched : RTOS_vec) sched->allocate(own_sets[sched->name()]);
}

vocabulary_t application_mapping_vocabulary() {
  return {"application_mapping", {}, {{"map_task", {"source", "target"}, {}, vocabulary_t::REPEATS}},
          vocabulary_t::REPEATS};
}

}  // namespace zemlo
