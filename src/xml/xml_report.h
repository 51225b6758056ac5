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

// The message type of the front end; a few messages keep a variant of it.
#define ZEMLO_XML_TYPE "ZemLO-XML"

// Reported whatever the verbosity (errors, and the few notices always shown).
#define ZEMLO_XML_REPORT(severity, type, text) ZEMLO_REPORT(severity, type, text)
#define ZEMLO_XML_ERROR_AS(type, text) ZEMLO_XML_REPORT(::sc_core::SC_ERROR, type, text)
#define ZEMLO_XML_ERROR(text) ZEMLO_XML_ERROR_AS(ZEMLO_XML_TYPE, text)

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
    ZEMLO_XML_REPORT(::sc_core::SC_WARNING, ZEMLO_XML_TYPE, text);       \
  } while (0)

// Reported only when the front end is verbose.
#define ZEMLO_XML_VERBOSE_REPORT(severity, type, text) \
  do {                                                 \
    if (::zemlo::global_zemlo_xml_verbosity) ZEMLO_REPORT(severity, type, text); \
  } while (0)
#define ZEMLO_XML_WARNING_AS(type, text) ZEMLO_XML_VERBOSE_REPORT(::sc_core::SC_WARNING, type, text)
#define ZEMLO_XML_WARNING(text) ZEMLO_XML_WARNING_AS(ZEMLO_XML_TYPE, text)
#define ZEMLO_XML_INFO_AS(type, text) ZEMLO_XML_VERBOSE_REPORT(::sc_core::SC_INFO, type, text)
#define ZEMLO_XML_INFO(text) ZEMLO_XML_INFO_AS(ZEMLO_XML_TYPE, text)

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
