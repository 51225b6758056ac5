/*
 * Turns the rtos elements of the description into schedulers with a static task schedule and,
 * where one is given, a static communication schedule. Each element goes through two stages: the
 * first builds the scheduler, reads its policy and appends it to the caller's vector, and the
 * second runs only if the first returned a scheduler. Both read their lists through the same
 * function. Non-empty task schedules are also copied into a map keyed by scheduler for later
 * lookup. The parameter table must be filled before, because names and lists may refer to it.
 */
#include "create_sw_platform.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "scheduler.h"

namespace zemlo {

// Both stages hand this to the scheduler after setting its schedule, so a change made once the
// schedulers are created does not reach them from here.
unsigned int N_hyperperiods_for_sim_time = 1000000000u;

namespace {

// The static schedules as the description gives them, kept for the checks of
// the application mapping (the scheduler resolves them only at the end of
// elaboration).
std::map<const scheduler*, static_schedule_by_task_names_t> described_schedules;

const char* const rtos_xpath = "/system/platform/SW_platform/rtos";

// A comma goes before each name but the first: t1, t2 and t3 give "t1,t2,t3", and an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? "," : "") + names[i];
  return out;
}

// A vector read from item children belongs to the caller; one taken from the
// parameter table is shared and stays.
void release_if_owned(std::vector<const char*>* values) {
  // Vectors are compared by address, not content, since an owned vector may hold the same strings
  // as a shared one.
  for (const auto& entry : global_parameters)
    if (entry.second == values) return;
  // Only the vector is deleted. Its strings may belong to the parameter table, when an item's
  // value starts with an underscore.
  delete values;
}

}  // namespace

// Null also means a scheduler whose task schedule was empty, since only non-empty ones are stored.
// The pointer leads into the map and stays valid while other schedulers are added, because
// std::map does not move its entries.
const static_schedule_by_task_names_t* described_static_schedule(const scheduler* sched) {
  const auto found = described_schedules.find(sched);
  return found != described_schedules.end() ? &found->second : nullptr;
}

// Appends after whatever static_schedule already holds, but returns the count of this call alone.
// The names are copied into strings, so the source vector can be released before returning.
unsigned getStaticSchedule(xmlNode* cur, std::vector<std::string>& static_schedule) {
  // The vector is never null: when nothing can be read it comes back empty, and the result is then
  // 0.
  std::vector<const char*>* names = xmlGetVectorValueGen(cur, "value");
  unsigned appended = 0;
  for (const char* name : *names) {
    static_schedule.emplace_back(name);
    ++appended;
  }
  release_if_owned(names);
  return appended;
}

bool hasTaskScheduler(xmlNode* rtos) { return hasChild(rtos, "task_scheduler"); }
xmlNode* getTaskScheduler(xmlNode* rtos) { return getFirstChild(rtos, "task_scheduler"); }
bool hasCommScheduler(xmlNode* rtos) { return hasChild(rtos, "comm_scheduler"); }
xmlNode* getCommScheduler(xmlNode* rtos) { return getFirstChild(rtos, "comm_scheduler"); }
bool hasStaticScheduling(xmlNode* policy) { return hasChild(policy, "static_scheduling"); }

xmlNode* getStaticSchedulingNode(xmlNode* policy) {
  xmlNode* node = getFirstChild(policy, "static_scheduling");
  if (node == nullptr) ZEMLO_XML_ERROR("Currently, XML interface of ZemLO supports only static scheduling policies");
  return node;
}

xmlNode* getSchedulerPolicyNode(xmlDoc*, xmlNode* cur) {
  xmlNode* node = getFirstChild(cur, "scheduler_policy");
  if (node == nullptr) ZEMLO_XML_ERROR("No Scheduler Policy for RTOS instance.");
  return node;
}

xmlXPathObject* getRTOS(xmlDoc* doc) {
  xmlXPathObject* rtos = getNodeSet(doc, rtos_xpath);
  if (rtos == nullptr) ZEMLO_XML_ERROR("SW platform creation failed. No RTOS was read in the XML input.");
  return rtos;
}

int getNumberOfRTOS(xmlDoc* doc) {
  // Queries the document directly instead of through getRTOS, so a description without rtos
  // elements counts as 0 and raises no error.
  xmlXPathObject* rtos = getNodeSet(doc, rtos_xpath);
  if (rtos == nullptr) return 0;
  const int n = rtos->nodesetval->nodeNr;
  xmlXPathFreeObject(rtos);
  return n;
}

