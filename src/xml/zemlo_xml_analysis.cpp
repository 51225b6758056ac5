/*
 * Carries out the analysis section of a description by asking schedulers for utilization traces,
 * Gantt charts and timelines. configure_zemlo_analysis handles the trace_rtos elements first, each
 * for one named RTOS, then configure_pictures applies each picture element to all schedulers. Both
 * look in scheds_by_name, so the RTOS instances must be entered there beforehand, and
 * global_parameters must be filled for file names that refer to a parameter.
 */
#include "zemlo_xml_analysis.h"

#include <string>

#include "global_elements.h"
#include "scheduler.h"

namespace zemlo {

// The result is null when nothing matches; otherwise the caller frees it with xmlXPathFreeObject.
xmlXPathObject* getTraceRTOS(xmlDoc* doc) {
  xmlXPathObject* found = getNodeSet(doc, "/system/zemlo_configuration/analysis/trace_rtos");
  if (found == nullptr) ZEMLO_XML_WARNING("No RTOS tracing stated by XML input.");
  return found;
}

int getNumberOfTraceRTOS(xmlDoc* doc) {
  xmlXPathObject* found = getTraceRTOS(doc);
  if (found == nullptr) return 0;
  const int n = found->nodesetval->nodeNr;
  xmlXPathFreeObject(found);
  return n;
}

namespace {
// The model's name in the pictures of the run: the description's file name,
// without its folder and extension.
std::string model_name_of(xmlDoc* doc) {
  std::string name = doc != nullptr && doc->URL != nullptr ? text_of(doc->URL) : "";
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole name.
  name = name.substr(name.find_last_of('/') + 1);
  const size_t dot = name.rfind('.');
  // Only the last extension goes: "models/cam.v2.xml" gives "cam.v2". A name whose only dot comes
  // first, such as ".xml", is kept whole.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Every gantt (or timeline) element names a file that shows every RTOS of
// the system.
void configure_pictures(xmlDoc* doc, const char* element, const char* what, const char* example,
                        void (*show)(scheduler*, const std::string& file, const std::string& model)) {
  xmlXPathObject* found = getNodeSet(doc, (std::string("/system/zemlo_configuration/analysis/") + element).c_str());
  if (found == nullptr) return;
  const std::string model = model_name_of(doc);
  for (int i = 0; i < found->nodesetval->nodeNr; ++i) {
    // Renewed in each pass, so a report names the element being read rather than the first one.
    const description_place_t place(found->nodesetval->nodeTab[i]);
    bool absent = false;
    const xmlChar* file =
        read_scalar_attribute(found->nodesetval->nodeTab[i], as_xml("file"), global_parameters, &absent);
    if (file == nullptr && !absent) continue;  // an unresolved parameter, reported
    // A missing attribute and an empty one are both refused, with different wording, and the loop
    // goes on to the next element.
    if (file == nullptr || *file == 0) {
      ZEMLO_XML_ERROR(std::string("While parsing the Analysis Description file. The ") + element + " element " +
                      (file == nullptr ? "has no" : "has an empty") + " file attribute: it names the file of the " +
                      what + ", as in " + example + ".");
      continue;
    }
    ZEMLO_XML_INFO(std::string("Writing the ") + what + " of every RTOS to " + text_of(file));
    // Every scheduler gets the same file and model name, so one element gathers all of them in one
    // picture. Null entries are skipped.
    for (auto& entry : scheds_by_name)
      if (entry.second != nullptr) show(entry.second, text_of(file), model);
  }
  xmlXPathFreeObject(found);
}
}  // namespace

void configure_zemlo_analysis(xmlDoc* doc) {
  xmlXPathObject* traces = getTraceRTOS(doc);
  // The count is asked for again before every pass (so a description without
  // traces warns twice when verbose).
  for (int i = 0; i < getNumberOfTraceRTOS(doc); ++i) {
    if (traces == nullptr) break;
    xmlNode* trace = traces->nodesetval->nodeTab[i];
    const description_place_t place(trace);
    const char* name = reinterpret_cast<const char*>(xmlGetValueGen(trace, "name"));
    const char* file = reinterpret_cast<const char*>(xmlGetValueGen(trace, "file"));
    if (name == nullptr) {
      ZEMLO_XML_ERROR("While parsing the Analysis Description file.RTOS name for rtos_trace was not given.");
      // A faulty element does not end the loop: the remaining traces are still set up if the
      // report returns.
      continue;
    }
    ZEMLO_XML_INFO(std::string("Setting Tracing of Utilizations for RTOS ") + name);
    auto found = scheds_by_name.find(name);
    // A name entered with a null scheduler is treated like an unknown name, since there is nothing
    // to call.
    if (found == scheds_by_name.end() || found->second == nullptr) {
      ZEMLO_XML_ERROR(std::string("RTOS tracing failed. No RTOS instance called ") + name +
                       " was found to trace its utilizations.\nPlease, check that it has been declared in the SW "
                       "platform section.");
      continue;
    }
    // The file attribute is optional here, unlike for the pictures; without it the scheduler's own
    // default applies.
    if (file != nullptr) {
      std::string file_name = file;
      found->second->trace_utilizations(file_name);
    } else {
      found->second->trace_utilizations();
    }
  }
  if (traces != nullptr) xmlXPathFreeObject(traces);

  configure_pictures(doc, "gantt", "Gantt chart", "<gantt file=\"chart.svg\"/>",
                     [](scheduler* s, const std::string& file, const std::string& model) { s->trace_gantt(file, model); });
  // trace_timeline takes no model name, so the lambda ignores that argument to fit the signature
  // shared with the Gantt chart. Neither lambda may capture, or it would not convert to the
  // function pointer.
  configure_pictures(doc, "timeline", "timeline trace", "<timeline file=\"trace.json\"/>",
                     [](scheduler* s, const std::string& file, const std::string&) { s->trace_timeline(file); });
}

// Must list each element and attribute read above; a name added to the reading but not here would
// be refused by check_vocabulary.
vocabulary_t analysis_vocabulary() {
  return {"analysis",
          {},
          {{"trace_rtos", {"name", "file"}, {}, vocabulary_t::REPEATS},
           {"gantt", {"file"}, {}, vocabulary_t::REPEATS},
           {"timeline", {"file"}, {}, vocabulary_t::REPEATS}},
          vocabulary_t::REPEATS};
}

}  // namespace zemlo
