/*
 * Builds the application from the description: first a task object for each task element, then a
 * FIFO channel for each comm_synch element, entered in the map of its token type. Tasks come first
 * because the ends of a channel are looked up by name among the known tasks. Task bodies and
 * channel initialisers are loaded from shared objects in the same way, and a task that names no
 * function gets a default body that consumes its WCET in a loop. A fault in a task's name or
 * function, or in a channel, ends the build and leaves what was made so far in the caller's
 * containers.
 */
#include "create_application.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "global_elements.h"
#include "report.h"
#include "synch_comm/fifo_buffer.h"
#include "task_info.h"
#include "user_task_constructs.h"
#include "zemlo_xml_utils.h"

#define XML_REPORT(severity, text) ZEMLO_REPORT(severity, "ZemLO-XML", text)
// When an error report does not throw, control goes on after the macro, so each use is followed by
// a return or a continue.
#define XML_ERROR(text) XML_REPORT(sc_core::SC_ERROR, text)

namespace zemlo {

// Program start: the arrays first, then the sets built from them (one unit,
// so in this order).
std::string sup_comm[1] = {"fifo_buffer"};
// Each name here needs its own branch at the end of create_application, except "voidp", which the
// last else takes: a name added only here would silently become a channel of that last type. The
// size 8 is repeated where the set is built and has to follow the array.
std::string sup_comm_dt[8] = {"unsigned", "int", "ushort", "short", "float", "double", "char", "voidp"};
std::set<std::string> supported_communications(sup_comm, sup_comm + 1);
std::set<std::string> supported_communication_data_types(sup_comm_dt, sup_comm_dt + 8);

namespace {

const char* text_of(const xmlChar* s) { return s != nullptr ? reinterpret_cast<const char*>(s) : ""; }

bool equals(const xmlChar* s, const char* text) { return s != nullptr && std::strcmp(text_of(s), text) == 0; }

// Result of loading one function: the node had no function child, the
// function was loaded, or an error was reported (when errors do not throw).
enum load_result_t { NO_FUNCTION, FUNCTION_LOADED, FUNCTION_FAILED };

// Keeps "no function child" apart from "function child that could not be loaded", since callers
// accept the first and stop at the second. function is null on return unless the result is
// FUNCTION_LOADED.
load_result_t load_node_function(xmlNode* currNode, const char* node_type, const char* node_name,
                                 const char* function_tag_name, VOIDFPTR& function) {
  function = nullptr;
  const std::string tag = function_tag_name != nullptr ? function_tag_name : "";
  const std::string type = node_type != nullptr ? node_type : "";
  const std::string owner = node_name != nullptr ? node_name : "";
  const std::string of_node = " of " + type + " '" + owner + "'";

  xmlNode* fnode = getFirstChild(currNode, function_tag_name);
  if (fnode == nullptr) {
    if (global_zemlo_xml_verbosity)
      XML_REPORT(sc_core::SC_WARNING, "No " + tag + " was found for " + type + " '" + owner + "'.");
    return NO_FUNCTION;
  }

  xmlChar* fname = xmlGetValueGen(fnode, "name");
  // An empty name is treated like an absent one, so no symbol lookup is tried with an empty text.
  if (fname == nullptr || fname[0] == '\0') {
    XML_ERROR("No name was given to " + tag + of_node + ".");
    return FUNCTION_FAILED;
  }
  const std::string function_name = text_of(fname);

  xmlChar* file = xmlGetValueGen(fnode, "file");
  if (file == nullptr) {
    XML_ERROR("The object file which contains '" + function_name + "' " + tag + of_node + " was not provided.");
    return FUNCTION_FAILED;
  }

  std::string library_path;
  xmlChar* path = xmlGetValueGen(fnode, "path");
  if (path != nullptr) {
    // The path has to bring its own separator: "libs/" with "a.so" gives "libs/a.so", while "libs"
    // with "a.so" gives "libsa.so".
    library_path = std::string(text_of(path)) + text_of(file);  // nothing inserted between them
  } else {
    if (global_zemlo_xml_verbosity)
      XML_REPORT(sc_core::SC_INFO, "No path for object file which contains '" + function_name + "' " + tag + "'" +
                                       of_node +
                                       " was provided. The file will be searched in the current directory.");
    library_path = text_of(file);
  }

  // Tells the two failures apart, so that the message names either the library that did not open
  // or the symbol that was not found in it.
  bool library_opened = false;
  void* symbol = load_shared_object_function(library_path, function_name, library_opened);
  if (!library_opened) {
    XML_ERROR("Failure opening the dynamic library '" + library_path + "' which contains '" + function_name + "' " +
              tag + of_node + ".");
    return FUNCTION_FAILED;
  }
  if (symbol == nullptr) {
    XML_ERROR("Symbol '" + function_name + "' for " + tag + of_node + " could not be loaded from library " +
              library_path + ".");
    return FUNCTION_FAILED;
  }
  // Turning an object pointer into a function pointer is only conditionally supported by C++, but
  // POSIX systems rely on it for symbols obtained from a shared object.
  function = reinterpret_cast<VOIDFPTR>(symbol);
  return FUNCTION_LOADED;
}

// A text made of decimal digits only, at most max; false for anything else
// (empty text, signs, blanks, other characters, overflow).
bool parse_decimal(const char* text, unsigned long long max, unsigned long long& value) {
  // value is written only on success, so a caller's initial value survives a refused text.
  if (text == nullptr || *text == '\0') return false;
  // The digits are checked before the conversion because strtoull accepts leading blanks and signs
  // by itself: "-1" would be read as the largest unsigned value instead of being refused.
  for (const char* c = text; *c != '\0'; ++c)
    if (*c < '0' || *c > '9') return false;
  // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would make
  // a good number look too large. The returned value alone cannot tell, since ULLONG_MAX is also a
  // valid number.
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno == ERANGE || end == nullptr || *end != '\0' || v > max) return false;
  value = v;
  return true;
}

// One channel of the token type T: depth 16, the token size when given, the
// role, the initialisation function of a system channel; entered in the
// registry of its type under its name.
template <class T>
void build_fifo(std::map<std::string, fifo_buffer<T>*>& registry, const std::string& name, const char* src,
                const char* dest, bool sized, unsigned int token_size, comm_synch_role_t role, VOIDFPTR init) {
  auto* channel = new fifo_buffer<T>(name.c_str(), 16, src, dest);
  // Without a token_size attribute the setter is not called at all, rather than called with 0, and
  // the channel keeps the size it was constructed with.
  if (sized) channel->set_message_size(token_size);
  channel->set_role(role);
  if (init != nullptr && role == SYSTEM_COMMSYNCH) channel->set_init(init);
  // The key is the name that was passed in, and a later channel of the same name and token type
  // takes over the entry.
  registry[name] = channel;
}

}  // namespace

