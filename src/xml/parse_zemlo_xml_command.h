// Command line of zemlo-xml: the system description path and the optional
// file options, copied into buffers owned by the driver.
#ifndef ZEMLO_XML_PARSE_ZEMLO_XML_COMMAND_H
#define ZEMLO_XML_PARSE_ZEMLO_XML_COMMAND_H

#include <iosfwd>
#include <string>
#include <vector>

namespace zemlo {

// Size of each path buffer handed to parse_command_line; an argument must
// fit in it with its terminating zero.
const unsigned int max_zemlo_xml_argument_length = 500;

// The longest time-out --timeout= accepts, in seconds (about 31 years).
const unsigned int max_timeout_seconds = 1000000000;

// Copies the system description path and the values of the options
// --xml_system_configuration=, --xml_system_metrics=, --reference_xsd= and
// --xml_system_metrics_definition= into the five buffers (each at least
// max_zemlo_xml_argument_length chars). Buffers of options not given are left
// as they were. --timeout=seconds sets *timeout_seconds (when given) and is
// refused unless it is a whole number from 1 to max_timeout_seconds. A
// malformed command line is reported as an error; should the report return,
// the parse stops there without writing past any buffer.
void parse_command_line(int argc, char** argv, char* system_xml_file_path_name, char* sc_path_name,
                        char* sm_path_name, char* xsd_path_name, char* smd_path_name,
                        unsigned* timeout_seconds = nullptr);

// Answers --help (the usage, the options below and more_usage) or
// --version (the version of the program and of the library) on out, and
// returns true, when any argument asks for one; --help wins. Nothing else
// is read or written.
bool answer_information_request(int argc, char** argv, std::ostream& out, const char* more_usage = "");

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

// Whether arg is one of the options above, "--name=value" (the name in any
// letter case), whatever its value.
bool is_zemlo_xml_option(const char* arg);
// Whether arg is --timeout=, whatever its value.
bool is_timeout_option(const char* arg);

// The seconds of the value of a --timeout= argument arg; false, with the
// message the run refuses it with in fault, when it is not a whole number
// from 1 to max_timeout_seconds.
bool timeout_seconds_of(const char* arg, const char* value, unsigned& seconds, std::string& fault);

// Appends the usage text of zemlo-xml.
void append_zemlo_xml_command_use(std::string& msg);

// Appends what --help says besides the usage text: the time-out, --help and
// --version (the usage of a command-line error stays as it always was).
void append_zemlo_xml_more_options(std::string& msg);

// Reports a malformed command line, with the usage text.
void report_command_error();

}  // namespace zemlo

#endif
