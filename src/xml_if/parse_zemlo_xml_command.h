// Command line of zemlo-xml: the system description path and the optional
// file options, copied into buffers owned by the driver.
#ifndef ZEMLO_XML_PARSE_ZEMLO_XML_COMMAND_H
#define ZEMLO_XML_PARSE_ZEMLO_XML_COMMAND_H

#include <string>
#include <vector>

namespace zemlo {

// Size of each path buffer handed to parse_command_line; an argument must
// fit in it with its terminating zero.
const unsigned int max_zemlo_xml_argument_length = 500;

// Copies the system description path and the values of the options
// --xml_system_configuration=, --xml_system_metrics=, --reference_xsd= and
// --xml_system_metrics_definition= into the five buffers (each at least
// max_zemlo_xml_argument_length chars). Buffers of options not given are left
// as they were. A malformed command line is reported as an error; should the
// report return, the parse stops there without writing past any buffer.
void parse_command_line(int argc, char** argv, char* system_xml_file_path_name, char* sc_path_name,
                        char* sm_path_name, char* xsd_path_name, char* smd_path_name);

// Reports an argument too long for the path buffers.
void check_length_argument(char* argv);

// The paths a command line names, read however malformed it is: the output
// path (the last metrics option, else "output.xml") and every input file
// (the description and the configuration and metrics definition files).
struct command_paths_t {
  std::string output = "output.xml";
  std::vector<std::string> inputs;
};
command_paths_t scan_command_paths(int argc, char** argv);

// Appends the usage text of zemlo-xml.
void append_zemlo_xml_command_use(std::string& msg);

// Reports a malformed command line, with the usage text.
void report_command_error();

}  // namespace zemlo

#endif
