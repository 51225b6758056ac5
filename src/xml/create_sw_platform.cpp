/*
 * Builds a scheduler for each rtos element and sets its dispatch policy, triggering, scheduling
 * time and communication schedule from the element's children. create_SW_platform walks the
 * elements and create_task_scheduler passes the new scheduler through the configure functions,
 * where false means giving up on that RTOS; the caller's vector receives it only after they accept
 * it. Dispatch policies are driven by the policy_elements table, which ties an element name to the
 * function reading it and also feeds the error text and the vocabulary. Static task schedules are
 * kept in a map by scheduler as well, so that they can be asked for after the build.
 */
#include "create_sw_platform.h"

#include <cstring>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "scheduler.h"

namespace zemlo {

// Read at the moment a static task or communication schedule is configured, so a change affects
// only schedulers configured afterwards.
unsigned int N_hyperperiods_for_sim_time = hyperperiods_until_the_end;

namespace {

// The static schedules as the description gives them, kept for the checks of
// the application mapping (the scheduler resolves them only at the end of
// elaboration).
std::map<const scheduler*, static_schedule_by_task_names_t> described_schedules;

// Shared by getRTOS and getNumberOfRTOS, so that the count and the set speak of the same elements.
const char* const rtos_xpath = "/system/platform/SW_platform/rtos";

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  // The comma goes before each name but the first: a and b give "a,b", and an empty vector gives
  // an empty string.
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? "," : "") + names[i];
  return out;
}

// A vector read from item children belongs to the caller; one taken from the
// parameter table is shared and stays.
void release_if_owned(std::vector<const char*>* values) {
  // Ownership is told by comparing pointers: a vector that is the value of an entry in
  // global_parameters must survive, as other elements may refer to the same parameter.
  for (const auto& entry : global_parameters)
    if (entry.second == values) return;
  delete values;
}

}  // namespace

// The pointer leads into the map, whose elements do not move when others are added. An entry is
// written while the policy is being configured, so it can exist for a scheduler that a later step
// refused.
const static_schedule_by_task_names_t* described_static_schedule(const scheduler* sched) {
  const auto found = described_schedules.find(sched);
  return found != described_schedules.end() ? &found->second : nullptr;
}