bool supported_communication(const char* CommunicationType) {
  // The null test comes first because count would build a std::string from the pointer, which is
  // undefined for null.
  return CommunicationType != nullptr && supported_communications.count(CommunicationType) != 0;
}

bool supported_communication_data_type(const char* DataType) {
  return DataType != nullptr && supported_communication_data_types.count(DataType) != 0;
}

// Reports a description without tasks, unlike getNumberOfTasks, which runs the same query and just
// answers 0.
xmlXPathObject* getTasks(xmlDoc* doc) {
  xmlXPathObject* result = getNodeSet(doc, "/system/application/task");
  if (result == nullptr) XML_ERROR("Application creation failed. No Task was read in the XML input.");
  return result;
}

int getNumberOfTasks(xmlDoc* doc) {
  xmlXPathObject* result = getNodeSet(doc, "/system/application/task");
  // getNodeSet gives null rather than an empty node set, so null is the case of zero tasks.
  return result != nullptr ? result->nodesetval->nodeNr : 0;
}

// Null here means a description without channels, which is no error: create_application then ends
// with a warning at most.
xmlXPathObject* getCommSynchNodes(xmlDoc* doc) { return getNodeSet(doc, "/system/application/comm_synch"); }

int getNumberOfCommSynchNodes(xmlDoc* doc) {
  xmlXPathObject* result = getCommSynchNodes(doc);
  return result != nullptr ? result->nodesetval->nodeNr : 0;
}

xmlXPathObject* getTaskPropertiesFromApplication(xmlDoc* doc) {
  return getNodeSet(doc, "/system/application/task_properties");
}