namespace {

// Task scheduler of one RTOS element; the scheduler, or null when the
// element cannot give one (after an error report that returned).
scheduler* create_task_scheduler(xmlDoc* doc, xmlNode* rtos, const char* rtos_name, std::string& name,
                                 std::vector<scheduler*>& RTOS_vec) {
  xmlNode* task_scheduler = getTaskScheduler(rtos);
  if (task_scheduler == nullptr) {
    ZEMLO_XML_ERROR("RTOS " + name + " has no task scheduler.");
    return nullptr;
  }
  // The name is checked before the constructor uses it as a module name. An element without a name
  // skips the check and gets a generated one.
  if (rtos_name != nullptr && !check_element_name("RTOS", rtos_name)) return nullptr;

  // The module name is built in the constructor call itself: a named
  // sc_module_name kept alive would keep the new scheduler open as the
  // parent of whatever is created next.
  auto* sched = new scheduler(rtos_name != nullptr ? rtos_name : sc_core::sc_gen_unique_name("sched", false),
                              sc_core::sc_time(10000000, sc_core::SC_NS), false, NON_PREEMPTIVE, CYCLE_EXECUTIVE);
  if (rtos_name != nullptr) {
    ZEMLO_XML_PRINTF("zemlo-XML INFO: Creating scheduler %s for RTOS instance %s.\n", rtos_name, rtos_name);
  } else {
    // name is a reference to the caller's string, so messages of the communication stage also show
    // the generated name.
    name = sched->name();
    ZEMLO_XML_PRINTF("zemlo-XML INFO: Creating scheduler for RTOS instance.");
    ZEMLO_XML_PUTS("No name found in XML file for RTOS instance. ZemLO will assign an unique name for the RTOS instance.");
  }

  xmlNode* policy = getSchedulerPolicyNode(doc, task_scheduler);
  // Returning null from here on keeps the scheduler out of RTOS_vec and makes the caller skip the
  // communication stage.
  if (policy == nullptr) return nullptr;
  xmlNode* static_scheduling = getStaticSchedulingNode(policy);
  if (static_scheduling == nullptr) return nullptr;

  sched->set_policy(STATIC_SCHEDULING);
  ZEMLO_XML_PUTS("Zemlo-xml INFO: Fixing static scheduling policy");
  static_schedule_by_task_names_t schedule;
  // An empty list is not fatal: set_static_schedule is not called and nothing is stored, but the
  // scheduler still joins RTOS_vec below.
  if (getStaticSchedule(static_scheduling, schedule) > 0) {
    sched->set_static_schedule(schedule);
    described_schedules[sched] = schedule;
    ZEMLO_XML_INFO("Configured static scheduling [" + joined(schedule) + "] associated to RTOS " + name);
  } else {
    ZEMLO_XML_WARNING("Static scheduling specified no task");
  }
  sched->set_sufficient_global_simulation_time(N_hyperperiods_for_sim_time);
  RTOS_vec.push_back(sched);
  return sched;
}

void configure_comm_scheduler(xmlDoc* doc, xmlNode* rtos, const std::string& name, scheduler* sched) {
  xmlNode* comm_scheduler = getCommScheduler(rtos);
  // A communication scheduler is optional; without it the scheduler stays as the task stage left
  // it.
  if (comm_scheduler == nullptr) {
    ZEMLO_XML_WARNING("RTOS " + name + " has no communication scheduler.");
    return;
  }
  ZEMLO_XML_INFO("RTOS " + name + " has communication scheduling.");
  xmlNode* policy = getSchedulerPolicyNode(doc, comm_scheduler);
  if (policy == nullptr) return;
  // Tested here so that the error can name the RTOS, which the message of getStaticSchedulingNode
  // does not. It also ensures that the child fetched below is not null.
  if (!hasStaticScheduling(policy)) {
    ZEMLO_XML_ERROR("Unsupported communication scheduling for RTOS " + name +
          ". Currently, XML interface of ZemLO supports only static communication scheduling policies.");
    return;
  }
  static_comm_schedule_by_link_names_t schedule;
  if (getStaticSchedule(getFirstChild(policy, "static_scheduling"), schedule) == 0)
    ZEMLO_XML_WARNING("Static communication scheduling specified no comm_synch element");
  // An empty list is passed on as well, unlike in the task stage.
  sched->set_static_comm_scheduling(schedule);
  ZEMLO_XML_INFO("Static communication scheduling [" + joined(schedule) + "] associated to RTOS " + name);
  sched->set_sufficient_global_simulation_time(N_hyperperiods_for_sim_time);
}

}  // namespace

void create_SW_platform(xmlDoc* doc, std::vector<scheduler*>& RTOS_vec) {
  xmlXPathObject* rtos_set = getRTOS(doc);
  if (rtos_set == nullptr) return;
  for (int i = 0; i < rtos_set->nodesetval->nodeNr; ++i) {
    xmlNode* rtos = rtos_set->nodesetval->nodeTab[i];
    const char* rtos_name = reinterpret_cast<const char*>(xmlGetValueGen(rtos, "name"));
    // Messages about an RTOS without name use the name the kernel gives it.
    std::string name = rtos_name != nullptr ? rtos_name : "";
    scheduler* sched = create_task_scheduler(doc, rtos, rtos_name, name, RTOS_vec);
    // A failed element does not stop the ones after it, as long as its error report returns.
    if (sched == nullptr) continue;
    configure_comm_scheduler(doc, rtos, name, sched);
  }
  xmlXPathFreeObject(rtos_set);
}

}  // namespace zemlo