// Copies each name into a string before the vector is released, so the result does not depend on
// that vector. Entries already in static_schedule stay in front, and the count covers only the
// ones added here.
unsigned getStaticSchedule(xmlNode* cur, std::vector<std::string>& static_schedule) {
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

// Serves task_scheduler and comm_scheduler elements alike, since both hold their policy in a child
// of the same name.
xmlNode* getSchedulerPolicyNode(xmlDoc*, xmlNode* cur) {
  xmlNode* node = getFirstChild(cur, "scheduler_policy");
  if (node == nullptr) ZEMLO_XML_ERROR("No Scheduler Policy for RTOS instance.");
  return node;
}

// A result that is not null belongs to the caller, who frees it with xmlXPathFreeObject.
xmlXPathObject* getRTOS(xmlDoc* doc) {
  xmlXPathObject* rtos = getNodeSet(doc, rtos_xpath);
  if (rtos == nullptr) ZEMLO_XML_ERROR("SW platform creation failed. No RTOS was read in the XML input.");
  return rtos;
}

// Runs the query itself rather than through getRTOS, so that a description without RTOS gives 0
// without the platform creation error.
int getNumberOfRTOS(xmlDoc* doc) {
  xmlXPathObject* rtos = getNodeSet(doc, rtos_xpath);
  if (rtos == nullptr) return 0;
  const int n = rtos->nodesetval->nodeNr;
  xmlXPathFreeObject(rtos);
  return n;
}

namespace {

// ---------------------------------------------------------------- task scheduler

void configure_static_scheduling(xmlNode* static_scheduling, const std::string& name, scheduler* sched) {
  // Set before the list of names is read: an empty list gives a warning, and the scheduler stays
  // on static scheduling with no schedule handed over.
  sched->set_dispatch_policy("static_scheduling");
  ZEMLO_XML_PUTS("Zemlo-xml INFO: Fixing static scheduling policy");
  static_schedule_by_task_names_t schedule;
  if (getStaticSchedule(static_scheduling, schedule) > 0) {
    sched->set_static_schedule(schedule);
    // Recorded only for a list with names, which is why described_static_schedule answers null
    // after an empty one.
    described_schedules[sched] = schedule;
    ZEMLO_XML_INFO("Configured static scheduling [" + joined(schedule) + "] associated to RTOS " + name);
  } else {
    ZEMLO_XML_WARNING("Static scheduling specified no task");
  }
  sched->set_sufficient_global_simulation_time(N_hyperperiods_for_sim_time);
}

// The values of fixed_priorities' assignment, each the name of a registered
// policy of fixed priorities.
const char* const priority_assignments[] = {"user", "rate_monotonic", "deadline_monotonic", "density_monotonic"};

bool is_priority_assignment(const std::string& text) {
  for (const char* assignment : priority_assignments)
    if (text == assignment) return true;
  return false;
}

// The text itself becomes the policy name given to the scheduler, so it is checked against the
// fixed list first. On an unknown text the dispatch policy is left as it was.
bool configure_assignment(const std::string& text, const std::string& name, scheduler* sched) {
  if (!is_priority_assignment(text)) {
    ZEMLO_XML_ERROR("Unknown priority assignment '" + text + "' of RTOS " + name +
                    ": it has to be user, rate_monotonic, deadline_monotonic or density_monotonic.");
    return false;
  }
  sched->set_dispatch_policy(text);
  ZEMLO_XML_INFO("Fixed priorities (" + text + ") for RTOS " + name);
  return true;
}

// node is null when the policy attribute chose fixed_priorities and there is no such child. In
// that case, and whenever no assignment value is read, the assignment is "user".
bool configure_fixed_priorities(xmlNode* node, const std::string& name, scheduler* sched) {
  xmlChar* assignment = node != nullptr ? xmlGetValueGen(node, "assignment") : nullptr;
  return configure_assignment(assignment != nullptr ? text_of(assignment) : "user", name, sched);
}

// The table marks this policy as needing its element, so node is not null here. The scheduler is
// touched only after the slice has passed all the checks; a refusal changes neither its timer nor
// its policy.
bool configure_round_robin(xmlNode* node, const std::string& name, scheduler* sched) {
  xmlNode* slice = getFirstChild(node, "time_slice");
  sc_core::sc_time t;
  if (slice == nullptr || xmlHasProp(slice, as_xml("value")) == nullptr) {
    ZEMLO_XML_ERROR("Round robin of RTOS " + name + " needs a time_slice with a value and a unit.");
    return false;
  }
  if (!read_time_attributes(slice, "the time slice of RTOS " + name, t)) return false;
  // sc_time is unsigned, so ruling out zero is enough to be left with a positive slice.
  if (t == sc_core::SC_ZERO_TIME) {
    ZEMLO_XML_ERROR("The time slice of RTOS " + name + " is 0: a round robin needs a time slice longer than 0.");
    return false;
  }
  sched->set_tick_timer_delay(t);
  sched->set_dispatch_policy("round_robin");
  ZEMLO_XML_INFO("Round robin with a time slice of " + t.to_string() + " for RTOS " + name);
  return true;
}

// The children of scheduler_policy that name a dispatch policy (each the
// name of a registered policy), and how each is read. Priority-driven
// policies are preemptive unless the triggering says otherwise.
struct policy_element_t {
  // Serves both as the name of the child element and as the value the policy attribute has to
  // match.
  const char* element;
  bool priority_driven;
  bool needs_element;  // its settings are in the element: a policy attribute alone cannot name it
  bool (*configure)(xmlNode* node, const std::string& name, scheduler* sched);  // node null: no element
};
// The order here is the order in which messages and the vocabulary name the policies.
// static_scheduling is not priority driven, so it keeps the NON_PREEMPTIVE given at construction
// unless the triggering changes it. The two entries that need their element draw on it for the
// task names and for the time slice.
const policy_element_t policy_elements[] = {
    {"static_scheduling", false, true,
     [](xmlNode* node, const std::string& name, scheduler* sched) {
       // This step has no way to refuse, so the wrapper supplies the true that the table's
       // signature asks for.
       configure_static_scheduling(node, name, sched);
       return true;
     }},
    {"fixed_priorities", true, false, configure_fixed_priorities},
    {"earliest_deadline_first", true, false,
     [](xmlNode*, const std::string&, scheduler* sched) {
       sched->set_dispatch_policy("earliest_deadline_first");
       return true;
     }},
    {"cycle_executive", true, false,
     [](xmlNode*, const std::string&, scheduler* sched) {
       sched->set_dispatch_policy("cycle_executive");
       return true;
     }},
    {"round_robin", true, true, configure_round_robin},
};

// scheduler_policy's policy attribute names the dispatch policy, so that a
// parameter can choose it (a design space comparing policies): one of the
// elements above, set up by that child when there is one (the others are
// left for other choices), a priority assignment of fixed priorities, or
// any other registered policy (a task library may register its own), which
// is preemptive unless the triggering says otherwise.
bool configure_named_policy(xmlNode* policy, const std::string& name, scheduler* sched) {
  xmlChar* value = xmlGetValueGen(policy, "policy");
  if (value == nullptr) return false;  // an unresolved parameter, reported
  const std::string chosen = text_of(value);
  // Assignments are tried first, as a short form: policy="rate_monotonic" sets the same policy as
  // a fixed_priorities element with that assignment. A fixed_priorities child is not read on this
  // path.
  if (is_priority_assignment(chosen)) {
    sched->set_preemptive();
    return configure_assignment(chosen, name, sched);
  }
  // The table has to come before the registry. Its names are registered too, and the registry
  // branch below would select round_robin, for example, without ever reading a time slice.
  for (const policy_element_t& entry : policy_elements) {
    if (chosen != entry.element) continue;
    xmlNode* node = getFirstChild(policy, entry.element);
    // Policies with needs_element false go on with a null node, which their configure functions
    // accept.
    if (node == nullptr && entry.needs_element) {
      ZEMLO_XML_ERROR("Policy " + chosen + " of RTOS " + name + " needs its settings: give a <" + chosen +
                      "> element in the scheduler_policy.");
      return false;
    }
    if (entry.priority_driven) sched->set_preemptive();
    return entry.configure(node, name, sched);
  }
  // Reached by names outside the table only. There is no element to read settings from, so the
  // name is all the scheduler gets.
  if (dispatch_policy_registered(chosen)) {
    sched->set_preemptive();
    sched->set_dispatch_policy(chosen);
    ZEMLO_XML_INFO("Dispatch policy " + chosen + " for RTOS " + name);
    return true;
  }
  ZEMLO_XML_ERROR(value_label("Scheduling policy", chosen.c_str()) + " of RTOS " + name +
                  " is unknown: it has to be " + registered_dispatch_policies_listed() + ".");
  return false;
}

// The dispatch policy is the one child of scheduler_policy that names a
// policy; a description naming none keeps the static-only refusal.
bool configure_dispatch_policy(xmlNode* policy, const std::string& name, scheduler* sched) {
  // The presence of the attribute decides, not its value: one that cannot be resolved fails in
  // configure_named_policy and does not fall back to the children.
  if (xmlHasProp(policy, as_xml("policy")) != nullptr) return configure_named_policy(policy, name, sched);
  const policy_element_t* chosen = nullptr;
  xmlNode* chosen_node = nullptr;
  // Runs through the whole table instead of stopping at the first match, since a second policy
  // could not be noticed otherwise. Children of the same name count as one here, because
  // getFirstChild looks at the first of them.
  for (const policy_element_t& entry : policy_elements) {
    xmlNode* node = getFirstChild(policy, entry.element);
    if (node == nullptr) continue;
    if (chosen != nullptr) {
      ZEMLO_XML_ERROR("RTOS " + name + " names two scheduling policies, " + chosen->element + " and " +
                      entry.element + ": give one.");
      return false;
    }
    chosen = &entry;
    chosen_node = node;
  }
  if (chosen == nullptr) {
    std::string known;
    for (const policy_element_t& entry : policy_elements) {
      // The loop variable is a reference, so its address is that of the table entry and tells the
      // last one. The text comes out as "a, b or c".
      const bool last = &entry == std::end(policy_elements) - 1;
      known += std::string(known.empty() ? "" : last ? " or " : ", ") + entry.element;
    }
    ZEMLO_XML_ERROR_AT(policy, "The scheduler_policy of RTOS " + name + " names no scheduling policy: give one of " +
                                   known + ".");
    return false;
  }
  const description_place_t place(chosen_node);
  if (chosen->priority_driven) sched->set_preemptive();
  return chosen->configure(chosen_node, name, sched);
}

bool configure_triggering(xmlNode* task_scheduler, const std::string& name, scheduler* sched) {
  static const std::map<std::string, scheduler_triggering_policy_t> triggerings = {
      {"preemptive", PREEMPTIVE},
      {"cooperative", COOPERATIVE},
      {"non_preemptive", NON_PREEMPTIVE},
      {"non_preemptive_job", NON_PREEMPTIVE_JOB}};
  xmlNode* node = getFirstChild(task_scheduler, "triggering");
  // The element is optional. Without it the scheduler keeps what it has: preemptive after a
  // priority-driven policy, NON_PREEMPTIVE from construction after static scheduling.
  if (node == nullptr) return true;
  const description_place_t place(node);
  xmlChar* value = xmlGetValueGen(node, "value");
  // A value that could not be read takes the same way as an unknown word, so one report covers
  // both.
  const auto found = value != nullptr ? triggerings.find(text_of(value)) : triggerings.end();
  if (found == triggerings.end()) {
    ZEMLO_XML_ERROR(value_label("Triggering value", text_of(value)) + " of RTOS " + name +
                    " is unknown: it has to be preemptive, cooperative, non_preemptive or non_preemptive_job.");
    return false;
  }
  sched->set_triggering_policy(found->second);
  return true;
}

// Optional like the triggering: without the element the scheduler's own scheduling time stays. An
// element that is present has to carry a readable value, and 0 is not refused here, in contrast to
// the round robin slice.
bool configure_scheduling_time(xmlNode* task_scheduler, const std::string& name, scheduler* sched) {
  xmlNode* node = getFirstChild(task_scheduler, "scheduling_time");
  if (node == nullptr) return true;
  const description_place_t place(node);
  sc_core::sc_time t;
  if (xmlHasProp(node, as_xml("value")) == nullptr) {
    ZEMLO_XML_ERROR("The scheduling time of RTOS " + name + " has no value.");
    return false;
  }
  if (!read_time_attributes(node, "the scheduling time of RTOS " + name, t)) return false;
  sched->set_scheduling_time(t);
  return true;
}

// Task scheduler of one RTOS element; the scheduler, or null when the
// element cannot give one (after an error report that returned).
scheduler* create_task_scheduler(xmlDoc* doc, xmlNode* rtos, const char* rtos_name, std::string& name,
                                 std::vector<scheduler*>& RTOS_vec) {
  xmlNode* task_scheduler = getTaskScheduler(rtos);
  if (task_scheduler == nullptr) {
    ZEMLO_XML_ERROR("RTOS " + name + " has no task scheduler.");
    return nullptr;
  }
  // Runs before construction, so a refused name leaves no scheduler behind. An RTOS without a name
  // skips the check and gets a generated one.
  if (rtos_name != nullptr && !check_element_name("RTOS", rtos_name)) return nullptr;

  // The module name is built in the constructor call itself: a named
  // sc_module_name kept alive would keep the new scheduler open as the
  // parent of whatever is created next.
  auto* sched = new scheduler(rtos_name != nullptr ? rtos_name : sc_core::sc_gen_unique_name("sched", false),
                              sc_core::sc_time(10000000, sc_core::SC_NS), false, NON_PREEMPTIVE, CYCLE_EXECUTIVE);
  record_description_place(sched, rtos);
  if (rtos_name != nullptr) {
    ZEMLO_XML_PRINTF("zemlo-XML INFO: Creating scheduler %s for RTOS instance %s.\n", rtos_name, rtos_name);
  } else {
    // name is the caller's string, so the generated name also appears in later messages, including
    // those about the communication scheduler.
    name = sched->name();
    ZEMLO_XML_PRINTF("zemlo-XML INFO: Creating scheduler for RTOS instance.");
    ZEMLO_XML_PUTS("No name found in XML file for RTOS instance. ZemLO will assign an unique name for the RTOS instance.");
  }

  xmlNode* policy = getSchedulerPolicyNode(doc, task_scheduler);
  if (policy == nullptr) return nullptr;
  // The order matters: the dispatch policy may switch the scheduler to preemptive, and the
  // triggering has to come after it to have the last word. With rate_monotonic and a cooperative
  // triggering, the result is cooperative. The first step that fails keeps the others from
  // running.
  if (!configure_dispatch_policy(policy, name, sched) || !configure_triggering(task_scheduler, name, sched) ||
      !configure_scheduling_time(task_scheduler, name, sched))
    return nullptr;
  // Added after the steps above have accepted it, so a lookup by name in RTOS_vec does not meet a
  // refused scheduler. The communication scheduling comes later and does not take it out again.
  RTOS_vec.push_back(sched);
  return sched;
}

// Returns nothing because no outcome here withdraws the scheduler: a missing comm_scheduler is a
// warning, an unsupported policy an error, and in both cases the task scheduling stays as
// configured.
void configure_comm_scheduler(xmlDoc* doc, xmlNode* rtos, const std::string& name, scheduler* sched) {
  xmlNode* comm_scheduler = getCommScheduler(rtos);
  if (comm_scheduler == nullptr) {
    ZEMLO_XML_WARNING("RTOS " + name + " has no communication scheduler.");
    return;
  }
  ZEMLO_XML_INFO("RTOS " + name + " has communication scheduling.");
  xmlNode* policy = getSchedulerPolicyNode(doc, comm_scheduler);
  if (policy == nullptr) return;
  if (!hasStaticScheduling(policy)) {
    ZEMLO_XML_ERROR("Unsupported communication scheduling for RTOS " + name +
          ". Currently, XML interface of ZemLO supports only static communication scheduling policies.");
    return;
  }
  static_comm_schedule_by_link_names_t schedule;
  if (getStaticSchedule(getFirstChild(policy, "static_scheduling"), schedule) == 0)
    ZEMLO_XML_WARNING("Static communication scheduling specified no comm_synch element");
  // An empty schedule is handed over too, after the warning, unlike the task schedule, which is
  // passed on only when it has names.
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
    const description_place_t place(rtos);
    const char* rtos_name = reinterpret_cast<const char*>(xmlGetValueGen(rtos, "name"));
    // Messages about an RTOS without name use the name the kernel gives it.
    std::string name = rtos_name != nullptr ? rtos_name : "";
    scheduler* sched = create_task_scheduler(doc, rtos, rtos_name, name, RTOS_vec);
    // The reason has been reported by then; the remaining elements are still built, so one run can
    // bring up the problems of several RTOS.
    if (sched == nullptr) continue;
    configure_comm_scheduler(doc, rtos, name, sched);
  }
  xmlXPathFreeObject(rtos_set);
}

vocabulary_t sw_platform_vocabulary() {
  std::vector<vocabulary_t> policies;
  // Taken from the table, so a policy added there is a known element name without a change here.
  for (const policy_element_t& entry : policy_elements) policies.push_back({entry.element, {}, {}});
  // Only policies with attributes or children need a branch in this loop. A new table entry with
  // settings of its own has to get one, or the checker refuses those settings as unknown.
  for (vocabulary_t& policy : policies) {
    if (std::strcmp(policy.element, "static_scheduling") == 0)
      policy = {"static_scheduling", {"value"}, {{"item", {"value"}, {}, vocabulary_t::REPEATS}}};
    else if (std::strcmp(policy.element, "fixed_priorities") == 0)
      policy.attributes = {"assignment"};
    else if (std::strcmp(policy.element, "round_robin") == 0)
      policy.children = {time_vocabulary("time_slice")};
  }
  // One vocabulary serves both kinds of scheduler, so under comm_scheduler it also admits policies
  // that configure_comm_scheduler then refuses as unsupported.
  const vocabulary_t scheduler_policy = {"scheduler_policy", {"policy"}, policies};
  return {"SW_platform",
          {},
          {{"rtos",
            {"name"},
            {{"task_scheduler",
              {},
              {scheduler_policy, {"triggering", {"value"}, {}}, time_vocabulary("scheduling_time")}},
             {"comm_scheduler", {}, {scheduler_policy}}},
            vocabulary_t::REPEATS}},
          vocabulary_t::REPEATS};
}

}  // namespace zemlo