// Null covers both a node without such a child and a failed load. create_application needs to know
// which of the two it is and therefore calls load_node_function directly.
VOIDFPTR get_node_function(xmlDoc* /*doc*/, xmlNode* currNode, const char* node_type, xmlChar* node_name,
                           const char* function_tag_name) {
  VOIDFPTR function = nullptr;
  load_node_function(currNode, node_type, text_of(node_name), function_tag_name, function);
  return function;
}

// True only when a time above zero was stored. A zero WCET is stored too but gives false, as do a
// missing value and a refused one, and those two leave the task's WCET untouched.
bool readWCET(xmlNode* cur, task_info_t* Task_info_ptr) {
  xmlChar* value = xmlGetValueGen(cur, "value");
  if (value == nullptr) return false;
  double seconds = std::atof(text_of(value));
  xmlChar* unit = xmlGetValueGen(cur, "unit");
  // Without a unit the value counts as seconds. The null target asks for the base unit, so a value
  // of 5 with unit "ms" becomes 0.005.
  if (unit != nullptr) seconds = conv_value_by_unit(seconds, unit, nullptr);
  // The kernel's time is an unsigned count of resolution steps.
  if (!(seconds >= 0.0) || (seconds > 0.0 && seconds >= sc_core::sc_max_time().to_seconds())) {
    // Reached for a negative value, for NaN, and for a value at or above the kernel's maximum. NaN
    // fails every comparison, which is why the test is written as "not at least zero" instead of
    // "below zero". With a resolution of 1 ps and a 64-bit count the maximum lies near 18.4
    // million seconds.
    std::string msg = "WCET value ";
    msg += text_of(value);
    if (unit != nullptr) msg += std::string(" ") + text_of(unit);
    msg += " of task " + std::string(Task_info_ptr->name()) +
           " is negative, not a number or beyond the longest time that can be simulated.";
    XML_ERROR(msg);
    return false;
  }
  const sc_core::sc_time wcet(seconds, sc_core::SC_SEC);
  Task_info_ptr->set_WCET(wcet);
  if (global_zemlo_xml_verbosity) XML_REPORT(sc_core::SC_INFO, "Read WCET: " + wcet.to_string());
  // Tests the sc_time and not the double, because the conversion rounds to the kernel's
  // resolution: at 1 ps a value of 1e-13 s becomes zero time and gives false.
  return wcet > sc_core::SC_ZERO_TIME;
}

// True only when a non-zero count was stored. Unlike the WCET, the count is an integer and is
// never scaled by its unit.
bool readWCEI(xmlNode* cur, task_info_t* Task_info_ptr) {
  xmlChar* value = xmlGetValueGen(cur, "value");
  if (value == nullptr) return false;
  unsigned long long instructions = 0;
  // With ULLONG_MAX as the limit, only a number that overflows unsigned long long is refused for
  // its size. A fraction or an exponent, as in "1e6", is refused because it is not made of digits
  // alone.
  if (!parse_decimal(text_of(value), ULLONG_MAX, instructions)) {
    XML_ERROR("WCEI value " + std::string(text_of(value)) + " of task " + Task_info_ptr->name() +
              " has to be a non-negative integer number (instructions).");
    return false;
  }
  xmlChar* unit = xmlGetValueGen(cur, "unit");
  if (unit != nullptr) {
    // Another unit is only noted: the number is still stored as a plain count of instructions.
    if (!equals(unit, "instr")) XML_REPORT(sc_core::SC_INFO, "Unsupported unit " + std::string(text_of(unit)) + ".");
  } else if (global_zemlo_xml_verbosity) {
    XML_REPORT(sc_core::SC_INFO, "No WCEI unit setting for task " + std::string(Task_info_ptr->name()) +
                                     ". Instructions will be assumed by default. ");
  }
  Task_info_ptr->set_WCEI(instructions);
  if (global_zemlo_xml_verbosity)
    XML_REPORT(sc_core::SC_INFO, "WCEI = " + std::string(text_of(value)) + " instructions.");
  return instructions != 0;
}

