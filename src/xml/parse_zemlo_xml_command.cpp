/*
 * Reads the arguments of zemlo-xml into path buffers and a time-out, and answers requests for help
 * or version. The index from find_option ties it together: it selects the buffer in
 * parse_command_line and the role of a path in scan_command_paths. parse_command_line stops at the
 * first fault, while scan_command_paths and the two option tests pass over what they do not know
 * and report nothing. A report may return, so the code after each one must leave by itself.
 */
#include "parse_zemlo_xml_command.h"

#include <strings.h>

#include <cstring>
#include <iostream>

#include "xml_report.h"
#include "zemlo_version.h"
#include "zemlo_xml_utils.h"

namespace zemlo {

namespace {

// length must equal the number of characters in name, such as 13 for reference_xsd, because
// find_option compares it before the text. An entry with a wrong length would never match its own
// name.
struct option_entry_t {
  const char* name;
  std::size_t length;
};

// Tried in this order; the index selects the buffer in parse_command_line.
// The time-out comes last: it fills no path buffer.
const option_entry_t zemlo_xml_options[] = {
    {"xml_system_configuration", 24},
    {"xml_system_metrics", 18},
    {"reference_xsd", 13},
    {"xml_system_metrics_definition", 29},
    {"timeout", 7},
};
const int number_of_options = sizeof(zemlo_xml_options) / sizeof(zemlo_xml_options[0]);
// Sizes the buffer and flag arrays of parse_command_line, so it must equal the number of table
// entries before the time-out.
const int number_of_path_options = 4;
const int timeout_option = 4;

// The added 1 counts the terminating zero: with a limit of 500, an argument of 499 characters
// passes and one of 500 does not. The whole argument is measured, including the "--name=" part.
bool too_long(const char* arg) { return std::strlen(arg) + 1 > max_zemlo_xml_argument_length; }

// Index of the option whose name is the n characters at name, ignoring case,
// or -1.
int find_option(const char* name, std::size_t n) {
  // Equal lengths are required first, so the 18 characters of xml_system_metrics cannot match the
  // start of xml_system_metrics_definition, and a shortened name matches nothing.
  for (int i = 0; i < number_of_options; ++i)
    if (n == zemlo_xml_options[i].length && strncasecmp(name, zemlo_xml_options[i].name, n) == 0) return i;
  return -1;
}

}  // namespace

// The limit goes to parse_unsigned_decimal and zero is refused separately. On failure only fault
// is written and seconds keeps its value; on success fault is left alone.
bool timeout_seconds_of(const char* arg, const char* value, unsigned& seconds, std::string& fault) {
  unsigned long long v = 0;
  if (!parse_unsigned_decimal(value, max_timeout_seconds, v) || v == 0) {
    fault = std::string("The time-out of argument '") + arg + "' " +
            number_fault(value, "a whole number of seconds from 1 to " + std::to_string(max_timeout_seconds)) + ".";
    return false;
  }
  // The upper limit of 1000000000 fits in a 32-bit unsigned, so the cast does not cut the number.
  seconds = static_cast<unsigned>(v);
  return true;
}

namespace {

// The seconds of a --timeout= argument: a whole number from 1 to
// max_timeout_seconds. False after the error.
bool parse_timeout(const char* arg, const char* value, unsigned& seconds) {
  std::string fault;
  if (!timeout_seconds_of(arg, value, seconds, fault)) {
    ZEMLO_XML_ERROR(fault);
    return false;
  }
  return true;
}

// Whether arg is the option of that name with no value ("--help"), in any
// letter case as the other option names.
bool is_request(const char* arg, const char* name) {
  // The rest of the argument must equal the name in full, so "--help=" and "--helpme" are not
  // requests.
  return arg != nullptr && std::strncmp(arg, "--", 2) == 0 && strcasecmp(arg + 2, name) == 0;
}

}  // namespace

bool is_zemlo_xml_option(const char* arg) {
  if (arg == nullptr || std::strncmp(arg, "--", 2) != 0) return false;
  const char* equals = std::strchr(arg + 2, '=');
  // The name lies between the dashes and the equals sign: in "--timeout=5" the sign is at index 9,
  // and 9 - 2 gives the 7 characters to look up.
  return equals != nullptr && find_option(arg + 2, static_cast<std::size_t>(equals - arg - 2)) >= 0;
}

bool is_timeout_option(const char* arg) {
  // The tests depend on their order. The first rules out null and a missing "--"; the second
  // matches seven characters after the dashes, so index 9 is at most the terminating zero when it
  // is read.
  return is_zemlo_xml_option(arg) && find_option(arg + 2, 7) == timeout_option && arg[9] == '=';
}

command_paths_t scan_command_paths(int argc, char** argv) {
  command_paths_t paths;
  for (int i = 1; i < argc && argv != nullptr; ++i) {
    const char* arg = argv[i];
    if (arg == nullptr) continue;
    // Anything without the two dashes counts as an input path, even "-" or an empty argument,
    // which parse_command_line would refuse.
    if (std::strncmp(arg, "--", 2) != 0) {
      paths.inputs.emplace_back(arg);
      continue;
    }
    const char* equals = std::strchr(arg + 2, '=');
    if (equals == nullptr) continue;
    const int option = find_option(arg + 2, static_cast<std::size_t>(equals - arg - 2));
    // The numbers are positions in zemlo_xml_options: 1 is the metrics file, 0 and 3 are files
    // that are read. The schema, the time-out and unknown names (-1) add no path. A later metrics
    // option replaces an earlier one.
    if (option == 1)
      paths.output = equals + 1;
    else if (option == 0 || option == 3)
      paths.inputs.emplace_back(equals + 1);
  }
  return paths;
}

// Only reports. The caller has to test the length itself before it copies the argument.
void check_length_argument(char* argv) {
  if (argv == nullptr || !too_long(argv)) return;
  std::string msg = "Argument ";
  msg += argv;
  msg += " is too long (current limit ";
  msg += std::to_string(max_zemlo_xml_argument_length);
  msg += "characteres).";
  ZEMLO_XML_ERROR(msg);
}

// Option names come from zemlo_xml_options by index, so reordering that table would pair them with
// the wrong path descriptions here.
void append_zemlo_xml_command_use(std::string& msg) {
  msg += "Usage:\n";
  msg += "zemlo-xml <XML system file>";
  msg += " [--";
  msg += zemlo_xml_options[0].name;
  msg += "=sc_path_name]";
  msg += " [--";
  msg += zemlo_xml_options[1].name;
  msg += "=sm_path_name]";
  msg += " [--";
  msg += zemlo_xml_options[2].name;
  msg += "=xsd_path_name]\n";
  msg += " [--";
  msg += zemlo_xml_options[3].name;
  msg += "=smd_path_name]\n";
  msg += "   where optional parameters can be passed in any order, and before or after the XML system file.\n";
  msg +=
      "\t * sc_path_name: path to system configuration file (where ZemLO reads input parameters whic complete "
      "system definition).\n";
  msg += "\t * sm_path_name: path to system metrics file (where ZemLO has to dump its output).\n";
  msg += "\t * xsd_path_name: path to reference schema defined by M3Explorer for M3Explorer/ZemLO interface.\n";
  msg +=
      "\t * smd_path_name: path to system metrics definition file (which output paramaters have to be actually "
      "reported by ZemLO). The design space definition file can be passed for it, otherwise, ALL available "
      "metrics reported.\n";
  msg += "Note: argument values have to immediately follow the = character.\n\n";
}

void append_zemlo_xml_more_options(std::string& msg) {
  msg += "Also:\n";
  msg += " --timeout=seconds: a run still going after that many seconds of wall time (a whole number from 1 to ";
  msg += std::to_string(max_timeout_seconds);
  msg += ") ends with the error document, whose reason says it timed out, and exit status 255.\n";
  msg += " --help: prints this text. --version: prints the version of zemlo-xml and of the ZemLO library.\n";
}

bool answer_information_request(int argc, char** argv, std::ostream& out, const char* more_usage) {
  bool help = false;
  bool version = false;
  // All arguments are looked at before anything is printed, so "--version --help" still gives the
  // help text.
  for (int i = 1; i < argc && argv != nullptr; ++i) {
    help = help || is_request(argv[i], "help");
    version = version || is_request(argv[i], "version");
  }
  if (help) {
    std::string text;
    append_zemlo_xml_command_use(text);
    append_zemlo_xml_more_options(text);
    // A null more_usage is replaced by an empty text because a null character pointer must not be
    // streamed.
    out << text << (more_usage != nullptr ? more_usage : "") << std::flush;
  } else if (version) {
    out << "zemlo-xml " << ZEMLO_PROJECT_VERSION << "\nZemLO Library : " << zemlo_library_version << std::endl;
  }
  return help || version;
}

void report_command_error() {
  std::string msg = "In arguments passed to zemlo-xml command.\n\n";
  append_zemlo_xml_command_use(msg);
  ZEMLO_XML_ERROR(msg);
}

void parse_command_line(int argc, char** argv, char* system_xml_file_path_name, char* sc_path_name,
                        char* sm_path_name, char* xsd_path_name, char* smd_path_name, unsigned* timeout_seconds) {
  // The order must follow the first four entries of zemlo_xml_options, since the option index is
  // used directly as the index here.
  char* const buffers[number_of_path_options] = {sc_path_name, sm_path_name, xsd_path_name, smd_path_name};
  bool system_xml_file_path_name_flag = false;
  bool sc_path_name_flag = false;
  bool sm_path_name_flag = false;
  bool xsd_path_name_flag = false;
  bool smd_path_name_flag = false;
  bool* const flags[number_of_path_options] = {&sc_path_name_flag, &sm_path_name_flag, &xsd_path_name_flag,
                                               &smd_path_name_flag};

  if (argc <= 1 || argv == nullptr) {
    report_command_error();
    return;
  }

  // Every fault stops the parse even when its report returns: the buffers
  // then hold only what was accepted before it.
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    if (arg == nullptr) {
      report_command_error();
      return;
    }
    check_length_argument(arg);
    // check_length_argument gives no result, so the test is repeated; without this return a long
    // argument would reach strcpy once the report came back.
    if (too_long(arg)) return;

    if (std::strncmp(arg, "--", 2) != 0) {
      if (arg[0] == '\0') {
        report_command_error();
        return;
      }
      // Fits because too_long has passed the argument. With several plain arguments the last one
      // stays: "a.xml b.xml" leaves b.xml.
      std::strcpy(system_xml_file_path_name, arg);
      system_xml_file_path_name_flag = true;
      continue;
    }

    const char* name = arg + 2;
    const char* equals = std::strchr(name, '=');
    // Refuses an option without a value sign, such as "--reference_xsd", and one without a name,
    // such as "--=x". A bare "--help" ends here too, so answer_information_request has to be asked
    // before this parse.
    if (equals == nullptr || equals == name) {
      report_command_error();
      return;
    }
    const int option = find_option(name, static_cast<std::size_t>(equals - name));
    if (option < 0) {
      report_command_error();
      return;
    }
    // Must come before the copy below: the time-out has index 4, one past the last path buffer.
    if (option == timeout_option) {
      unsigned seconds = 0;
      if (!parse_timeout(arg, equals + 1, seconds)) return;
      // With a null pointer the value is still checked, then dropped.
      if (timeout_seconds != nullptr) *timeout_seconds = seconds;
      continue;
    }
    // The value is shorter than the argument already measured, so it fits. An empty value is
    // accepted: "--reference_xsd=" leaves an empty string in its buffer.
    std::strcpy(buffers[option], equals + 1);
    *flags[option] = true;
  }

  // Tested after the loop because the description path may stand before, between or after the
  // options.
  if (!system_xml_file_path_name_flag) report_command_error();
}

}  // namespace zemlo
