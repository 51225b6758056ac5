// Application builder of zemlo-xml: one system task per task element of the
// application section, running a function loaded from a shared object (or
// the default collaborative body), with its WCET or WCEI, and one typed FIFO
// channel per comm_synch element, checked against the system and environment
// task sets.
#ifndef ZEMLO_XML_CREATE_APPLICATION_H
#define ZEMLO_XML_CREATE_APPLICATION_H

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <set>
#include <string>
#include <vector>

#include "description_vocabulary.h"
#include "zemlo_types.h"

namespace zemlo {

class channel_registries_t;  // zemlo_xml_utils.h

// The kinds of channel and the token types the XML interface supports, built
// at program start and never changed: sup_comm holds "fifo_buffer";
// sup_comm_dt holds "unsigned", "int", "ushort", "short", "float", "double",
// "char" and "voidp", in this order.
extern std::string sup_comm[1];
extern std::string sup_comm_dt[8];
extern std::set<std::string> supported_communications;
extern std::set<std::string> supported_communication_data_types;

// Membership tests on the two sets (false for a null text).
bool supported_communication(const char* CommunicationType);
bool supported_communication_data_type(const char* DataType);

// Builds the tasks of /system/application/task into task_vec (document
// order) and the channels of /system/application/comm_synch into the
// registry of their token type. Environment tasks (env_tasks_by_name) are
// looked up only when create_env_flag_par is true. Returns the number of
// input/output channels built.
unsigned create_application(xmlDoc* doc, std::vector<task_info_t*>& task_vec, const channel_registries_t& channels,
                            bool create_env_flag_par);

// Loads the function described by the first child of currNode named
// function_tag_name ("name", "file" and optional "path" prefix) with dlopen
// (lazy binding) and dlsym; the handle is never closed. Null when currNode
// has no such child. node_type and node_name only serve the messages.
VOIDFPTR get_node_function(xmlDoc* doc, xmlNode* currNode, const char* node_type, xmlChar* node_name,
                           const char* function_tag_name);

// Timing properties of one task: the WCET and WCEI of its own task_properties
// children, then the WCET of every application-level task_properties element
// of apart (getTaskPropertiesFromApplication, read once for all the tasks;
// null when there is none) naming it (a later value overrides an earlier
// one).
void getTaskProperties(xmlNode* currNode, task_info_t* Task_info_ptr, xmlXPathObject* apart);
// Read the "value" (and "unit") of a WCET or WCEI element into the task;
// true when a non-zero value was read.
bool readWCET(xmlNode* cur, task_info_t* Task_info_ptr);
bool readWCEI(xmlNode* cur, task_info_t* Task_info_ptr);

// Body of a task without function: forever consume the WCET and yield.
void default_collaborative_functionality();

// Node set queries of the application section. getTasks reports an error
// when there is no task; the others return null (or 0) when nothing is
// selected.
xmlXPathObject* getTasks(xmlDoc* doc);
xmlXPathObject* getCommSynchNodes(xmlDoc* doc);
xmlXPathObject* getTaskPropertiesFromApplication(xmlDoc* doc);

// The names of the application section.
vocabulary_t application_vocabulary();
// The function element of a task (and of an environment task).
vocabulary_t function_vocabulary(const char* element);

}  // namespace zemlo

#endif
