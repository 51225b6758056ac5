// Analyses of the /system/zemlo_configuration/analysis section: tracing of
// RTOS utilisations (trace_rtos), and the pictures of the run of every RTOS:
// a Gantt chart (<gantt file="chart.svg"/>) and a timeline trace
// (<timeline file="trace.json"/>), each element naming its file.
#ifndef ZEMLO_XML_ZEMLO_XML_ANALYSIS_H
#define ZEMLO_XML_ZEMLO_XML_ANALYSIS_H

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include "description_vocabulary.h"
#include "zemlo_xml_utils.h"

namespace zemlo {

// Switches on the utilisation traces of the schedulers named by the
// trace_rtos elements, and the Gantt charts and timeline traces asked for. Called once the schedulers have their task sets and
// before the simulation starts.
void configure_zemlo_analysis(xmlDoc* doc);

// The trace_rtos elements, or null (with a warning when verbose) when there
// is none; and how many there are.
xmlXPathObject* getTraceRTOS(xmlDoc* doc);
int getNumberOfTraceRTOS(xmlDoc* doc);

// The names of the analysis section of the configuration.
vocabulary_t analysis_vocabulary();

}  // namespace zemlo

#endif
