// How the XML front end reports. Every report goes through the kernel's
// report handler with the file and line of the statement that reports (a
// helper function would give its own line instead). Warnings, informational
// reports and progress lines are the verbose output of the front end: the
// macros hold the verbosity gate, so callers never test the flag themselves
// and no message is composed when it would not be shown.
#ifndef ZEMLO_XML_REPORT_H
#define ZEMLO_XML_REPORT_H

#include <cstdio>
#include <string>

#include "report.h"

namespace zemlo {
// Set from the description; enables the verbose output of the front end.
extern bool global_zemlo_xml_verbosity;
}  // namespace zemlo

// Every report of the front end has the message type zemlo::report_id::xml.

// Reported whatever the verbosity (errors, and the few notices always shown).
#define ZEMLO_XML_REPORT(severity, text) ZEMLO_REPORT(severity, ::zemlo::report_id::xml, text)
#define ZEMLO_XML_ERROR(text) ZEMLO_XML_REPORT(::sc_core::SC_ERROR, text)

// Reported at the place of node in the description (see description_place_t).
#define ZEMLO_XML_ERROR_AT(node, text)                 \
  do {                                                 \
    const ::zemlo::description_place_t place_(node);   \
    ZEMLO_XML_ERROR(text);                             \
  } while (0)

// A warning at the place of node that every run shows: the model runs, but
// not as its author most likely meant.
#define ZEMLO_XML_WARNING_ALWAYS_AT(node, text)                          \
  do {                                                                  \
    const ::zemlo::description_place_t place_(node);                     \
    ZEMLO_XML_REPORT(::sc_core::SC_WARNING, text);                       \
  } while (0)

// Reported only when the front end is verbose.
#define ZEMLO_XML_VERBOSE_REPORT(severity, text)                                   \
  do {                                                                             \
    if (::zemlo::global_zemlo_xml_verbosity) ZEMLO_XML_REPORT(severity, text); \
  } while (0)
#define ZEMLO_XML_WARNING(text) ZEMLO_XML_VERBOSE_REPORT(::sc_core::SC_WARNING, text)
#define ZEMLO_XML_INFO(text) ZEMLO_XML_VERBOSE_REPORT(::sc_core::SC_INFO, text)

// Progress lines on standard output, only when verbose: ZEMLO_XML_PRINTF
// takes a printf format, ZEMLO_XML_PUTS one line.
#define ZEMLO_XML_PRINTF(...)                                      \
  do {                                                             \
    if (::zemlo::global_zemlo_xml_verbosity) std::printf(__VA_ARGS__); \
  } while (0)
#define ZEMLO_XML_PUTS(line)                                                         \
  do {                                                                               \
    if (::zemlo::global_zemlo_xml_verbosity) std::puts(std::string(line).c_str()); \
  } while (0)

// Any other verbose output (such as a table printed by a function).
#define ZEMLO_XML_VERBOSE_DO(statement)                   \
  do {                                                    \
    if (::zemlo::global_zemlo_xml_verbosity) statement; \
  } while (0)

#endif
