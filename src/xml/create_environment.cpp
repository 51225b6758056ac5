/*
 * Reads the environment section and makes one ENV_TASK object per task element, running a function
 * loaded from a shared object. create_environment walks the elements and calls
 * get_env_task_function for each before constructing the task, so a task whose function cannot be
 * loaded is never made. The results go into a map by name. create_application looks up channel
 * ends in env_tasks_by_name, so the environment tasks must be in that map before channels that use
 * them are read.
 */
#include "create_environment.h"

#include <cstdio>
#include <string>

#include "create_application.h"
#include "task_info.h"
#include "zemlo_xml_utils.h"

namespace zemlo {

xmlXPathObject* getEnvTasks(xmlDoc* doc) { return getNodeSet(doc, "/system/environment/task"); }

// Runs the query only to count, and creates nothing. The null test makes a document without
// environment tasks count as 0.
int getNumberOfEnvTasks(xmlDoc* doc) {
  xmlXPathObject* result = getEnvTasks(doc);
  return result != nullptr ? result->nodesetval->nodeNr : 0;
}

// Returns null for every failure, after reporting it, and create_environment stops on that null.
// In contrast to load_node_function there is no separate result for a missing function element,
// since it is an error here like the others.
void* get_env_task_function(xmlDoc* /*doc*/, xmlNode* currNode, xmlChar* env_task_name) {
  const std::string task = text_of(env_task_name);

  // An environment task has no default body: its function is required.
  xmlNode* fnode = getFirstChild(currNode, "function");
  if (fnode == nullptr) {
    ZEMLO_XML_ERROR("No functionality for environment task " + task + " was provided.");
    return nullptr;
  }
  xmlChar* fname = xmlGetValueGen(fnode, "name");
  if (fname == nullptr) {
    ZEMLO_XML_ERROR("No name for environment task " + task + " function was provided.");
    return nullptr;
  }
  const std::string function_name = text_of(fname);
  const description_place_t place(fnode);
  xmlChar* file = xmlGetValueGen(fnode, "file");
  if (file == nullptr) {
    ZEMLO_XML_ERROR("No object file containing environment task " + task + " function was provided.");
    return nullptr;
  }

  xmlChar* path = xmlGetValueGen(fnode, "path");
  // Only a warning: the load goes on with a null path, and whether the library can be found shows
  // in the next step.
  if (path == nullptr)
    ZEMLO_XML_WARNING("No path for the object file containing environment task function " + task +
                      " function was provided. The file will be searched in the current directory.");
  std::string library_path = shared_object_path(path, file);

  shared_object_fault_t fault = LIBRARY_NOT_OPENED;
  std::string explanation;
  void* symbol = load_described_function(fnode, library_path, function_name, fault, explanation);
  // Each branch repeats the null test so that a symbol that was found falls through all three
  // without a message. The last branch takes the remaining fault, a symbol that is not a function.
  if (symbol == nullptr && fault == LIBRARY_NOT_OPENED)
    ZEMLO_XML_ERROR("The dynamic library " + library_path + ", containing environment task " + task +
                    " function '" + function_name + "', could not be opened." + explanation);
  else if (symbol == nullptr && fault == SYMBOL_NOT_FOUND)
    ZEMLO_XML_ERROR("Environment task function symbol " + function_name + " for environment task " + task +
                    " could not be loaded from library " + library_path + "." + explanation);
  else if (symbol == nullptr)
    ZEMLO_XML_ERROR("Environment task function symbol " + function_name + " for environment task " + task +
                    " in library " + library_path + " is not a function: only a function can be run.");
  return symbol;
}

bool create_environment(xmlDoc* doc, std::map<std::string, task_info_t*>& env_tasks_par) {
  xmlXPathObject* env_nodes = getEnvTasks(doc);
  if (env_nodes == nullptr) {
    ZEMLO_XML_WARNING("No Environment Task was read in the XML input.");
    ZEMLO_XML_WARNING("No Environment tasks were read, environment will not be created.");
    // The map belongs to the caller and may already hold tasks, so the result tells whether it has
    // any entry, not whether this call added one.
    return !env_tasks_par.empty();
  }

  // Every error stops the build (when errors do not throw, the builder
  // returns with the tasks made so far).
  for (int i = 0; i < env_nodes->nodesetval->nodeNr; ++i) {
    xmlNode* node = env_nodes->nodesetval->nodeTab[i];
    const description_place_t place(node);
    xmlChar* name = xmlGetValueGen(node, "name");
    // The name becomes both the map key and the name of the task, so it must not be empty. The
    // break still returns true when earlier elements gave tasks.
    if (name == nullptr || name[0] == '\0') {
      ZEMLO_XML_ERROR(std::string("While parsing the System Description file and creating Task instance.") +
                "No name found for an environment task. This is currently an error in ZemLO, which obligues each "
                "environment task to have an identifier.");
      break;
    }
    if (!check_element_name("Environment task", text_of(name))) break;
    ZEMLO_XML_PRINTF("zemlo-XML INFO: Reading Environment Task name %s.\n", text_of(name));

    void* function = get_env_task_function(doc, node, name);
    if (function == nullptr) break;
    // Reached only with a non-null function. The cast turns the loader's void* back into the
    // function type that the task expects.
    env_tasks_par[text_of(name)] = new task_info_t(text_of(name), reinterpret_cast<VOIDFPTR>(function), ENV_TASK);
  }
  return !env_tasks_par.empty();
}

// An environment task takes just a name and a function. There is no task_properties entry, in line
// with create_environment, which reads no timing or priority.
vocabulary_t environment_vocabulary() {
  return {"environment", {}, {{"task", {"name"}, {function_vocabulary("function")}, vocabulary_t::REPEATS}},
          vocabulary_t::REPEATS};
}

}  // namespace zemlo
