#include "zemlo_xml_model.h"

#include <string>

#include "create_app_to_platform_mapping.h"
#include "create_application.h"
#include "create_environment.h"
#include "create_hw_platform.h"
#include "create_output.h"
#include "create_platform_mapping.h"
#include "create_sw_platform.h"
#include "read_sysconf_parameters.h"
#include "zemlo.h"
#include "zemlo_xml_analysis.h"
#include "zemlo_xml_configuration.h"
#include "zemlo_xml_utils.h"

namespace zemlo {

namespace {

// The environment: each environment task runs as a plain thread, scheduled
// by no RTOS.
class sc_env : public sc_core::sc_module {
 public:
  explicit sc_env(sc_core::sc_module_name name) : sc_core::sc_module(name) {}

 private:
  void before_end_of_elaboration() override {
    for (auto& entry : env_tasks_by_name) sc_core::sc_spawn(entry.second->get_functionality(), entry.first.c_str());
  }
};

void build_environment_module(const system_model& model) {
  const bool env_tasks = model.create_env_flag;
  const bool io_channels = model.number_of_io_channels > 0;
  if (env_tasks && io_channels)
    new sc_env("env");
  else if (io_channels)
    ZEMLO_XML_ERROR("There are I/O channels but no environment tasks.");
  else if (env_tasks)
    ZEMLO_XML_ERROR("There are environment tasks, but not I/O channels.");
  else
    ZEMLO_XML_REPORT(sc_core::SC_INFO,
                     "Creating model without environment (neither environment tasks, nor I/O channels)");
}

}  // namespace

const vocabulary_t& system_vocabulary() {
  // Built once a process: a batch builds it before forking its points.
  static const vocabulary_t vocabulary = {
      "system",
      {},
      {parameters_vocabulary(), configuration_vocabulary(), application_vocabulary(), environment_vocabulary(),
       {"platform", {}, {sw_platform_vocabulary(), hw_platform_vocabulary(), platform_mapping_vocabulary()},
        vocabulary_t::REPEATS},
       application_mapping_vocabulary()}};
  return vocabulary;
}

void build_system_model(xmlDoc* doc, char* sc_path_name, char* smd_path_name, system_model& model) {
  // A report that no element places names the description at its root.
  const description_place_t whole_description(xmlDocGetRootElement(doc));
  // Before anything is read: a misspelt name would otherwise be skipped.
  if (!check_vocabulary(xmlDocGetRootElement(doc), system_vocabulary())) return;
  // The description's parameters are defaults: a configuration document (an
  // explorer's design point) sets the parameters it explores and replaces
  // those defaults, and leaves the others as the description gives them.
  read_sysconf_parameters(doc, description_parameters_xpath, global_parameters);
  if (sc_path_name[0] != '\0') read_sysconf_parameters(sc_path_name, global_parameters);
  ZEMLO_XML_VERBOSE_DO(show(global_parameters));

  model.create_env_flag = create_environment(doc, env_tasks_by_name);
  model.number_of_io_channels =
      create_application(doc, model.app_task, model.channels, model.create_env_flag);
  create_SW_platform(doc, model.RTOS);
  create_HW_platform(doc, model.PE);
  create_platform_mapping(doc, model.RTOS, model.PE);
  create_app_to_platform_mapping(doc, model.app_task, model.RTOS, model.taskset_map);
  ZEMLO_XML_PUTS("zemlo-XML INFO: System created, Start of simulation");

  build_environment_module(model);

  if (smd_path_name[0] != '\0')
    enable_measurements_for_MULTICUBE_selected_output(smd_path_name, model.RTOS, model.app_task, model.channels);
}

namespace {
// The library holds a span beyond the kernel's time at the longest time (a
// run of months of simulated time): asked for by the description, that is
// a mistake in it.
void refuse_span_beyond_kernel_time(scheduler& sched, taskset_by_name_t& tasks, unsigned int hyperperiods) {
  sc_core::sc_time span;
  const char* what = "hyperperiod";
  if (sched.get_policy() == CYCLE_EXECUTIVE) {
    what = "sum of the WCETs";
    for (auto& entry : tasks) span += entry.second->get_WCET();
  } else if (hyperperiod_fits_kernel_time(tasks)) {
    span = get_hyperperiod(tasks);
  } else {
    return;  // the library reports a hyperperiod it cannot hold
  }
  const sc_core::sc_time::value_type longest = sc_core::sc_max_time().value();
  if (span.value() == 0 || span.value() <= longest / hyperperiods) return;
  ZEMLO_XML_ERROR("simulation_hyperperiods value " + std::to_string(hyperperiods) + ": " +
                  std::to_string(hyperperiods) + " times the " + what + " of RTOS " + sched.name() + " (" +
                  span.to_string() + ") is beyond the longest time the kernel represents (" +
                  sc_core::sc_max_time().to_string() + "). Ask for fewer hyperperiods, or give a simulation_time.");
}
}  // namespace

void bound_the_run(xmlDoc* doc, const system_model& model, bool timed) {
  bool bounded = false;
  if (!timed) {
    const unsigned int hyperperiods = get_configured_simulation_hyperperiods(doc);
    for (scheduler* sched : model.RTOS) {
      const scheduler_policy_t policy = sched->get_policy();
      taskset_by_name_t* tasks = sched->get_allocated_taskset();
      if (policy == STATIC_SCHEDULING || tasks == nullptr || tasks->empty()) continue;
      if (policy != CYCLE_EXECUTIVE && !is_periodic(*tasks)) continue;
      refuse_span_beyond_kernel_time(*sched, *tasks, hyperperiods);
      sched->set_sufficient_global_simulation_time(hyperperiods);
      bounded = true;
    }
  }
  // No scheduler limit then: a static schedule's request for a thousand
  // million cycles means "until the end" too, and must not make a run that
  // runs out of events end later than its last event.
  if (!bounded) set_global_simulation_time_limit(sc_core::sc_max_time());
}

}  // namespace zemlo
