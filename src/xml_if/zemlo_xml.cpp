// zemlo-xml: builds the system described in an XML document with the
// library, simulates it, and writes its metrics as a MULTICUBE simulator
// output document, or an error document when the run fails.
#include <libxml/parser.h>

#include <systemc>

#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "create_app_to_platform_mapping.h"
#include "create_application.h"
#include "create_environment.h"
#include "create_hw_platform.h"
#include "create_output.h"
#include "create_platform_mapping.h"
#include "create_sw_platform.h"
#include "parse_zemlo_xml_command.h"
#include "read_sysconf_parameters.h"
#include "zemlo.h"
#include "zemlo_xml_analysis.h"
#include "zemlo_xml_configuration.h"
#include "zemlo_xml_utils.h"

using namespace sc_core;

namespace zemlo {

// Echoed by the verbose banner only; the library reports on its own terms.
bool global_zemlo_verbosity = false;

// The environment: each environment task runs as a plain thread, scheduled
// by no RTOS.
class sc_env : public sc_module {
 public:
  explicit sc_env(sc_module_name name) : sc_module(name) {}

 private:
  // The kernel calls this once simulation is requested and before elaboration ends. The module can
  // therefore be constructed first, but env_tasks_by_name must be complete by the first sc_start,
  // or the tasks added later get no thread here.
  void before_end_of_elaboration() override {
    for (auto& entry : env_tasks_by_name) sc_spawn(entry.second->get_functionality(), entry.first.c_str());
  }
};

}  // namespace zemlo

using namespace zemlo;

namespace {

// std::endl flushes, so progress lines are already out if a later step ends the run.
void print_line(const std::string& line) { std::cout << line << std::endl; }

// The model: its parts in document order, its task sets per RTOS.
struct system_model {
  std::vector<task_info_t*> app_task;
  std::vector<processing_element*> PE;
  std::vector<scheduler*> RTOS;
  // The keys are bare pointers, so the text behind a key must live as long as its entry.
  std::map<const char*, taskset_by_name_t*, const_char_cmp> taskset_map;  // task sets per RTOS name
  bool create_env_flag = false;
  unsigned int number_of_io_channels = 0;
};

// Environment tasks and I/O channels have to come together. With 2 channels and no tasks the
// second branch reports an error, as the third does for tasks without channels; with neither, the
// model simply runs without an environment module.
void build_environment_module(const system_model& model) {
  const bool env_tasks = model.create_env_flag;
  const bool io_channels = model.number_of_io_channels > 0;
  if (env_tasks && io_channels)
    new sc_env("env");
  else if (io_channels)
    ZEMLO_REPORT(SC_ERROR, "ZemLO-XML", "There are I/O channels but no environment tasks.");
  else if (env_tasks)
    ZEMLO_REPORT(SC_ERROR, "ZemLO-XML", "There are environment tasks, but not I/O channels.");
  else
    ZEMLO_REPORT(SC_INFO, "ZemLO-XML",
                 "Creating model without environment (neither environment tasks, nor I/O channels)");
}

}  // namespace