// Applies the values in reading order, each accepted one replacing the one before. A refused value
// changes nothing, so an earlier one stays in force.
void getTaskProperties(xmlDoc* doc, xmlNode* currNode, task_info_t* Task_info_ptr) {
  // Records that a WCET or WCEI element was present, not that its value was accepted: the results
  // of the readers are ignored. It only decides about the warning at the end.
  bool found = false;

  // Properties hanging from the task element.
  for (xmlNode* child = currNode != nullptr ? currNode->children : nullptr; child != nullptr; child = child->next) {
    // The loop does not stop at the first match, so a task may have several task_properties
    // children. Within each of them only the first WCET and the first WCEI count.
    if (child->type != XML_ELEMENT_NODE || !equals(child->name, "task_properties")) continue;
    if (xmlNode* wcet = getFirstChild(child, "WCET")) {
      readWCET(wcet, Task_info_ptr);
      found = true;
    }
    if (xmlNode* wcei = getFirstChild(child, "WCEI")) {
      readWCEI(wcei, Task_info_ptr);
      found = true;
    }
  }

  // Properties given apart, in the application section: they come later and
  // so override; only their WCET is read.
  if (xmlXPathObject* apart = getTaskPropertiesFromApplication(doc)) {
    // This walk is repeated for each task, so an element without a task_name is reported again for
    // each of them when errors do not throw.
    for (int i = 0; i < apart->nodesetval->nodeNr; ++i) {
      xmlNode* props = apart->nodesetval->nodeTab[i];
      xmlChar* task_name = xmlGetValueGen(props, "task_name");
      if (task_name == nullptr) {
        XML_ERROR(std::string("Task Property hanging from application section does not refer to any task.") +
                  "\tPlease, ensure that the Task Property section has a task_name tag.\n");
        continue;
      }
      // The comparison uses the name the task object reports, which must therefore equal the text
      // of task_name exactly, including case.
      if (std::strcmp(text_of(task_name), Task_info_ptr->name()) != 0) continue;
      if (global_zemlo_xml_verbosity)
        XML_REPORT(sc_core::SC_WARNING, "Read properties of task " + std::string(Task_info_ptr->name()));
      if (xmlNode* wcet = getFirstChild(props, "WCET")) {
        readWCET(wcet, Task_info_ptr);
        found = true;
      }
    }
  }

  if (!found && global_zemlo_xml_verbosity)
    XML_REPORT(sc_core::SC_WARNING, "No properties found for task " + std::string(Task_info_ptr->name()));
}

// Used as the body of a task without a function of its own. It never returns: each round consumes
// the task's WCET and then yields.
void default_collaborative_functionality() {
  for (;;) {
    if (global_zemlo_xml_verbosity) {
      // The task is looked up for the message only. The map by process handle is tried first, then
      // the search for the current process; if both fail the name is printed empty.
      const auto found = task_info_by_phandle.find(sc_core::sc_get_current_process_handle());
      task_info_t* task = found != task_info_by_phandle.end() ? found->second : find_task_of_current_process();
      std::printf("zemlo-XML INFO: Task %s : Default collaborative functionality at %s.\n",
                  task != nullptr ? task->name() : "", sc_core::sc_time_stamp().to_string().c_str());
    }
    consume_WCET();
    yield();
  }
}

