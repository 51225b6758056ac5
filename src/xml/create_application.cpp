/*
 * Turns the application section of a parsed XML description into task objects and the FIFO
 * channels between them. create_application has read_tasks make the tasks first, because
 * role_fault later looks up both ends of a channel by task name. Each comm_synch element then goes
 * through read_channel_description, which fills and checks a channel_description_t, and only a
 * description that passed reaches build_channel, which allocates the channel and registers it.
 * Failures travel upward as false or FUNCTION_FAILED after the error is reported, so the build
 * also stops when errors do not throw.
 */
#include "create_application.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>

#include "global_elements.h"
#include "synch_comm/fifo_buffer.h"
#include "task_info.h"
#include "user_task_constructs.h"
#include "zemlo_xml_utils.h"

namespace zemlo {

// Program start: the arrays first, then the sets built from them (one unit,
// so in this order).
std::string sup_comm[1] = {"fifo_buffer"};
std::string sup_comm_dt[8] = {"unsigned", "int", "ushort", "short", "float", "double", "char", "voidp"};
// The end pointers repeat the array sizes. A new type needs a larger array here and in the header
// and a larger offset in these lines, or the set will not hold it.
std::set<std::string> supported_communications(sup_comm, sup_comm + 1);
std::set<std::string> supported_communication_data_types(sup_comm_dt, sup_comm_dt + 8);

namespace {

// Result of loading one function: the node had no function child, the
// function was loaded, or an error was reported (when errors do not throw).
enum load_result_t { NO_FUNCTION, FUNCTION_LOADED, FUNCTION_FAILED };

// Reads name, file and path from the first function_tag_name child and has load_described_function
// open the library and find the symbol. Callers need the three results kept apart: after
// NO_FUNCTION a task gets the default body and a channel goes without initialisation, while
// FUNCTION_FAILED must stop the build. function stays null unless the result is FUNCTION_LOADED.
load_result_t load_node_function(xmlNode* currNode, const char* node_type, const char* node_name,
                                 const char* function_tag_name, VOIDFPTR& function) {
  function = nullptr;
  // A std::string must not be built from a null pointer, so null texts become empty ones before
  // they go into the messages.
  const std::string tag = function_tag_name != nullptr ? function_tag_name : "";
  const std::string type = node_type != nullptr ? node_type : "";
  const std::string owner = node_name != nullptr ? node_name : "";
  const std::string of_node = " of " + type + " '" + owner + "'";

  xmlNode* fnode = getFirstChild(currNode, function_tag_name);
  if (fnode == nullptr) {
    ZEMLO_XML_WARNING("No " + tag + " was found for " + type + " '" + owner + "'.");
    return NO_FUNCTION;
  }
  const description_place_t place(fnode);

  xmlChar* fname = xmlGetValueGen(fnode, "name");
  // An empty name is refused like a missing one, before any library is opened. The return counts
  // when errors do not throw: without it the load would go on with no symbol to look for.
  if (fname == nullptr || fname[0] == '\0') {
    ZEMLO_XML_ERROR("No name was given to " + tag + of_node + ".");
    return FUNCTION_FAILED;
  }
  const std::string function_name = text_of(fname);

  xmlChar* file = xmlGetValueGen(fnode, "file");
  if (file == nullptr) {
    ZEMLO_XML_ERROR("The object file which contains '" + function_name + "' " + tag + of_node + " was not provided.");
    return FUNCTION_FAILED;
  }

  xmlChar* path = xmlGetValueGen(fnode, "path");
  // Unlike the file, the path is optional: a missing one is only mentioned, and shared_object_path
  // is called with the null path.
  if (path == nullptr)
    ZEMLO_XML_INFO("No path for object file which contains '" + function_name + "' " + tag + "'" + of_node +
                   " was provided. The file will be searched in the current directory.");
  std::string library_path = shared_object_path(path, file);

  shared_object_fault_t fault = LIBRARY_NOT_OPENED;
  std::string explanation;
  void* symbol = load_described_function(fnode, library_path, function_name, fault, explanation);
  if (symbol == nullptr) {
    // fault is looked at only when symbol is null, and chooses between three messages: library not
    // opened, symbol not found, or a symbol that is there but is no function.
    if (fault == LIBRARY_NOT_OPENED)
      ZEMLO_XML_ERROR("Failure opening the dynamic library '" + library_path + "' which contains '" + function_name +
                      "' " + tag + of_node + "." + explanation);
    else if (fault == SYMBOL_NOT_FOUND)
      ZEMLO_XML_ERROR("Symbol '" + function_name + "' for " + tag + of_node + " could not be loaded from library " +
                      library_path + "." + explanation);
    else
      ZEMLO_XML_ERROR("Symbol '" + function_name + "' for " + tag + of_node + " in library " + library_path +
                      " is not a function: only a function can be run.");
    return FUNCTION_FAILED;
  }
  // The dynamic loader hands out addresses as void*, so the symbol has to be cast to the function
  // type before a task or a channel can take it.
  function = reinterpret_cast<VOIDFPTR>(symbol);
  return FUNCTION_LOADED;
}

}  // namespace

bool supported_communication(const char* CommunicationType) {
  // The null test has to come first: count would build a std::string from the pointer, which is
  // undefined for null.
  return CommunicationType != nullptr && supported_communications.count(CommunicationType) != 0;
}

bool supported_communication_data_type(const char* DataType) {
  return DataType != nullptr && supported_communication_data_types.count(DataType) != 0;
}

xmlXPathObject* getTasks(xmlDoc* doc) {
  // The path is absolute and selects the task elements of every application section in the
  // document. An application without tasks cannot be built, so here, unlike in the two queries
  // below, an empty selection is an error; the null is still returned for read_tasks to stop on.
  xmlXPathObject* result = getNodeSet(doc, "/system/application/task");
  if (result == nullptr) ZEMLO_XML_ERROR("Application creation failed. No Task was read in the XML input.");
  return result;
}

xmlXPathObject* getCommSynchNodes(xmlDoc* doc) { return getNodeSet(doc, "/system/application/comm_synch"); }

xmlXPathObject* getTaskPropertiesFromApplication(xmlDoc* doc) {
  return getNodeSet(doc, "/system/application/task_properties");
}

// Drops the load result, so null means either that there was no such child or that loading failed
// after a reported error. A caller that must tell these apart needs load_node_function, as
// read_tasks does.
VOIDFPTR get_node_function(xmlDoc* /*doc*/, xmlNode* currNode, const char* node_type, xmlChar* node_name,
                           const char* function_tag_name) {
  VOIDFPTR function = nullptr;
  load_node_function(currNode, node_type, text_of(node_name), function_tag_name, function);
  return function;
}

// Without a value attribute it returns false with no message and leaves the task's WCET as it was.
// A value of zero is stored too, but also gives false, so the result says whether a positive time
// was read, not whether the task was changed.
bool readWCET(xmlNode* cur, task_info_t* Task_info_ptr) {
  if (xmlHasProp(cur, as_xml("value")) == nullptr) return false;
  sc_core::sc_time wcet;
  if (!read_time_attributes(cur, std::string("the WCET of task ") + Task_info_ptr->name(), wcet)) return false;
  Task_info_ptr->set_WCET(wcet);
  ZEMLO_XML_INFO("Read WCET: " + wcet.to_string());
  return wcet > sc_core::SC_ZERO_TIME;
}

// Stores the instruction count and returns true only when it is not zero: "500" stores 500 and
// gives true, "0" stores 0 and gives false. A text that is no unsigned decimal up to ULLONG_MAX is
// reported and leaves the task unchanged.
bool readWCEI(xmlNode* cur, task_info_t* Task_info_ptr) {
  const description_place_t place(cur);
  xmlChar* value = xmlGetValueGen(cur, "value");
  if (value == nullptr) return false;
  unsigned long long instructions = 0;
  if (!parse_unsigned_decimal(text_of(value), ULLONG_MAX, instructions)) {
    ZEMLO_XML_ERROR(value_label("WCEI value", text_of(value)) + " of task " + Task_info_ptr->name() + " " +
                    number_fault(text_of(value), "a non-negative integer number (instructions)") + ".");
    return false;
  }
  xmlChar* unit = xmlGetValueGen(cur, "unit");
  if (unit != nullptr) {
    // A unit other than "instr" is only reported and the number is not converted: it is still
    // stored below as a count of instructions.
    if (!equals(unit, "instr"))
      ZEMLO_XML_REPORT(sc_core::SC_INFO, "Unsupported unit " + std::string(text_of(unit)) + ".");
  } else {
    ZEMLO_XML_INFO("No WCEI unit setting for task " + std::string(Task_info_ptr->name()) +
                   ". Instructions will be assumed by default. ");
  }
  Task_info_ptr->set_WCEI(instructions);
  ZEMLO_XML_INFO("WCEI = " + std::string(text_of(value)) + " instructions.");
  return instructions != 0;
}

namespace {

// The timing of a periodic task: its period, relative deadline and user
// priority. An element without value is refused: it sets nothing.
bool read_task_time(xmlNode* cur, const char* what, task_info_t* task, sc_core::sc_time& t) {
  const description_place_t place(cur);
  const std::string description = std::string("the ") + what + " of task " + task->name();
  // Tested before the time is read, so that a missing value gets a message of its own. t is then
  // left untouched, and the caller must use it only after a true result.
  if (xmlHasProp(cur, as_xml("value")) == nullptr) {
    ZEMLO_XML_ERROR("The " + std::string(what) + " of task " + task->name() + " has no value.");
    return false;
  }
  return read_time_attributes(cur, description, t);
}

bool read_priority(xmlNode* cur, task_info_t* task) {
  const description_place_t place(cur);
  xmlChar* value = xmlGetValueGen(cur, "value");
  unsigned long long priority = 0;
  // The limit UINT_MAX makes the narrowing cast below lossless: a larger number is refused here
  // instead of wrapping round to some other priority.
  if (value == nullptr || !parse_unsigned_decimal(text_of(value), UINT_MAX, priority)) {
    ZEMLO_XML_ERROR(value_label("Priority value", text_of(value)) + " of task " + task->name() + " " +
                    number_fault(text_of(value), "a positive integer number (1 is the highest priority)") + ".");
    return false;
  }
  task->set_priority(static_cast<unsigned int>(priority));  // 0 is refused by the task itself
  ZEMLO_XML_INFO("Read priority: " + std::string(text_of(value)));
  return true;
}

// The elements that gave each setting of one task so far, by element name.
typedef std::map<std::string, xmlNode*> given_settings_t;

// A setting's value as the description gives it, for messages and for
// comparing two of them: a time as the kernel reads it, anything else as
// its value and unit.
std::string setting_value(xmlNode* node, const std::string& what) {
  if (!equals(node->name, "WCEI") && !equals(node->name, "priority")) {
    sc_core::sc_time t;
    return read_time_attributes(node, what, t) ? t.to_string() : "";
  }
  xmlChar* value = xmlGetValueGen(node, "value");
  xmlChar* unit = xmlHasProp(node, as_xml("unit")) != nullptr ? xmlGetValueGen(node, "unit") : nullptr;
  return std::string(text_of(value)) + (unit != nullptr ? std::string(" ") + text_of(unit) : "");
}

// The child of props giving that setting, when no earlier element gave it
// another value; a second value would be lost without a word (the later
// overrides), so it is refused, naming both places.
xmlNode* setting(xmlNode* props, const char* element, task_info_t* task, given_settings_t& given) {
  xmlNode* node = getFirstChild(props, element);
  if (node == nullptr) return nullptr;
  // emplace inserts only when the key is new and otherwise returns the entry already there. The
  // map therefore keeps the first element that gave the setting, and each later one is compared
  // with that first one, not with the one just before it.
  const auto earlier = given.emplace(element, node);
  if (earlier.second) return node;
  const std::string what = std::string("the ") + element + " of task " + task->name();
  const std::string first = setting_value(earlier.first->second, what);
  const std::string second = setting_value(node, what);
  // Repeating the same value is allowed, so a task's own properties and those given apart may
  // overlap as long as they agree.
  if (first != second)
    ZEMLO_XML_ERROR_AT(node, "The " + std::string(element) + " of task " + task->name() +
                                 " is given twice with different values: " + first + at_place_of(earlier.first->second) +
                                 " and " + second + at_place_of(node) +
                                 ". Only one can hold: give it once.");
  return node;
}

// The properties of one task_properties element, in the order the task
// wants them: a deadline given with a period follows it. WCEI is read only
// from the task's own elements.
bool read_properties(xmlNode* props, task_info_t* task, bool with_wcei, given_settings_t& given) {
  bool found = false;
  if (xmlNode* wcet = setting(props, "WCET", task, given)) {
    readWCET(wcet, task);
    found = true;
  }
  // When with_wcei is false the element is not even looked up, so it neither enters given nor can
  // clash with the task's own WCEI.
  if (with_wcei) {
    if (xmlNode* wcei = setting(props, "WCEI", task, given)) {
      readWCEI(wcei, task);
      found = true;
    }
  }
  // t is shared by period and deadline. Each is passed to the task only when its own read
  // succeeded, so a deadline that fails to read cannot take over the period left in t.
  sc_core::sc_time t;
  if (xmlNode* period = setting(props, "period", task, given)) {
    if (read_task_time(period, "period", task, t)) task->set_Period(t);
    found = true;
  }
  if (xmlNode* deadline = setting(props, "deadline", task, given)) {
    if (read_task_time(deadline, "deadline", task, t)) task->set_Deadline(t);
    found = true;
  }
  if (xmlNode* priority = setting(props, "priority", task, given)) {
    read_priority(priority, task);
    found = true;
  }
  return found;
}

}  // namespace

// Collects the settings of one task from two places, with one given map for both passes, so that a
// contradiction is noticed between the task's own elements and those given apart as well as within
// either group. The map is local: settings of different tasks are never compared.
void getTaskProperties(xmlNode* currNode, task_info_t* Task_info_ptr, xmlXPathObject* apart) {
  bool found = false;
  given_settings_t given;

  // Properties hanging from the task element.
  for (xmlNode* child = currNode != nullptr ? currNode->children : nullptr; child != nullptr; child = child->next) {
    // The child list also holds the text nodes for white space between elements, and the other
    // elements of the task, such as its function.
    if (child->type != XML_ELEMENT_NODE || !equals(child->name, "task_properties")) continue;
    const description_place_t place(child);
    // The |= operator has no short circuit, so read_properties runs for each element. Writing
    // found || read_properties(...) would skip the elements after the first hit.
    found |= read_properties(child, Task_info_ptr, true, given);
  }

  // Properties given apart, in the application section: they come later, and
  // may only repeat what the task's own say; their WCEI is not read.
  if (apart != nullptr) {
    // nodesetval is used without a null test here and in the other loops: they rely on getNodeSet
    // returning null when nothing is selected.
    for (int i = 0; i < apart->nodesetval->nodeNr; ++i) {
      xmlNode* props = apart->nodesetval->nodeTab[i];
      const description_place_t place(props);
      xmlChar* task_name = xmlGetValueGen(props, "task_name");
      if (task_name == nullptr) {
        ZEMLO_XML_ERROR(std::string("Task Property hanging from application section does not refer to any task.") +
                        "\tPlease, ensure that the Task Property section has a task_name tag.\n");
        // One element without task_name does not stop the pass; the elements after it can still
        // name this task.
        continue;
      }
      // The whole list is scanned for each task and only matching elements are used. A name that
      // matches no task is passed over here and caught later by properties_name_tasks.
      if (std::strcmp(text_of(task_name), Task_info_ptr->name()) != 0) continue;
      ZEMLO_XML_WARNING("Read properties of task " + std::string(Task_info_ptr->name()));
      found |= read_properties(props, Task_info_ptr, false, given);
    }
  }

  if (!found) ZEMLO_XML_WARNING("No properties found for task " + std::string(Task_info_ptr->name()));
}

namespace {
const char* name_of_current_task() {
  // The map by process handle is tried first, and find_task_of_current_process only when the
  // handle is not in it. When neither knows the process the result is an empty text, never null,
  // because it goes to a %s in the message below.
  const auto found = task_info_by_phandle.find(sc_core::sc_get_current_process_handle());
  task_info_t* task = found != task_info_by_phandle.end() ? found->second : find_task_of_current_process();
  return task != nullptr ? task->name() : "";
}
}  // namespace

void default_collaborative_functionality() {
  // The loop has no exit, so a task with this body never ends by itself. SystemC processes are not
  // preempted, so other processes can run only when one of the calls in the loop gives up control.
  for (;;) {
    ZEMLO_XML_PRINTF("zemlo-XML INFO: Task %s : Default collaborative functionality at %s.\n",
                     name_of_current_task(), sc_core::sc_time_stamp().to_string().c_str());
    consume_WCET();
    yield();
  }
}

namespace {

// ---------------------------------------------------------------- tasks

// Properties given apart for a task that is not declared would be lost
// without a word; false after the error.
bool properties_name_tasks(xmlDoc* doc, const std::vector<task_info_t*>& task_vec) {
  xmlXPathObject* apart = getTaskPropertiesFromApplication(doc);
  if (apart == nullptr) return true;
  std::vector<const char*> names;
  for (task_info_t* task : task_vec) names.push_back(task->name());
  for (int i = 0; i < apart->nodesetval->nodeNr; ++i) {
    xmlNode* props = apart->nodesetval->nodeTab[i];
    const description_place_t place(props);
    xmlChar* task_name = xmlGetValueGen(props, "task_name");
    // A missing task_name is skipped because getTaskProperties has already reported it. There was
    // at least one task to do so, as getTasks refuses a document without any.
    if (task_name == nullptr || find_by_name(task_vec, text_of(task_name)) != nullptr) continue;
    // nearest_name may find nothing close enough and return null; the message then ends without a
    // suggestion.
    const char* nearest = nearest_name(text_of(task_name), names);
    ZEMLO_XML_ERROR("Task properties name task " + std::string(text_of(task_name)) +
                    ", which is not declared in the application section: its properties would be lost." +
                    (nearest != nullptr ? std::string(" Did you mean ") + nearest + "?" : ""));
    return false;
  }
  return true;
}

// The tasks of the application section, appended to task_vec in document
// order; false after an error.
bool read_tasks(xmlDoc* doc, std::vector<task_info_t*>& task_vec) {
  xmlXPathObject* task_nodes = getTasks(doc);
  if (task_nodes == nullptr) return false;
  // Queried once before the loop and handed to getTaskProperties for each task, instead of
  // searching the document again for every one.
  xmlXPathObject* apart = getTaskPropertiesFromApplication(doc);
  for (int i = 0; i < task_nodes->nodesetval->nodeNr; ++i) {
    xmlNode* node = task_nodes->nodesetval->nodeTab[i];
    const description_place_t place(node);
    xmlChar* name = xmlGetValueGen(node, "name");
    if (name == nullptr || name[0] == '\0') {
      ZEMLO_XML_ERROR(std::string("While parsing the System Description file and creating Task instance.") +
                      "No name found for a task. This is currently an error in ZemLO, which obligues each task to "
                      "have an identifier.");
      return false;
    }
    if (!check_element_name("Task", text_of(name))) return false;
    ZEMLO_XML_PRINTF("zemlo-XML INFO: Creating Task instance %s.\n", text_of(name));

    VOIDFPTR function = nullptr;
    // Loaded before the task is constructed, so a failed load leaves no half-made task behind.
    // NO_FUNCTION goes on with a null function, which the next test replaces by the default body.
    if (load_node_function(node, "Task", text_of(name), "function", function) == FUNCTION_FAILED) return false;
    if (function == nullptr) {
      ZEMLO_XML_INFO("No task function was provided for task " + std::string(text_of(name)) +
                     ". Default collaborative functionality is assigned.");
      function = default_collaborative_functionality;
    }
    task_info_t* task = new task_info_t(text_of(name), function, SYSTEM_TASK);
    record_description_place(task, node);
    getTaskProperties(node, task, apart);
    task_vec.push_back(task);
  }
  // This frees the query result but not the nodes it points to, which belong to the document. It
  // has to wait until the last task has read its properties.
  if (apart != nullptr) xmlXPathFreeObject(apart);
  return properties_name_tasks(doc, task_vec);
}

// ---------------------------------------------------------------- channels

// What a comm_synch element describes, checked and ready to build.
struct channel_description_t {
  xmlNode* node = nullptr;
  std::string name;  // generated when the element has none
  bool generated_name = false;
  std::string src, dest;
  bool io = false;
  VOIDFPTR init = nullptr;
  std::string comm_type, data_type;
  const char* token_size_text = nullptr;  // null when not given
  unsigned int token_size = 0;
};

// The role checks of a channel's ends, in this order; "" when they pass.
std::string role_fault(const channel_description_t& c, bool create_env_flag) {
  const bool src_sys = task_info_by_name.count(c.src) != 0;
  const bool dest_sys = task_info_by_name.count(c.dest) != 0;
  const bool src_env = create_env_flag && env_tasks_by_name.count(c.src) != 0;
  const bool dest_env = create_env_flag && env_tasks_by_name.count(c.dest) != 0;
  const std::string& name = c.name;
  if (!src_sys && !src_env)
    return "Source Task " + c.src + " of communication&synchronization " + name +
           " was declared neither as a System Task, nor as an Environment Task.";
  if (!dest_sys && !dest_env)
    return "Destination Task '" + c.dest + "' of communication&synchronization '" + name +
           "' was declared neither as a System Task, nor as an Environment Task.";
  // From here on each end is known to be a system or an environment task, since the two checks
  // above have removed names found in neither set.
  if (c.io && src_sys && dest_sys)
    return "Both, Source Task '" + c.src + "', and Destination Task " + c.dest +
           " of I/O communication&synchronization '" + name + "' are System Tasks.\n" +
           " Either declare the communication&synchronization channel as a System channel, or either the source or "
           "the destination tasks as an Environment Tasks.";
  if (c.io && src_env && dest_env)
    return "Both, Source Task " + c.src + ", and Destination Task " + c.dest +
           " of I/O communication&synchronization '" + name + "' are Environment System Tasks.\n" +
           " Either declare the communication&synchronization channel as an Environment channel, or either the "
           "source or the destination tasks as a System Tasks.";
  // Must stay ahead of the two single-end checks below: either of them would also match this case,
  // but would name only one of the two wrong ends.
  if (!c.io && src_env && dest_env)
    return "Both, Source Task '" + c.src + "', and Destination Task '" + c.dest +
           "' of System (internal) communication&synchronization '" + name + "' are Environment Tasks.\n" +
           " Either declare the communication&synchronization channel as an Environment channel, or both source "
           "and the destination task as System Tasks.";
  if (!c.io && src_env)
    return "Source Task '" + c.src + " of System (internal) communication&synchronization '" + name +
           "' is an Environment Tasks.\n" +
           " Either declare the communication&synchronization channel as an I/O channel, or the source task as a "
           "System Task.";
  if (!c.io && dest_env)
    return "Destination Task '" + c.dest + " of System (internal) communication&synchronization '" + name +
           "' is an Environment Task.\n" +
           " Either declare the communication&synchronization channel as an I/O channel, or the destination task "
           "as a System Task.";
  return "";
}

// A required attribute of a comm_synch element; null after an error.
xmlChar* required_attribute(xmlNode* node, const char* attribute, const char* meaning, const std::string& name) {
  xmlChar* value = xmlGetValueGen(node, attribute);
  if (value == nullptr)
    ZEMLO_XML_ERROR(std::string("No ") + meaning + " (attribute " + attribute +
                    ") was given to the communication&synchronization '" + name + "'.");
  return value;
}

// The channel's name: checked, or generated later when absent (messages
// before show it empty). False after an error.
bool read_channel_name(xmlNode* node, channel_description_t& c) {
  xmlChar* name_attr = xmlGetValueGen(node, "name");
  c.name = text_of(name_attr);
  // Only an absent attribute leads to a generated name. One that is present goes through
  // check_element_name, whatever its text.
  c.generated_name = name_attr == nullptr;
  if (c.generated_name)
    ZEMLO_XML_WARNING(std::string("While parsing the System Description file and creating a PIM/Application "
                                  "communication instance.") +
                      "No name found for the system-level connection.");
  else if (!check_element_name("Channel", c.name))
    return false;
  return true;
}

// The tasks at the channel's ends, and whether it is an input/output
// channel. False after an error.
bool read_channel_ends(xmlNode* node, channel_description_t& c) {
  xmlChar* src = required_attribute(node, "src", "source task", c.name);
  if (src == nullptr) return false;
  xmlChar* dest = required_attribute(node, "dest", "destination task", c.name);
  if (dest == nullptr) return false;
  c.src = text_of(src);
  c.dest = text_of(dest);

  xmlChar* io_attr = xmlGetValueGen(node, "io");
  if (io_attr != nullptr) {
    c.io = equals(io_attr, "true") || equals(io_attr, "yes");
    // Reached with c.io false either for a spelled-out "false" or "no", or for an unknown word.
    // Only the unknown word is an error, so a misspelt "true" cannot quietly make an internal
    // channel.
    if (!c.io && !equals(io_attr, "false") && !equals(io_attr, "no")) {
      ZEMLO_XML_ERROR("io specification of the communication&synchronization " + c.name +
                      " has to be either \"true\" (or \"yes\"), or either \"false\" (or \"no\") (default unless "
                      "specified).");
      return false;
    }
  }
  return true;
}

// The kind of channel, its token type and the size of a token, each one the
// front end supports. False after an error.
bool read_channel_types(xmlNode* node, channel_description_t& c) {
  xmlChar* comm_type = required_attribute(node, "comm_type", "communication type", c.name);
  if (comm_type == nullptr) return false;
  c.comm_type = text_of(comm_type);
  // Checked before anything is built, because build_channel chooses the registry by data type and
  // does no checks of its own.
  if (!supported_communication(c.comm_type.c_str())) {
    ZEMLO_XML_ERROR("Communication of type " + c.comm_type + " stated for the the communication&synchronization " +
                    c.name + " is not currently supported by the ZemLO XML interface.");
    return false;
  }

  xmlChar* data_type = required_attribute(node, "comm_data_type", "token data type", c.name);
  if (data_type == nullptr) return false;
  c.data_type = text_of(data_type);
  if (!supported_communication_data_type(c.data_type.c_str())) {
    ZEMLO_XML_ERROR("Data type " + c.data_type + " stated for the the communication&synchronization " + c.name +
                    " is not currently supported by the ZemLO XML interface.");
    return false;
  }
  c.token_size_text = reinterpret_cast<const char*>(xmlGetValueGen(node, "token_size"));
  unsigned long long token_size = 0;
  // Zero is refused apart from the parse, since it is a valid unsigned number but no size. So "32"
  // gives 32, "0" and "-8" are errors, and an absent attribute skips the test and leaves
  // token_size at 0.
  if (c.token_size_text != nullptr &&
      (!parse_unsigned_decimal(c.token_size_text, UINT_MAX, token_size) || token_size == 0)) {
    ZEMLO_XML_ERROR("Token size " + std::string(c.token_size_text) + " stated for the communication&synchronization " +
                    c.name + " has to be a positive integer number bigger than 0 (bits).");
    return false;
  }
  c.token_size = static_cast<unsigned int>(token_size);
  return true;
}

// Reads and checks one comm_synch element; false after an error.
bool read_channel_description(xmlNode* node, bool create_env_flag, channel_description_t& c) {
  const description_place_t place(node);
  c.node = node;
  if (!read_channel_name(node, c) || !read_channel_ends(node, c)) return false;
  if (load_node_function(node, "Comm&&Synch", c.name.c_str(), "init_function", c.init) == FUNCTION_FAILED)
    return false;
  const std::string fault = role_fault(c, create_env_flag);
  if (!fault.empty()) {
    ZEMLO_XML_ERROR(fault);
    return false;
  }
  if (!read_channel_types(node, c)) return false;
  // Comes last because the generated name is based on comm_type, which is known and checked only
  // now. sc_gen_unique_name with false numbers even the first use, giving names such as
  // fifo_buffer_0.
  if (c.generated_name) c.name = sc_core::sc_gen_unique_name(c.comm_type.c_str(), false);
  return true;
}

// Meant for the log only. It is called after the description is complete, so a generated name
// shows here, unlike in the earlier messages. The token size is printed as the text that was
// given.
std::string channel_summary(const channel_description_t& c) {
  std::string msg = "Creating Communication instance:";
  msg += " src= " + c.src + ", dest= " + c.dest + ", comm_type= " + c.comm_type;
  msg += ", comm_data_type= " + c.data_type;
  if (c.token_size_text != nullptr) msg += ", token_size= " + std::string(c.token_size_text);
  msg += ",";
  if (c.generated_name) msg += " (auto-gen. name)";
  msg += " name= " + c.name + ", io= " + (c.io ? "true" : "false");
  msg += c.init != nullptr ? ", with init function." : ".,";
  return msg;
}

// The channel of a description, depth 16, in the registry of its token type.
void build_channel(const channel_description_t& c, const channel_registries_t& registries) {
  ZEMLO_XML_INFO(channel_summary(c));
  // The lambda is generic because each token type has a registry of its own C++ type.
  // with_registry_of_type turns the text in data_type into a call with the matching one, and the
  // body is compiled separately for each registry type.
  registries.with_registry_of_type(c.data_type, [&](auto& registry) {
    // registry is a reference, which has no member types, so the reference is removed first. If
    // the registry maps names to T*, channel_ptr_t is T* and the new expression below builds a T.
    typedef typename std::remove_reference_t<decltype(registry)>::mapped_type channel_ptr_t;
    auto* channel = new std::remove_pointer_t<channel_ptr_t>(c.name.c_str(), 16, c.src.c_str(), c.dest.c_str());
    // Without the attribute set_message_size is not called at all, so the channel keeps the size
    // it was constructed with.
    if (c.token_size_text != nullptr) channel->set_message_size(c.token_size);
    channel->set_role(c.io ? IO_COMMSYNCH : SYSTEM_COMMSYNCH);
    // An input/output channel ignores its initialisation function.
    if (c.init != nullptr && !c.io) channel->set_init(c.init);
    record_description_place(channel, c.node);
    registry[c.name] = channel;
  });
}

}  // namespace

// The count returned covers I/O channels only: with three channels of which one has io="true" the
// result is 1. It is 0 both after a failed task read and when there are no channels, so 0 alone
// does not tell an error from an application without I/O.
unsigned create_application(xmlDoc* doc, std::vector<task_info_t*>& task_vec, const channel_registries_t& channels,
                            bool create_env_flag_par) {
  // Every error stops the build (when errors do not throw, the builder
  // returns what it has made so far).
  if (!read_tasks(doc, task_vec)) return 0;

  xmlXPathObject* comm_nodes = getCommSynchNodes(doc);
  if (comm_nodes == nullptr) {
    ZEMLO_XML_WARNING("No Comm_Synch elements read from XML input.");
    return 0;
  }
  const int n_comm = comm_nodes->nodesetval->nodeNr;
  ZEMLO_XML_INFO("Number of System-Level (PIM/Application) communication and synchronization "
                                 "elements: " + std::to_string(n_comm));

  unsigned io_channels = 0;
  for (int i = 0; i < n_comm; ++i) {
    // Declared inside the loop so that each element starts from the defaults; otherwise an io or
    // init value could carry over from the channel before.
    channel_description_t channel;
    // Leaves the loop, not the function: channels built before the bad one stay registered and are
    // still counted in the result.
    if (!read_channel_description(comm_nodes->nodesetval->nodeTab[i], create_env_flag_par, channel)) break;
    build_channel(channel, channels);
    if (channel.io) ++io_channels;
  }
  return io_channels;
}

// The attributes are the ones load_node_function and get_env_task_function ask for, so a new one
// has to be added both there and here.
vocabulary_t function_vocabulary(const char* element) { return {element, {"name", "file", "path"}, {}}; }

// Lists the element and attribute names that the readers above look up, nested as in the document;
// keep the two in step. REPEATS marks the elements read in loops, while function, init_function
// and the single settings, read with getFirstChild, do not carry it.
vocabulary_t application_vocabulary() {
  // The application-level task_properties give no WCEI (it is not read there).
  const std::vector<vocabulary_t> apart = {time_vocabulary("WCET"), time_vocabulary("period"),
                                           time_vocabulary("deadline"), {"priority", {"value"}, {}}};
  // Copied before WCEI is added, so that only a task's own task_properties list it and apart stays
  // without it.
  std::vector<vocabulary_t> own = apart;
  own.push_back({"WCEI", {"value", "unit"}, {}});
  return {"application",
          {},
          {{"task", {"name"}, {function_vocabulary("function"), {"task_properties", {}, own, vocabulary_t::REPEATS}},
            vocabulary_t::REPEATS},
           {"comm_synch",
            {"name", "src", "dest", "io", "comm_type", "comm_data_type", "token_size"},
            {function_vocabulary("init_function")},
            vocabulary_t::REPEATS},
           {"task_properties", {"task_name"}, apart, vocabulary_t::REPEATS}},
          vocabulary_t::REPEATS};
}

}  // namespace zemlo
