// Software platform of the XML front end: one statically scheduled scheduler
// per RTOS element of the system description.
#ifndef ZEMLO_XML_CREATE_SW_PLATFORM_H
#define ZEMLO_XML_CREATE_SW_PLATFORM_H

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <string>
#include <vector>

#include "description_vocabulary.h"
#include "zemlo_xml_utils.h"

namespace zemlo {

class scheduler;

// Number of hyperperiods every configured scheduler asks for as its
// sufficient simulation time: large enough to mean "until the configured
// simulation time or the end of events" (the scheduler holds the product at
// the longest time the kernel represents).
constexpr unsigned int hyperperiods_until_the_end = 1000000000u;
extern unsigned int N_hyperperiods_for_sim_time;  // hyperperiods_until_the_end

// Creates and configures one scheduler per /system/platform/SW_platform/rtos
// element, appended in document order to RTOS_vec.
void create_SW_platform(xmlDoc* doc, std::vector<scheduler*>& RTOS_vec);

// Appends the names of the vector value "value" of cur (a vector parameter,
// or the "item" children) to static_schedule; returns how many.
// The static task schedule the description gave a scheduler built here, or
// null when it gave none.
const static_schedule_by_task_names_t* described_static_schedule(const scheduler* sched);

unsigned getStaticSchedule(xmlNode* cur, std::vector<std::string>& static_schedule);

// First child of each name of an RTOS or scheduler element.
bool hasTaskScheduler(xmlNode* rtos);
xmlNode* getTaskScheduler(xmlNode* rtos);
bool hasCommScheduler(xmlNode* rtos);
xmlNode* getCommScheduler(xmlNode* rtos);
bool hasStaticScheduling(xmlNode* policy);
// Both report an error when the child is missing.
xmlNode* getStaticSchedulingNode(xmlNode* policy);
xmlNode* getSchedulerPolicyNode(xmlDoc* doc, xmlNode* cur);

// The RTOS elements (an error when there is none), and how many there are.
xmlXPathObject* getRTOS(xmlDoc* doc);
int getNumberOfRTOS(xmlDoc* doc);

// The names of the SW_platform section.
vocabulary_t sw_platform_vocabulary();

}  // namespace zemlo

#endif
