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

namespace zemlo {

// The place (file and line) of the description a model element was built
// from, recorded by the front end that built it. Reports about the element
// then name that place, where the user can mend it, instead of the library
// statement that reports.
void set_description_place(const sc_core::sc_object* element, const std::string& file, int line);

// Reports about element at its description place, or at file and line
// when it has none.
void report_about(const sc_core::sc_object* element, sc_core::sc_severity severity, const char* type,
                  const std::string& text, const char* file, int line);

}  // namespace zemlo

#define ZEMLO_ERROR_ABOUT(element, text) \
  ::zemlo::report_about((element), ::sc_core::SC_ERROR, "ZemLO", text, __FILE__, __LINE__)
#define ZEMLO_WARNING_ABOUT(element, text) \
  ::zemlo::report_about((element), ::sc_core::SC_WARNING, "ZemLO", text, __FILE__, __LINE__)

#endif
