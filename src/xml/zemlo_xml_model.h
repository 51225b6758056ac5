// The model zemlo-xml builds from a description, built the same way for
// the program and for the fuzz target: every builder in the order the
// program runs them, up to the point where the kernel can elaborate.
#ifndef ZEMLO_XML_ZEMLO_XML_MODEL_H
#define ZEMLO_XML_ZEMLO_XML_MODEL_H

#include <libxml/tree.h>

#include <map>
#include <vector>

#include "description_vocabulary.h"
#include "zemlo_types.h"
#include "zemlo_xml_utils.h"

namespace zemlo {

// The model: its parts in document order, its task sets per RTOS, its
// channels by token type.
struct system_model {
  std::vector<task_info_t*> app_task;
  std::vector<processing_element*> PE;
  std::vector<scheduler*> RTOS;
  std::map<const char*, taskset_by_name_t*, const_char_cmp> taskset_map;  // task sets per RTOS name
  channel_registries_t channels;
  bool create_env_flag = false;
  unsigned int number_of_io_channels = 0;
};

// The names a description may use (built once a process).
const vocabulary_t& system_vocabulary();

// Parameters (from the system configuration file sc_path_name, or from the
// description when it is empty), environment tasks, application, software
// and hardware platforms, mappings, the environment module, and the
// measurements of the metrics of smd_path_name (none when empty). Errors
// are the builders' reports (thrown under the kernel's default actions).
void build_system_model(xmlDoc* doc, char* sc_path_name, char* smd_path_name, system_model& model);

// How the run of the model ends: at the configured simulation time (timed);
// without one, after the sufficient simulation time of the RTOS that
// schedule periodic tasks by priorities or deadlines, or run a cycle
// executive (the description's simulation_hyperperiods, 1 by default); or,
// when no RTOS bounds it, when nothing is left to happen.
void bound_the_run(xmlDoc* doc, const system_model& model, bool timed);

}  // namespace zemlo

#endif
