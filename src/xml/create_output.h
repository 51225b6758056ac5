// Output documents of zemlo-xml: the MULTICUBE simulator output (full,
// selected metrics, error) and the front end's own native report.
#ifndef ZEMLO_XML_CREATE_OUTPUT_H
#define ZEMLO_XML_CREATE_OUTPUT_H

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "zemlo_types.h"

namespace zemlo {

class channel_registries_t;  // zemlo_xml_utils.h

// An output document that cannot be written: what() names the path and the
// operating system's reason. Not a report of the kernel: no document can
// carry it, so the program says it on standard error.
class output_file_error : public std::runtime_error {
 public:
  output_file_error(const std::string& path, const std::string& fault);
};

// Readies the output path as a run starts: refuses an empty path, a
// directory, a path that names one of the input files, and a place where no
// file can be written; removes the document an earlier run left there, so
// that a run that fails later never leaves an old result behind. Throws
// output_file_error.
void prepare_output_path(const std::string& path, const std::vector<std::string>& inputs);

// Namespace and version of the MULTICUBE simulator output interface.
extern const char* const multicube_namespace;
extern const char* const multicube_version;

// Text of a real value for the output documents: "%e" form for values below
// 0.001 other than zero (so every negative value), "%f" form otherwise. Each
// call returns a text of its own, never freed.
char* ext_to_string(double value);

// One requested metric of a metrics definition file.
struct system_metric_definition_t {
  char* name;
  const char* unit;  // null when the definition gives none
};
typedef std::map<const char*, system_metric_definition_t*, const_char_cmp> selected_metrics_t;

void getSelectedOutputMetrics(char* smd_file_name, selected_metrics_t& selected_ometrics);

void enable_measurements_for_MULTICUBE_selected_output(char* smd_file_name, std::vector<scheduler*>& RTOS,
                                                       std::vector<task_info_t*>& app_task,
                                                       const channel_registries_t& channels);

void create_MULTICUBE_selected_output(char* xml_out_file, char* smd_file_name, std::vector<scheduler*>& RTOS,
                                      std::vector<task_info_t*>& app_task, const channel_registries_t& channels);

// The writers below throw output_file_error when the document cannot be
// written whole; nothing is left at the path then.
void create_MULTICUBE_full_output(char* xml_out_file, std::vector<scheduler*>& RTOS,
                                  std::vector<task_info_t*>& app_task);

void create_MULTICUBE_error_output(char* xml_out_file, bool fatal_for_exploration, const char* error_reason_msg);

// The text create_MULTICUBE_error_output writes, for a writer that must not
// format it when the time comes ("" should libxml2 fail to format it).
std::string MULTICUBE_error_output_text(bool fatal_for_exploration, const char* error_reason_msg);

// The line the program ends its standard error with when it writes the error
// document: "zemlo-xml: " and the reason, its line breaks made blanks. An
// explorer that keeps only the exit status and the run's log (and removes
// the point's directory) still has the reason there.
std::string MULTICUBE_error_reason_line(const char* error_reason_msg);

// The front end's own report format (not written by zemlo-xml itself).
void create_ZemLO_XML_output(char* xml_out_file, std::vector<scheduler*>& RTOS, std::vector<task_info_t*>& app_task);

}  // namespace zemlo

#endif
