/*
 * Supplies factors that scale plain or bits-per-second values to a prefixed unit, and ties reports
 * to the place in a description an element came from. set_description_place fills a map keyed by
 * element address. report_about reads it when a message is raised, so places must be set before
 * then.
 */
#include "utils.h"

#include <map>
#include <string>

namespace zemlo {

// Multiply bits per second by the result: 8000 gives 1000 with 'B' and 8 with 'k'.
double conv_data_rate_factor(char unit) {
  switch (unit) {
    case 'b': return 1.0;
    case 'B': return 0.125;
    case 'K':
    case 'k': return 1e-3;
    case 'M': return 1e-6;
    case 'G': return 1e-9;
    case 'T': return 1e-12;
    default:
      ZEMLO_ERROR(report_id::simulation, "Unknown unit. Supported units for throughput are 'b' (bps), 'B' (Bytes/s), 'K' or 'k' "
          "(Kbps), 'M' (Mbps), 'G' (Gbps) and 'T' (Tbps).");
      return 0.0;
  }
}

double conv_isu_factor(char unit) {
  switch (unit) {
    case '\0':
    case '-': return 1.0;
    case 'K':
    case 'k': return 1e-3;
    case 'M': return 1e-6;
    case 'G': return 1e-9;
    case 'T': return 1e-12;
    // Small prefixes need factors above one: 0.002 with 'm' gives 2.
    case 'm': return 1e3;
    case 'u': return 1e6;
    case 'n': return 1e9;
    case 'p': return 1e12;
    case 'f': return 1e15;
    default:
      ZEMLO_ERROR(report_id::simulation, "Unknown unit.\n"
          "Supported units are '\\0' or '-' for units, 'K' or 'k' (Kilo), 'M' (Mega), 'G' (Giga), "
          "'T' (Tera), "
          "'m' (mili), 'u' (micro), 'n' (nano), 'p' (pico), and 'f' (femto).");
      return 0.0;
  }
}

namespace {
// Filled by a front end while it builds; read only when a report is made.
std::map<const sc_core::sc_object*, std::pair<std::string, int>>& description_places() {
  // Built on the first call, so it is ready even during static initialization.
  static std::map<const sc_core::sc_object*, std::pair<std::string, int>> places;
  return places;
}
}  // namespace

void set_description_place(const sc_core::sc_object* element, const std::string& file, int line) {
  // A second call for the same element replaces its place.
  if (element != nullptr) description_places()[element] = {file, line};
}

void report_about(const sc_core::sc_object* element, sc_core::sc_severity severity, const char* type,
                  const std::string& text, const char* file, int line) {
  // A null or unregistered element keeps the caller's file and line.
  const auto found = description_places().find(element);
  if (found != description_places().end()) {
    file = found->second.first.c_str();
    line = found->second.second;
  }
  sc_core::sc_report_handler::report(severity, type, text.c_str(), file, line);
}

}  // namespace zemlo