// Returns the number of I/O channels built, which is no sign of success: 0 also results from a
// failed task, from a description without channels, or from one with system channels only. When
// create_env_flag_par is set, the environment tasks have to be registered in env_tasks_by_name
// before the call, since the ends of I/O channels are checked against it.
unsigned create_application(xmlDoc* doc, std::vector<task_info_t*>& task_vec, fifo_buffer_int_set_t& fb_int_map,
                            fifo_buffer_uint_set_t& fb_uint_map, fifo_buffer_short_set_t& fb_short_map,
                            fifo_buffer_ushort_set_t& fb_ushort_map, fifo_buffer_float_set_t& fb_float_map,
                            fifo_buffer_double_set_t& fb_double_map, fifo_buffer_char_set_t& fb_char_map,
                            fifo_buffer_voidp_set_t& fb_voidp_map, bool create_env_flag_par) {
  // 1. Tasks. Every error stops the build (when errors do not throw, the
  // builder returns what it has made so far).
  xmlXPathObject* task_nodes = getTasks(doc);
  if (task_nodes == nullptr) return 0;
  for (int i = 0; i < task_nodes->nodesetval->nodeNr; ++i) {
    xmlNode* node = task_nodes->nodesetval->nodeTab[i];
    xmlChar* name = xmlGetValueGen(node, "name");
    if (name == nullptr || name[0] == '\0') {
      XML_ERROR(std::string("While parsing the System Description file and creating Task instance.") +
                "No name found for a task. This is currently an error in ZemLO, which obligues each task to have "
                "an identifier.");
      return 0;
    }
    if (global_zemlo_xml_verbosity) std::printf("zemlo-XML INFO: Creating Task instance %s.\n", text_of(name));

    VOIDFPTR function = nullptr;
    // A task that names a function which cannot be loaded must stop the build here. Treated like a
    // task without a function, it would run with the default body and give plausible but wrong
    // results.
    if (load_node_function(node, "Task", text_of(name), "function", function) == FUNCTION_FAILED) return 0;
    task_info_t* task;
    if (function != nullptr) {
      task = new task_info_t(text_of(name), function, SYSTEM_TASK);
    } else {
      if (global_zemlo_xml_verbosity)
        XML_REPORT(sc_core::SC_INFO, "No task function was provided for task " + std::string(text_of(name)) +
                                         ". Default collaborative functionality is assigned.");
      task = new task_info_t(text_of(name), default_collaborative_functionality, SYSTEM_TASK);
    }
    // The properties are read before the task enters task_vec, so users of the vector find tasks
    // whose properties have already been applied.
    getTaskProperties(doc, node, task);
    task_vec.push_back(task);
  }

  // 2. Channels.
  xmlXPathObject* comm_nodes = getCommSynchNodes(doc);
  if (comm_nodes == nullptr) {
    if (global_zemlo_xml_verbosity) XML_REPORT(sc_core::SC_WARNING, "No Comm_Synch elements read from XML input.");
    // An application without channels is accepted, and the tasks made above stay in task_vec.
    return 0;
  }
  const int n_comm = comm_nodes->nodesetval->nodeNr;
  if (global_zemlo_xml_verbosity)
    ZEMLO_REPORT(sc_core::SC_INFO, "zemLO-XML",
                 "Number of System-Level (PIM/Application) communication and synchronization elements: " +
                     std::to_string(n_comm));

  // Raised only after a channel has been built, so an early return in the loop gives the number of
  // I/O channels that really exist.
  unsigned io_channels = 0;
  for (int i = 0; i < n_comm; ++i) {
    xmlNode* node = comm_nodes->nodesetval->nodeTab[i];

    // 2.1 Name (generated in 2.9 when absent; messages before show it empty).
    xmlChar* name_attr = xmlGetValueGen(node, "name");
    // An absent attribute gives an empty name for now; name_attr itself stays null and is what
    // later asks for a generated name.
    std::string name = text_of(name_attr);
    if (name_attr == nullptr && global_zemlo_xml_verbosity)
      XML_REPORT(sc_core::SC_WARNING,
                 std::string("While parsing the System Description file and creating a PIM/Application "
                             "communication instance.") +
                     "No name found for the system-level connection.");

    // 2.2 Ends.
    xmlChar* src = xmlGetValueGen(node, "src");
    if (src == nullptr) {
      XML_ERROR("No source task (attribute src) was given to the communication&synchronization '" + name + "'.");
      return io_channels;
    }
    xmlChar* dest = xmlGetValueGen(node, "dest");
    if (dest == nullptr) {
      XML_ERROR("No destination task (attribute dest) was given to the communication&synchronization '" + name +
                "'.");
      return io_channels;
    }
    const std::string src_name = text_of(src);
    const std::string dest_name = text_of(dest);

    // 2.3 Input/output or system channel.
    bool io = false;
    xmlChar* io_attr = xmlGetValueGen(node, "io");
    if (io_attr != nullptr) {
      // The words are compared exactly, so "True" or "1" is refused rather than read as false.
      // Without the attribute the channel is a system channel.
      if (equals(io_attr, "true") || equals(io_attr, "yes")) {
        io = true;
      } else if (!equals(io_attr, "false") && !equals(io_attr, "no")) {
        XML_ERROR("io specification of the communication&synchronization " + name +
                  " has to be either \"true\" (or \"yes\"), or either \"false\" (or \"no\") (default unless "
                  "specified).");
        return io_channels;
      }
    }
    const comm_synch_role_t role = io ? IO_COMMSYNCH : SYSTEM_COMMSYNCH;

    // 2.4 Initialisation function.
    VOIDFPTR init = nullptr;
    // A channel without an init_function child goes on with a null init; only a failed load ends
    // the build.
    if (load_node_function(node, "Comm&&Synch", name.c_str(), "init_function", init) == FUNCTION_FAILED)
      return io_channels;

    // 2.5 Where the ends are.
    const bool src_sys = task_info_by_name.count(src_name) != 0;
    const bool dest_sys = task_info_by_name.count(dest_name) != 0;
    // Environment tasks count only when the caller asked for an environment. Otherwise an end
    // found only in env_tasks_by_name is reported as undeclared by the checks below.
    const bool src_env = create_env_flag_par && env_tasks_by_name.count(src_name) != 0;
    const bool dest_env = create_env_flag_par && env_tasks_by_name.count(dest_name) != 0;

    // 2.6 Role checks, in this order.
    std::string role_error;
    // The first check that matches gives the message. Past the first two, each end is known as a
    // system task, an environment task or both. What passes the whole chain is an I/O channel
    // between one system and one environment task, or a system channel between two system tasks.
    // For example, io "false" with an environment source and a system destination gets past the
    // checks for I/O channels and for two environment ends and stops at the one for an environment
    // source.
    if (!src_sys && !src_env) {
      role_error = "Source Task " + src_name + " of communication&synchronization " + name +
                   " was declared neither as a System Task, nor as an Environment Task.";
    } else if (!dest_sys && !dest_env) {
      role_error = "Destination Task '" + dest_name + "' of communication&synchronization '" + name +
                   "' was declared neither as a System Task, nor as an Environment Task.";
    } else if (io && src_sys && dest_sys) {
      role_error = "Both, Source Task '" + src_name + "', and Destination Task " + dest_name +
                   " of I/O communication&synchronization '" + name + "' are System Tasks.\n" +
                   " Either declare the communication&synchronization channel as a System channel, or either the "
                   "source or the destination tasks as an Environment Tasks.";
    } else if (io && src_env && dest_env) {
      role_error = "Both, Source Task " + src_name + ", and Destination Task " + dest_name +
                   " of I/O communication&synchronization '" + name + "' are Environment System Tasks.\n" +
                   " Either declare the communication&synchronization channel as an Environment channel, or either "
                   "the source or the destination tasks as a System Tasks.";
    } else if (!io && src_env && dest_env) {
      role_error = "Both, Source Task '" + src_name + "', and Destination Task '" + dest_name +
                   "' of System (internal) communication&synchronization '" + name + "' are Environment Tasks.\n" +
                   " Either declare the communication&synchronization channel as an Environment channel, or both "
                   "source and the destination task as System Tasks.";
    } else if (!io && src_env) {
      // The case of two environment ends is handled just above, so here the source alone is at
      // fault and the message can name a single task.
      role_error = "Source Task '" + src_name + " of System (internal) communication&synchronization '" + name +
                   "' is an Environment Tasks.\n" +
                   " Either declare the communication&synchronization channel as an I/O channel, or the source task "
                   "as a System Task.";
    } else if (!io && dest_env) {
      role_error = "Destination Task '" + dest_name + " of System (internal) communication&synchronization '" +
                   name + "' is an Environment Task.\n" +
                   " Either declare the communication&synchronization channel as an I/O channel, or the destination "
                   "task as a System Task.";
    }
    if (!role_error.empty()) {
      // The chain only collects the text, so one report and one return serve all its cases.
      XML_ERROR(role_error);
      return io_channels;
    }

    // 2.7 Kind of channel.
    xmlChar* comm_type = xmlGetValueGen(node, "comm_type");
    if (comm_type == nullptr) {
      XML_ERROR("No communication type (attribute comm_type) was given to the communication&synchronization '" +
                name + "'.");
      return io_channels;
    }
    if (!supported_communication(text_of(comm_type))) {
      XML_ERROR("Communication of type " + std::string(text_of(comm_type)) +
                " stated for the the communication&synchronization " + name +
                " is not currently supported by the ZemLO XML interface.");
      return io_channels;
    }

    // 2.8 Token type and size.
    xmlChar* data_type = xmlGetValueGen(node, "comm_data_type");
    if (data_type == nullptr) {
      XML_ERROR("No token data type (attribute comm_data_type) was given to the communication&synchronization '" +
                name + "'.");
      return io_channels;
    }
    // This check must come before the choice of the channel's type below, whose last else takes
    // whatever name is left.
    if (!supported_communication_data_type(text_of(data_type))) {
      XML_ERROR("Data type " + std::string(text_of(data_type)) + " stated for the the communication&synchronization " +
                name + " is not currently supported by the ZemLO XML interface.");
      return io_channels;
    }
    xmlChar* token_size_attr = xmlGetValueGen(node, "token_size");
    // The 0 is not a size: it stands for an absent attribute, and a written "0" is refused. "32"
    // passes, while "-8" fails on its sign and "4294967296" exceeds UINT_MAX where unsigned int
    // has 32 bits.
    unsigned long long token_size = 0;
    if (token_size_attr != nullptr &&
        (!parse_decimal(text_of(token_size_attr), UINT_MAX, token_size) || token_size == 0)) {
      XML_ERROR("Token size " + std::string(text_of(token_size_attr)) +
                " stated for the communication&synchronization " + name +
                " has to be a positive integer number bigger than 0 (bits).");
      return io_channels;
    }

    // 2.9 Generated name.
    const bool generated_name = name_attr == nullptr;
    // With false as its second argument the kernel numbers the first name too, so the first
    // channel becomes "fifo_buffer_0" instead of plain "fifo_buffer". This happens after the
    // checks, so a refused channel uses up no number.
    if (generated_name) name = sc_core::sc_gen_unique_name(text_of(comm_type), false);

    // 2.10 Summary.
    if (global_zemlo_xml_verbosity) {
      std::string msg = "Creating Communication instance:";
      msg += " src= " + src_name + ", dest= " + dest_name + ", comm_type= " + text_of(comm_type);
      msg += ", comm_data_type= " + std::string(text_of(data_type));
      if (token_size_attr != nullptr) msg += ", token_size= " + std::string(text_of(token_size_attr));
      msg += ",";
      if (generated_name) msg += " (auto-gen. name)";
      msg += " name= " + name + ", io= " + (io ? "true" : "false");
      msg += init != nullptr ? ", with init function." : ".,";
      XML_REPORT(sc_core::SC_INFO, msg);
    }

    // 2.11 The channel, depth 16, in the registry of its token type.
    const bool sized = token_size_attr != nullptr;
    // Loses nothing, because parse_decimal was given UINT_MAX as its limit. The value is 0 when no
    // size was given, and sized then keeps build_fifo from using it.
    const unsigned int size = static_cast<unsigned int>(token_size);
    const std::string type = text_of(data_type);
    const char* s = src_name.c_str();
    const char* d = dest_name.c_str();
    // The token type is a template argument and has to be fixed at compile time, so the name is
    // turned into a type by one branch for each map. Each branch differs only in the map, from
    // which build_fifo deduces T.
    if (type == "unsigned")
      build_fifo(fb_uint_map, name, s, d, sized, size, role, init);
    else if (type == "int")
      build_fifo(fb_int_map, name, s, d, sized, size, role, init);
    else if (type == "ushort")
      build_fifo(fb_ushort_map, name, s, d, sized, size, role, init);
    else if (type == "short")
      build_fifo(fb_short_map, name, s, d, sized, size, role, init);
    else if (type == "float")
      build_fifo(fb_float_map, name, s, d, sized, size, role, init);
    else if (type == "double")
      build_fifo(fb_double_map, name, s, d, sized, size, role, init);
    else if (type == "char")
      build_fifo(fb_char_map, name, s, d, sized, size, role, init);
    else
      build_fifo(fb_voidp_map, name, s, d, sized, size, role, init);
    if (io) ++io_channels;
  }

  // 3. The number of input/output channels.
  return io_channels;
}

}  // namespace zemlo
