/*
 * Reads the command line in two ways over one option table. The strict parse copies paths into
 * fixed-size buffers and stops at the first fault it reports, while the tolerant scan collects
 * output and input paths as strings and passes over what it cannot read. Both split an option at
 * its first equals sign and match its name without regard to case. The position in the table
 * decides where a value goes, so the table, the buffer array and the index tests of the scan must
 * keep the same order.
 */
#include "parse_zemlo_xml_command.h"

#include <strings.h>

#include <cstring>

#include "xml_report.h"

namespace zemlo {

namespace {

struct option_entry_t {
  const char* name;
  // Length of the name without its terminating zero. It must agree with the text, because
  // find_option rejects any other length before comparing letters.
  std::size_t length;
};

// Tried in this order; the index selects the buffer in parse_command_line.
const option_entry_t zemlo_xml_options[] = {
    {"xml_system_configuration", 24},
    {"xml_system_metrics", 18},
    {"reference_xsd", 13},
    {"xml_system_metrics_definition", 29},
};
const int number_of_options = sizeof(zemlo_xml_options) / sizeof(zemlo_xml_options[0]);

// The terminating zero counts: with a limit of 500, an argument of 499 characters fits and one of
// 500 is too long.
bool too_long(const char* arg) { return std::strlen(arg) + 1 > max_zemlo_xml_argument_length; }

// Index of the option whose name is the n characters at name, ignoring case,
// or -1.
int find_option(const char* name, std::size_t n) {
  // The length test is what separates xml_system_metrics (18) from xml_system_metrics_definition
  // (29), as the first is a prefix of the second.
  for (int i = 0; i < number_of_options; ++i)
    if (n == zemlo_xml_options[i].length && strncasecmp(name, zemlo_xml_options[i].name, n) == 0) return i;
  return -1;
}

}  // namespace

command_paths_t scan_command_paths(int argc, char** argv) {
  command_paths_t paths;
  for (int i = 1; i < argc && argv != nullptr; ++i) {
    const char* arg = argv[i];
    if (arg == nullptr) continue;
    if (std::strncmp(arg, "--", 2) != 0) {
      paths.inputs.emplace_back(arg);
      continue;
    }
    const char* equals = std::strchr(arg + 2, '=');
    if (equals == nullptr) continue;
    // In --reference_xsd=a.xsd the equals sign is at offset 15, so 15 - 2 = 13 characters are
    // compared.
    const int option = find_option(arg + 2, static_cast<std::size_t>(equals - arg - 2));
    // Index 1 replaces the output, so the last one given wins, while 0 and 3 add an input. The
    // schema option (2) and unknown names (-1) change nothing.
    if (option == 1)
      paths.output = equals + 1;
    else if (option == 0 || option == 3)
      paths.inputs.emplace_back(equals + 1);
  }
  return paths;
}

void check_length_argument(char* argv) {
  if (argv == nullptr || !too_long(argv)) return;
  std::string msg = "Argument ";
  msg += argv;
  msg += " is too long (current limit ";
  msg += std::to_string(max_zemlo_xml_argument_length);
  msg += "characteres).";
  ZEMLO_XML_ERROR(msg);
}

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

void report_command_error() {
  std::string msg = "In arguments passed to zemlo-xml command.\n\n";
  append_zemlo_xml_command_use(msg);
  ZEMLO_XML_ERROR_AS("Zemlo-XML", msg);
}

void parse_command_line(int argc, char** argv, char* system_xml_file_path_name, char* sc_path_name,
                        char* sm_path_name, char* xsd_path_name, char* smd_path_name) {
  // Same order as zemlo_xml_options, since the index from find_option selects both the buffer and
  // its flag.
  char* const buffers[number_of_options] = {sc_path_name, sm_path_name, xsd_path_name, smd_path_name};
  bool system_xml_file_path_name_flag = false;
  bool sc_path_name_flag = false;
  bool sm_path_name_flag = false;
  bool xsd_path_name_flag = false;
  bool smd_path_name_flag = false;
  bool* const flags[number_of_options] = {&sc_path_name_flag, &sm_path_name_flag, &xsd_path_name_flag,
                                          &smd_path_name_flag};

  // An argc of 1 means that only the program name was given.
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
    // The check above returns nothing, so the length is tested again. If its report returned and
    // the parse went on, strcpy could write past a buffer.
    if (too_long(arg)) return;

    if (std::strncmp(arg, "--", 2) != 0) {
      // An empty path would otherwise set the flag and count as a system file.
      if (arg[0] == '\0') {
        report_command_error();
        return;
      }
      // The argument has passed the length test, so it fits with its zero. A second plain argument
      // replaces the first.
      std::strcpy(system_xml_file_path_name, arg);
      system_xml_file_path_name_flag = true;
      continue;
    }

    const char* name = arg + 2;
    const char* equals = std::strchr(name, '=');
    // Rejects an option without an equals sign, such as --reference_xsd, and one with an empty
    // name, such as --=x.
    if (equals == nullptr || equals == name) {
      report_command_error();
      return;
    }
    const int option = find_option(name, static_cast<std::size_t>(equals - name));
    if (option < 0) {
      report_command_error();
      return;
    }
    // The value is shorter than the argument already measured, so it fits. An empty value is
    // accepted and leaves an empty string in the buffer.
    std::strcpy(buffers[option], equals + 1);
    *flags[option] = true;
  }

  // Options alone are not enough; the system file is the one required argument.
  if (!system_xml_file_path_name_flag) report_command_error();
}

}  // namespace zemlo
