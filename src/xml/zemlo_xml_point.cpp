// One run of zemlo-xml: builds the system described in an XML document
// with the library, simulates it, and writes its metrics as a MULTICUBE
// simulator output document, or an error document when the run fails.
//
// Exit status: 0 with the metrics document at the output path; 255 (-1)
// with the error document there, its reason also the last line of the
// standard error (also when task code ends the program with exit(0) before
// the run has its results); any other status with no document there at
// all (a command line or description that cannot be read, an output path
// that cannot be written, a crash, or task code that ends the program with
// another status), the reason on the standard streams.
#include <libxml/parser.h>
#include <unistd.h>

#include <systemc>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "create_output.h"
#include "parse_zemlo_xml_command.h"
#include "zemlo.h"
#include "zemlo_xml_analysis.h"
#include "zemlo_xml_configuration.h"
#include "zemlo_xml_model.h"
#include "zemlo_xml_point.h"
#include "zemlo_xml_schedulability.h"
#include "zemlo_xml_timeout.h"
#include "zemlo_xml_utils.h"

using namespace sc_core;

namespace zemlo {
// Echoed by the verbose banner only; the library reports on its own terms.
bool global_zemlo_verbosity = false;
}  // namespace zemlo

using namespace zemlo;

namespace {

void print_line(const std::string& line) { std::cout << line << std::endl; }

// The status of a run that leaves no document at the output path.
const int no_document_status = 1;

// A run that measured no time has no utilisation or response time: every
// ratio of the metrics would be 0/0.
void check_measured_time() {
  if (sc_time_stamp() == SC_ZERO_TIME)
    ZEMLO_XML_ERROR(
        "The simulation ended at 0 s: the run measured no time, so it has no utilization or response time to "
        "report. Configure a simulation_time longer than 0 and task bodies that consume time.");
}

// Readies the output path before anything can fail: whatever ends this run,
// the document found there afterwards is this run's or none. False, after
// saying why on standard error, when the path cannot serve.
bool prepare_output(int argc, char* argv[]) {
  try {
    const command_paths_t paths = scan_command_paths(argc, argv);
    prepare_output_path(paths.output, paths.inputs);
  } catch (const output_file_error& e) {
    std::cerr << e.what() << std::endl;
    return false;
  }
  return true;
}

// Whether the run exports a sketch of the system, and to which file (null:
// the default name).
struct sketch_option_t {
  bool enabled;
  const char* file;
};

// The options of the description that hold before its model is built: the
// verbosity of the front end and the library, and the sketch.
sketch_option_t read_early_options(xmlDoc* doc) {
  global_zemlo_xml_verbosity = get_configured_zemlo_xml_verbosity(doc);
  global_zemlo_verbosity = get_configured_zemlo_verbosity(doc);
  ZEMLO_XML_PUTS("ZemLO-XML verbose.");
  ZEMLO_XML_PUTS(global_zemlo_verbosity ? "ZemLO verbose." : "ZemLO silent.");
  const bool enabled = get_configured_export_sketch(doc);
  return {enabled, get_configured_sketch_file_name(doc)};
}

// Builds the model of the description and readies its run: the analysis
// outputs, the sketch, the functional validation and how the run ends.
// Whether the run is timed, for sim_time.
bool build_model_and_run_settings(xmlDoc* doc, char* sc_path_name, char* smd_path_name, const sketch_option_t& sketch,
                                  system_model& model, sc_time& sim_time) {
  // Until the run starts, every report is about the description.
  const description_place_t whole_description(xmlDocGetRootElement(doc));
  build_system_model(doc, sc_path_name, smd_path_name, model);
  configure_zemlo_analysis(doc);
  if (sketch.enabled) {
    if (sketch.file != nullptr) sketch_report.set_file_name(sketch.file);
    sketch_report.enable();
  }
  if (get_configured_functional_validation(doc)) enable_functional_validation();
  const bool timed = get_configured_sim_time(doc, sim_time);
  bound_the_run(doc, model, timed);
  return timed;
}

void run_model(bool timed, const sc_time& sim_time) {
  if (timed)
    sc_start(sim_time, SC_EXIT_ON_STARVATION);
  else
    sc_start();
  // Ends the run for the end-of-simulation callbacks (final time, traces)
  // unless a scheduler has already stopped it at the time limit.
  if (sc_get_status() != SC_STOPPED) sc_stop();
}

// After the run: the checks of what it measured, then the metrics document
// (the selected metrics, or all of them).
void write_metrics_document(char* sm_path_name, char* smd_path_name, system_model& model) {
  ZEMLO_XML_PUTS("zemlo-XML INFO: End of simulation at " + sc_time_stamp().to_string());
  ZEMLO_XML_PUTS(std::string("zemlo-XML INFO: Dumping output to file ") + sm_path_name);
  check_measured_time();
  analyse_and_check_rtos(model.RTOS);
  if (smd_path_name[0] != '\0')
    create_MULTICUBE_selected_output(sm_path_name, smd_path_name, model.RTOS, model.app_task, model.channels);
  else
    create_MULTICUBE_full_output(sm_path_name, model.RTOS, model.app_task);
}

// The output path of a run between the start of its building and its
// document, else null.
const char* run_in_progress = nullptr;

// Task code (or a library it calls) that ends the program with exit(0) in
// the middle of the run would pass for a run that completed, without any
// result: it ends with the error document and status 255 instead. Any
// other status already says the run failed and is left as it is.
void refuse_exit_without_results(int status, void*) {
  if (status != 0 || run_in_progress == nullptr) return;
  const char* reason =
      "The run was ended by a call of exit(0) from task code or a library it calls, before it had its results.";
  std::cout << reason << std::endl;
  try {
    create_MULTICUBE_error_output(const_cast<char*>(run_in_progress), false, reason);
    std::cerr << MULTICUBE_error_reason_line(reason) << std::endl;
  } catch (const output_file_error& e) {
    std::cerr << e.what() << std::endl;
  }
  std::fflush(nullptr);
  _exit(255);
}

// A report that ended the run, shown; an error also writes the error
// document and ends the standard error with its reason.
void report_ended_run(const sc_report& rep, char* sm_path_name) {
  print_line(rep.what());
  if (rep.get_severity() == SC_ERROR) {
    ZEMLO_XML_PUTS(std::string("ERROR reported by ZemLO library (File: ") + rep.get_file_name() +
                   ", Line: " + std::to_string(rep.get_line_number()) + ").");
    create_MULTICUBE_error_output(sm_path_name, false, rep.what());
    std::cerr << MULTICUBE_error_reason_line(rep.what()) << std::endl;
  }
}

}  // namespace

