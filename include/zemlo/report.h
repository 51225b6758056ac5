// The library reports every diagnostic through the kernel's report handler,
// with the file and line of the reporting statement and one of the message
// types of report_ids.h.
#ifndef ZEMLO_REPORT_H
#define ZEMLO_REPORT_H

#include <systemc>
#include <string>

#include "report_ids.h"

// type is one of the zemlo::report_id types.
#define ZEMLO_REPORT(severity, type, text) \
  ::sc_core::sc_report_handler::report((severity), (type), std::string(text).c_str(), __FILE__, __LINE__)

// ZEMLO_ERROR(id, text) reports under the type id; ZEMLO_ERROR(text), for a
// model's own code, under zemlo::report_id::model. The same for the
// warnings, the informational reports and the _ABOUT forms below.
#define ZEMLO_ERROR(...) ZEMLO_REPORT_PICK_(__VA_ARGS__, ZEMLO_REPORT_, ZEMLO_REPORT_AS_MODEL_, )(::sc_core::SC_ERROR, __VA_ARGS__)
#define ZEMLO_WARNING(...) \
  ZEMLO_REPORT_PICK_(__VA_ARGS__, ZEMLO_REPORT_, ZEMLO_REPORT_AS_MODEL_, )(::sc_core::SC_WARNING, __VA_ARGS__)
#define ZEMLO_INFO(...) ZEMLO_REPORT_PICK_(__VA_ARGS__, ZEMLO_REPORT_, ZEMLO_REPORT_AS_MODEL_, )(::sc_core::SC_INFO, __VA_ARGS__)

#define ZEMLO_REPORT_PICK_(first, second, name, ...) name
#define ZEMLO_REPORT_(severity, type, text) ZEMLO_REPORT(severity, type, text)
// The library names its subsystem in every report: there the one argument
// form does not compile.
#ifndef ZEMLO_LIBRARY_BUILD
#define ZEMLO_REPORT_AS_MODEL_(severity, text) ZEMLO_REPORT(severity, ::zemlo::report_id::model, text)
#endif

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

// ZEMLO_ERROR_ABOUT(element, id, text), or (element, text) for a model's code.
#define ZEMLO_ERROR_ABOUT(element, ...)                                                                \
  ZEMLO_REPORT_PICK_(__VA_ARGS__, ZEMLO_REPORT_ABOUT_, ZEMLO_REPORT_ABOUT_AS_MODEL_, )(element, ::sc_core::SC_ERROR, \
                                                                                    __VA_ARGS__)
#define ZEMLO_WARNING_ABOUT(element, ...)                                                                \
  ZEMLO_REPORT_PICK_(__VA_ARGS__, ZEMLO_REPORT_ABOUT_, ZEMLO_REPORT_ABOUT_AS_MODEL_, )(element, ::sc_core::SC_WARNING, \
                                                                                    __VA_ARGS__)
#define ZEMLO_REPORT_ABOUT_(element, severity, type, text) \
  ::zemlo::report_about((element), (severity), (type), text, __FILE__, __LINE__)
#ifndef ZEMLO_LIBRARY_BUILD
#define ZEMLO_REPORT_ABOUT_AS_MODEL_(element, severity, text) \
  ZEMLO_REPORT_ABOUT_(element, severity, ::zemlo::report_id::model, text)
#endif

#endif
