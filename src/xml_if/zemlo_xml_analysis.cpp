/*
 * Switches on utilization tracing for the schedulers named by the trace_rtos elements of the
 * description. Each name is looked up in the shared table of schedulers, so the software platform
 * has to be created first. The scheduler found is then told to trace, with the file name if the
 * element gives one. A missing or unknown name is reported and the next element is tried.
 */
#include "zemlo_xml_analysis.h"

#include <string>

#include "global_elements.h"
#include "scheduler.h"

namespace zemlo {

xmlXPathObject* getTraceRTOS(xmlDoc* doc) {
  xmlXPathObject* found = getNodeSet(doc, "/system/zemlo_configuration/analysis/trace_rtos");
  if (found == nullptr) ZEMLO_XML_WARNING("No RTOS tracing stated by XML input.");
  return found;
}

// Makes and frees a selection of its own, so the one held by configure_zemlo_analysis is not
// affected.
int getNumberOfTraceRTOS(xmlDoc* doc) {
  xmlXPathObject* found = getTraceRTOS(doc);
  if (found == nullptr) return 0;
  const int n = found->nodesetval->nodeNr;
  xmlXPathFreeObject(found);
  return n;
}

void configure_zemlo_analysis(xmlDoc* doc) {
  xmlXPathObject* traces = getTraceRTOS(doc);
  // The count is asked for again before every pass (so a description without
  // traces warns twice when verbose).
  for (int i = 0; i < getNumberOfTraceRTOS(doc); ++i) {
    // A null selection has no node table to index, whatever the count says.
    if (traces == nullptr) break;
    xmlNode* trace = traces->nodesetval->nodeTab[i];
    const char* name = reinterpret_cast<const char*>(xmlGetValueGen(trace, "name"));
    const char* file = reinterpret_cast<const char*>(xmlGetValueGen(trace, "file"));
    if (name == nullptr) {
      ZEMLO_XML_ERROR("While parsing the Analysis Description file.RTOS name for rtos_trace was not given.");
      continue;
    }
    ZEMLO_XML_INFO(std::string("Setting Tracing of Utilizations for RTOS ") + name);
    // find is used because indexing the map with an unknown name would add an entry for it.
    auto found = scheds_by_name.find(name);
    if (found == scheds_by_name.end() || found->second == nullptr) {
      ZEMLO_XML_ERROR(std::string("RTOS tracing failed. No RTOS instance called ") + name +
                       " was found to trace its utilizations.\nPlease, check that it has been declared in the SW "
                       "platform section.");
      continue;
    }
    // The file attribute is optional; without it the scheduler is called without a file name.
    if (file != nullptr) {
      std::string file_name = file;
      found->second->trace_utilizations(file_name);
    } else {
      found->second->trace_utilizations();
    }
  }
  if (traces != nullptr) xmlXPathFreeObject(traces);
}

}  // namespace zemlo