void zemlo::prepare_zemlo_xml_process() {
  xmlInitParser();
  system_vocabulary();
}

int zemlo::run_zemlo_xml_point(int argc, char* argv[]) {
  char xmlFileName[max_zemlo_xml_argument_length] = "";
  char sc_path_name[max_zemlo_xml_argument_length] = "";
  char sm_path_name[max_zemlo_xml_argument_length] = "output.xml";
  char xsd_path_name[max_zemlo_xml_argument_length] = "";
  char smd_path_name[max_zemlo_xml_argument_length] = "";

  // --help and --version touch no file.
  if (answer_information_request(argc, argv, std::cout)) return 0;
  if (!prepare_output(argc, argv)) return no_document_status;

  // Outside the error handler: a bad command line, description or early
  // option ends the program without an output document.
  unsigned timeout_seconds = 0;
  parse_command_line(argc, argv, xmlFileName, sc_path_name, sm_path_name, xsd_path_name, smd_path_name,
                     &timeout_seconds);
  // A run that outlasts it ends wherever it is, with the error document.
  if (timeout_seconds > 0) arm_run_timeout(timeout_seconds, sm_path_name);
  xmlDoc* doc = read_xml_file(xmlFileName);
  if (doc == nullptr) {
    ZEMLO_XML_ERROR(std::string("While parsing the System Description file: ") + xmlFileName + ".");
    return no_document_status;
  }
  const sketch_option_t sketch = read_early_options(doc);

  run_in_progress = sm_path_name;
  on_exit(refuse_exit_without_results, nullptr);
  try {
    try {
      system_model model;
      sc_time sim_time = SC_ZERO_TIME;
      const bool timed = build_model_and_run_settings(doc, sc_path_name, smd_path_name, sketch, model, sim_time);
      run_model(timed, sim_time);
      write_metrics_document(sm_path_name, smd_path_name, model);
    } catch (const sc_report& rep) {
      report_ended_run(rep, sm_path_name);
      run_in_progress = nullptr;
      return -1;
    }
  } catch (const output_file_error& e) {
    std::cerr << e.what() << std::endl;
    run_in_progress = nullptr;
    return no_document_status;
  }
  run_in_progress = nullptr;
  return 0;
}