int sc_main(int argc, char* argv[]) {
  // These buffers have exactly the size that parse_command_line checks arguments against, so the
  // two must change together.
  char xmlFileName[max_zemlo_xml_argument_length] = "";
  char sc_path_name[max_zemlo_xml_argument_length] = "";
  // The only path with a default. The optional paths stay empty when not given, which the tests of
  // their first character below rely on.
  char sm_path_name[max_zemlo_xml_argument_length] = "output.xml";
  char xsd_path_name[max_zemlo_xml_argument_length] = "";
  char smd_path_name[max_zemlo_xml_argument_length] = "";

  // Outside the error handler: a bad command line, description or early
  // option ends the program without an output document.
  parse_command_line(argc, argv, xmlFileName, sc_path_name, sm_path_name, xsd_path_name, smd_path_name);
  xmlDoc* doc = xmlParseFile(xmlFileName);
  if (doc == nullptr) {
    ZEMLO_REPORT(SC_ERROR, "ZemLO-XML", std::string("While parsing the System Description file: ") + xmlFileName + ".");
    return -1;
  }
  // Set before the model is built, because the later stages consult this flag before printing
  // progress and warnings.
  global_zemlo_xml_verbosity = get_configured_zemlo_xml_verbosity(doc);
  global_zemlo_verbosity = get_configured_zemlo_verbosity(doc);
  if (global_zemlo_xml_verbosity) {
    print_line("ZemLO-XML verbose.");
    print_line(global_zemlo_verbosity ? "ZemLO verbose." : "ZemLO silent.");
  }
  const bool enable_sketch_export = get_configured_export_sketch(doc);
  const char* sketch_report_file = get_configured_sketch_file_name(doc);

  system_model model;
  try {
    // A configuration file replaces the parameters section of the description; the two are not
    // merged. Either way the table must be filled before the model is created, since attributes
    // starting with an underscore are looked up in it.
    if (sc_path_name[0] != '\0')
      read_sysconf_parameters(sc_path_name, global_parameters);
    else
      read_sysconf_parameters(doc, "/system/parameters/parameter", global_parameters);
    if (global_zemlo_xml_verbosity) show(global_parameters);

    // The environment comes first because create_application takes the flag returned here.
    model.create_env_flag = create_environment(doc, env_tasks_by_name);
    model.number_of_io_channels = create_application(
        doc, model.app_task, fifo_buffer_int, fifo_buffer_uint, fifo_buffer_short, fifo_buffer_ushort,
        fifo_buffer_float, fifo_buffer_double, fifo_buffer_char, fifo_buffer_voidp, model.create_env_flag);
    // Both platforms precede the mappings: create_platform_mapping gives up with an error if the
    // RTOS or the PE vector is empty.
    create_SW_platform(doc, model.RTOS);
    create_HW_platform(doc, model.PE);
    create_platform_mapping(doc, model.RTOS, model.PE);
    create_app_to_platform_mapping(doc, model.app_task, model.RTOS, model.taskset_map);
    if (global_zemlo_xml_verbosity) print_line("zemlo-XML INFO: System created, Start of simulation");

    // Has to precede sc_start, as the kernel accepts no new modules once elaboration is over.
    build_environment_module(model);

    // The measurements are enabled before the run so that the selected output has values to report
    // afterwards. Without a definition file this step is skipped and the full output is written.
    if (smd_path_name[0] != '\0')
      enable_measurements_for_MULTICUBE_selected_output(smd_path_name, model.RTOS, model.app_task, fifo_buffer_int,
                                                        fifo_buffer_uint, fifo_buffer_short, fifo_buffer_ushort,
                                                        fifo_buffer_float, fifo_buffer_double, fifo_buffer_char,
                                                        fifo_buffer_voidp);
    configure_zemlo_analysis(doc);
    if (enable_sketch_export) {
      // Set before enabling. Without a configured name, sketch_report keeps the one it already
      // has.
      if (sketch_report_file != nullptr) sketch_report.set_file_name(sketch_report_file);
      sketch_report.enable();
    }
    if (get_configured_functional_validation(doc)) enable_functional_validation();

    sc_time sim_time = SC_ZERO_TIME;
    // With a limit of 10 s and a last event at 3 s, SC_EXIT_ON_STARVATION leaves the clock at 3 s
    // instead of moving it on to 10 s, so the final time shows when activity ended. Without a
    // limit, the run lasts until no events remain or something stops it.
    if (get_configured_sim_time(doc, sim_time))
      sc_start(sim_time, SC_EXIT_ON_STARVATION);
    else
      sc_start();
    // Ends the run for the end-of-simulation callbacks (final time, traces)
    // unless a scheduler has already stopped it at the time limit.
    if (sc_get_status() != SC_STOPPED) sc_stop();

    if (global_zemlo_xml_verbosity) {
      print_line("zemlo-XML INFO: End of simulation at " + sc_time_stamp().to_string());
      print_line(std::string("zemlo-XML INFO: Dumping output to file ") + sm_path_name);
    }
    // Must be the same test as before the run, because the selected output depends on the
    // measurements enabled there.
    if (smd_path_name[0] != '\0')
      create_MULTICUBE_selected_output(sm_path_name, smd_path_name, model.RTOS, model.app_task, fifo_buffer_int,
                                       fifo_buffer_uint, fifo_buffer_short, fifo_buffer_ushort, fifo_buffer_float,
                                       fifo_buffer_double, fifo_buffer_char, fifo_buffer_voidp);
    else
      create_MULTICUBE_full_output(sm_path_name, model.RTOS, model.app_task);
  } catch (const sc_report& rep) {
    // SystemC throws error reports by default, so an error raised while building, simulating or
    // writing lands here and the remaining steps are skipped.
    print_line(rep.what());
    // Only an error produces an error document, written to the path meant for the metrics. A
    // report of another severity is printed and still ends the program with -1.
    if (rep.get_severity() == SC_ERROR) {
      if (global_zemlo_xml_verbosity)
        print_line(std::string("ERROR reported by ZemLO library (File: ") + rep.get_file_name() +
                   ", Line: " + std::to_string(rep.get_line_number()) + ").");
      create_MULTICUBE_error_output(sm_path_name, false, rep.what());
    }
    return -1;
  }
  return 0;
}
