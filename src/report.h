// The library reports every diagnostic through the kernel's report handler,
// with the file and line of the reporting statement.
#ifndef ZEMLO_REPORT_H
#define ZEMLO_REPORT_H

#include <systemc>
#include <string>

#define ZEMLO_REPORT(severity, type, text) \
  ::sc_core::sc_report_handler::report((severity), (type), std::string(text).c_str(), __FILE__, __LINE__)
#define ZEMLO_ERROR(text) ZEMLO_REPORT(::sc_core::SC_ERROR, "ZemLO", text)
#define ZEMLO_WARNING(text) ZEMLO_REPORT(::sc_core::SC_WARNING, "ZemLO", text)
#define ZEMLO_INFO(text) ZEMLO_REPORT(::sc_core::SC_INFO, "ZemLO", text)

#endif
