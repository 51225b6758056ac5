/*
 * Turns simulation results into XML reports through libxml2, and switches on the channel
 * measurements those reports need. A metric definition file is parsed into name and unit pairs,
 * each name is split into kind, element and metric, and the kind selects the writer that looks up
 * the task, scheduler or channel and asks it for the value. Enabling and selected reporting both
 * read that definition file and search the channel registries in the same order, so they reach the
 * same channels. The full, error and plain ZemLO outputs need no definition file. Each output is
 * built as a tree in memory and is saved once, at the end.
 */
#include "create_output.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "report.h"
#include "scheduler.h"
#include "synch_comm/fifo_buffer.h"
#include "task_info.h"
#include "utils.h"
#include "zemlo_xml_utils.h"

namespace zemlo {

// Both values become plain attributes of the root element in the selected, full and error outputs;
// the plain ZemLO output passes its own texts instead.
const char* const multicube_namespace = "http://www.multicube.eu/";
const char* const multicube_version = "1.4";

namespace {
// "%f" of the largest double needs 317 characters with its zero.
const int number_text_size = 400;
}  // namespace

// A text per call: callers may format several values before copying any, and
// a document holds one value per metric, so what is kept is small.
char* ext_to_string(double value) {
  // Formatted on the stack first, then copied to a heap array of the exact length, which the
  // caller owns and must release with delete[].
  char text[number_text_size];
  // Small values would lose their digits in "%f", which keeps six decimals: 0.0000005 would come
  // out as 0.000001 or 0.000000, while "%e" gives 5.000000e-07. Zero is kept out of this branch
  // and prints as 0.000000, and 0.001 itself still prints as 0.001000. Negative values also pass
  // the test, so -5.0 becomes -5.000000e+00.
  if (value != 0.0 && value < 0.001) {
    const int written = std::snprintf(text, sizeof text, "%e", value);
    // snprintf returns a negative number on failure and the untruncated length otherwise, so both
    // cases are caught here. The text is then emptied, so that the strlen below has a terminated
    // string and the caller receives an empty text.
    if (written < 0 || written >= number_text_size) {
      text[0] = '\0';
      ZEMLO_REPORT(sc_core::SC_ERROR, "ZemLO-XML", "Problem in conversion of double value into scientific format.");
    }
  } else {
    std::snprintf(text, sizeof text, "%f", value);
  }
  const std::size_t length = std::strlen(text);
  char* kept = new char[length + 1];
  std::memcpy(kept, text, length + 1);
  return kept;
}


namespace {

using namespace sc_core;

// Casts without copying. The libxml2 calls that build the tree copy the text they are given, so
// the c_str() of a temporary string is enough as an argument.
const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// Takes ownership of the array from ext_to_string and releases it with delete[] after the text has
// been copied into the returned string.
std::string real_text(double value) {
  std::unique_ptr<char[]> text(ext_to_string(value));
  return text.get();
}

// A document with the root of the MULTICUBE simulator output interface.
struct output_document {
  // Owned by this object and freed in the destructor. The root and the nodes added below it belong
  // to the document, so node pointers must not be used once the object is gone. Copying is deleted
  // because two owners would free the same tree twice.
  xmlDocPtr doc;
  xmlNodePtr root;

  explicit output_document(const char* root_name, const char* xmlns, const char* version) {
    doc = xmlNewDoc(X("1.0"));
    root = xmlNewNode(nullptr, X(root_name));
    xmlDocSetRootElement(doc, root);
    // Added as an ordinary attribute, not as a libxml2 namespace object, so the nodes in memory
    // carry no namespace. A reader of the saved file still sees a default namespace declaration.
    xmlNewProp(root, X("xmlns"), X(xmlns));
    xmlNewProp(root, X("version"), X(version));
  }
  ~output_document() { xmlFreeDoc(doc); }
  output_document(const output_document&) = delete;
  output_document& operator=(const output_document&) = delete;

  // Appends one system_metric element under the root. A null unit leaves the attribute out
  // altogether instead of writing an empty one.
  xmlNodePtr metric(const std::string& name, const std::string& value, const char* unit = nullptr) {
    xmlNodePtr node = xmlNewChild(root, nullptr, X("system_metric"), nullptr);
    xmlNewProp(node, X("name"), X(name.c_str()));
    xmlNewProp(node, X("value"), X(value.c_str()));
    if (unit != nullptr) xmlNewProp(node, X("unit"), X(unit));
    return node;
  }
  void save(const char* path) { xmlSaveFormatFileEnc(path, doc, "UTF-8", 1); }
};

// Text form of flags in the full and plain outputs; the selected output uses one_zero instead, so
// the same flag reads "true" in one report and "1" in the other.
const char* yes_no(bool v) { return v ? "true" : "false"; }
const char* one_zero(bool v) { return v ? "1" : "0"; }

// The three parts of "kind/element/metric"; missing parts are empty.
struct metric_name_t {
  std::string kind, element, metric;
};

// Cuts at the first two slashes: "task/t1/utilization" gives "task", "t1" and "utilization". A
// null name gives three empty parts, and "task" alone fills only the kind.
metric_name_t split_metric_name(const char* name) {
  metric_name_t parts;
  std::string rest = name ? name : "";
  std::string* fields[] = {&parts.kind, &parts.element, &parts.metric};
  for (int i = 0; i < 3; ++i) {
    const size_t slash = rest.find('/');
    // The third part takes all that remains, further slashes included, so "comm_synch/c1/a/b"
    // gives the metric "a/b". With no slash left, the rest goes into the current part and the
    // later ones stay empty.
    if (i == 2 || slash == std::string::npos) {
      *fields[i] = rest;
      break;
    }
    *fields[i] = rest.substr(0, slash);
    rest = rest.substr(slash + 1);
  }
  return parts;
}

// The eight channel registries, searched in the order int, unsigned int,
// short, unsigned short, float, double, char and void pointer.
struct channel_registries_t {
  fifo_buffer_int_set_t& i;
  fifo_buffer_uint_set_t& ui;
  fifo_buffer_short_set_t& s;
  fifo_buffer_ushort_set_t& us;
  fifo_buffer_float_set_t& f;
  fifo_buffer_double_set_t& d;
  fifo_buffer_char_set_t& c;
  fifo_buffer_voidp_set_t& v;

  // Calls fn with the first channel of that name; false when there is none.
  template <class F>
  bool with_channel(const std::string& name, F fn) {
    // The || stops at the first registry that holds the name, so fn runs at most once. If two
    // registries share a name, the earlier one in this order wins.
    return visit(i, name, fn) || visit(ui, name, fn) || visit(s, name, fn) || visit(us, name, fn) ||
           visit(f, name, fn) || visit(d, name, fn) || visit(c, name, fn) || visit(v, name, fn);
  }

 private:
  // A template because each registry holds channels of a different type; fn therefore has to
  // accept any of them, which the callers do with a generic lambda.
  template <class M, class F>
  static bool visit(M& registry, const std::string& name, F& fn) {
    auto it = registry.find(name);
    if (it == registry.end()) return false;
    fn(*it->second);
    return true;
  }
};

// Names without "read" or "write" count as the write side, as they do in channel_metric_value.
// These two predicates decide which measurement is switched on, so a metric name added there has
// to be added to one of them too, or enabling will report it as not recognised.
bool is_write_side_metric(const std::string& m) {
  return m == "throughput" || m == "write_throughput" || m == "stationary_throughput" ||
         m == "write_stationary_throughput" || m == "normalized_throughput" || m == "normalized_write_throughput" ||
         m == "normalized_stationary_throughput" || m == "normalized_write_stationary_throughput" ||
         m == "write_period";
}

bool is_read_side_metric(const std::string& m) {
  return m == "read_throughput" || m == "read_stationary_throughput" || m == "normalized_read_throughput" ||
         m == "normalized_read_stationary_throughput" || m == "read_period";
}

// For log messages only; the XML writers test the unit for null themselves.
const char* unit_text(const system_metric_definition_t* def) { return def->unit ? def->unit : "-"; }

void report_missing_channel(const std::string& element) {
  ZEMLO_REPORT(SC_ERROR, "ZemLO-XML",
               "Report of comm&synch element " + element +
                   " metric failed because such comm&synch element does not exist in the description.");
}

// The value of a channel metric, asked of the channel with the unit text.
template <class T>
bool channel_metric_value(fifo_buffer<T>& ch, const std::string& m, const char* unit, double& value) {
  if (m == "throughput" || m == "write_throughput") value = ch.get_write_throughput(unit);
  else if (m == "read_throughput") value = ch.get_read_throughput(unit);
  else if (m == "stationary_throughput" || m == "write_stationary_throughput")
    value = ch.get_write_stationary_throughput(unit);
  else if (m == "read_stationary_throughput") value = ch.get_read_stationary_throughput(unit);
  else if (m == "normalized_throughput" || m == "normalized_write_throughput")
    value = ch.get_normalized_write_throughput(unit);
  else if (m == "normalized_read_throughput") value = ch.get_normalized_read_throughput(unit);
  else if (m == "normalized_stationary_throughput" || m == "normalized_write_stationary_throughput")
    value = ch.get_normalized_write_stationary_throughput(unit);
  else if (m == "normalized_read_stationary_throughput") value = ch.get_normalized_read_stationary_throughput(unit);
  else if (m == "write_period") value = ch.get_write_period(unit);
  else if (m == "read_period") value = ch.get_read_period(unit);
  else return false;
  return true;
}

// Fills in the value of a node that already has its name attribute. On an unknown task, an unknown
// metric, or a response time of a task that is not periodic, it reports an error and returns with
// no value attribute set.
void write_task_metric(xmlNodePtr node, const metric_name_t& parts,
                       const system_metric_definition_t* def, std::vector<task_info_t*>& app_task) {
  task_info_t* task = nullptr;
  for (task_info_t* t : app_task)
    if (parts.element == t->name()) {
      task = t;
      break;
    }
  if (task == nullptr) {
    ZEMLO_REPORT(SC_ERROR, "ZemLO-XML",
                 "Report of task " + parts.element + " metric failed because such a task does not exist in the "
                 "description.");
    return;
  }
  const std::string& m = parts.metric;
  // Serves two purposes: non-null marks the metric as one of the four response times, and the text
  // goes into the error message for tasks that are not periodic.
  const char* response_kind = m == "avg_response_time"                        ? "avg."
                              : m == "std_dev_response_time"                  ? "std. dev."
                              : m == "max_response_time"                      ? "max."
                              : m == "location_of_worst_case_response_time"   ? "max. location"
                                                                              : nullptr;
  std::string value;
  if (m == "utilization") {
    // A task without a scheduler is reported with utilization 0.0 instead of dereferencing a null
    // pointer.
    value = real_text(task->get_scheduler() ? task->get_scheduler()->get_task_utilization(task->name()) : 0.0);
  } else if (response_kind != nullptr) {
    if (!task->is_periodic()) {
      ZEMLO_REPORT(SC_ERROR, "Zemlo-XML",
                   "Report of metric " + m + " for task " + parts.element + ", which is not periodic." +
                       "Zemlo currently reports response times (" + response_kind + ") for periodic tasks.\n");
      return;
    }
    // The last branch needs no test of its own, because response_kind is non-null only for these
    // four names. A fifth response metric would need its own case here as well as above, or it
    // would silently report the location.
    sc_time t = m == "avg_response_time"       ? task->avg_response_time()
                : m == "std_dev_response_time" ? task->std_dev_response_time()
                : m == "max_response_time"     ? task->max_response_time()
                                               : task->location_of_worst_case_response_time();
    // No unit: seconds (the prefix factor of an empty unit is 1).
    const char prefix = def->unit ? def->unit[0] : '\0';
    // Only the first character of the unit selects the factor: "ms" passes 'm'. This branch writes
    // value and unit itself and returns early, since the other task metrics carry no unit
    // attribute.
    value = real_text(t.to_seconds() * conv_isu_factor(prefix));
    xmlSetProp(node, X("value"), X(value.c_str()));
    xmlNewProp(node, X("unit"), X(def->unit ? def->unit : "s"));
    return;
  } else if (m == "miss_deadline") {
    value = one_zero(task->miss_deadline());
  } else {
    ZEMLO_REPORT(SC_ERROR, "ZemLO-XML",
                 "Report of task metric " + m + " failed. Such task metric name is not recognized by ZemLO.\n" +
                     " Current supported  task metrics are: utilization, avg_response_time, std_dev_response_time, "
                     "max_response_time, location_of_worst_case_response_time and miss_deadline.");
    return;
  }
  xmlSetProp(node, X("value"), X(value.c_str()));
}

// Works like write_task_metric for schedulers: the first one with a matching name is used, and an
// unknown scheduler or metric leaves the node without a value. No unit is written, so one given in
// the definition file has no effect on the output here.
void write_rtos_metric(xmlNodePtr node, const metric_name_t& parts, std::vector<scheduler*>& RTOS) {
  scheduler* sched = nullptr;
  for (scheduler* s : RTOS)
    if (parts.element == s->name()) {
      sched = s;
      break;
    }
  if (sched == nullptr) {
    ZEMLO_REPORT(SC_ERROR, "ZemLO-XML",
                 "Report of sched " + parts.element +
                     " metric failed because such an schedulerdoes not exit in the description.");
    return;
  }
  const std::string& m = parts.metric;
  std::string value;
  if (m == "tasks_utilization") value = real_text(sched->get_tasks_utilization());
  else if (m == "sched_utilization") value = real_text(sched->get_scheduler_utilization());
  else if (m == "plat_utilization") value = real_text(sched->get_platform_utilization());
  else if (m == "number_of_schedulings") value = std::to_string(sched->get_number_of_schedulings());
  else if (m == "number_of_context_switches") value = std::to_string(sched->get_number_of_context_switches());
  else if (m == "starvation") value = one_zero(sched->assess_starvation());
  else if (m == "miss_deadlines") value = one_zero(sched->miss_deadlines());
  else {
    ZEMLO_REPORT(SC_ERROR, "ZemLO-XML",
                 "Report of task metric " + m + " failed. Such task metric name is not recognized by ZemLO.\n" +
                     " Current supported rtos metrics are: sched_utilization, plat_utilization, number_of_schedulings "
                     ", number_of_context_switches, starvation and miss_deadlines.");
    return;
  }
  xmlSetProp(node, X("value"), X(value.c_str()));
}

void write_channel_metric(xmlNodePtr node, const metric_name_t& parts, const system_metric_definition_t* def,
                          channel_registries_t& channels) {
  // Starts as true because the lambda does not run when the channel is missing. That is why found
  // has to be tested first: recognised says something only once a channel was reached.
  bool recognised = true;
  double value = 0.0;
  const bool found = channels.with_channel(parts.element, [&](auto& ch) {
    recognised = channel_metric_value(ch, parts.metric, def->unit, value);
  });
  if (!found) {
    report_missing_channel(parts.element);
    return;
  }
  if (!recognised) {
    ZEMLO_REPORT(SC_ERROR, "ZemLO-XML",
                 "Report of synch&comm metric " + parts.metric +
                     " failed. Such syn&comm metric name is not recognized by ZemLO.\n" +
                     " Current supported syn&comm metrics are: [write_(def.)|read_]throughput (bps/Bps/Kbps/Mbps), "
                     "[write_(def.)|read_]stationary_throughput (bps/Bps/Kbps/Mbps), normalized_[write_(def.)|read_]"
                     "throughput (Hz/KHz/MHz/GHz/THz), normalized_[write(def.)|read]_stationary_throughput "
                     "(Hz/KHz/MHz/GHz/THz).");
    return;
  }
  xmlSetProp(node, X("value"), X(real_text(value).c_str()));
  // The channel was asked for its value with this same unit text, so the attribute repeats it
  // exactly; without a unit in the definition the attribute is left out.
  if (def->unit != nullptr) xmlNewProp(node, X("unit"), X(def->unit));
}

}  // namespace

// Adds one heap-allocated definition per named system_metric to the caller's map. When the file
// cannot be parsed or getNodeSet gives null, it reports an error and returns with nothing added,
// so the callers then loop over whatever the map already held.
void getSelectedOutputMetrics(char* smd_file_name, selected_metrics_t& selected_ometrics) {
  xmlDocPtr doc = xmlParseFile(smd_file_name);
  if (doc == nullptr) {
    ZEMLO_REPORT(SC_ERROR, "ZemLO-XML",
                 std::string("While parsing the System Metric Definition file: ") + smd_file_name + ".");
    return;
  }
  // local-name() matches elements whatever their namespace. With plain names, XPath 1.0 would find
  // only elements in no namespace, and a file that declares a default xmlns would match nothing.
  xmlXPathObjectPtr set = getNodeSet(
      doc, "/*[local-name()='design_space']/*[local-name()='system_metrics']/*[local-name()='system_metric']");
  if (set == nullptr) {
    ZEMLO_REPORT(SC_ERROR, "Zemlo-XML", "No metrics were defined for the output");
    return;
  }
  for (int i = 0; i < set->nodesetval->nodeNr; ++i) {
    xmlNodePtr node = set->nodesetval->nodeTab[i];
    xmlChar* name = xmlGetProp(node, X("name"));
    // A definition without a name cannot be looked up later, so it is reported and skipped while
    // the rest are still read. The index in the message counts from zero.
    if (name == nullptr) {
      ZEMLO_REPORT(SC_ERROR, "zemlo-XML",
                   "The " + std::to_string(i) + "-th output system metric definition does not have parameter name.");
      continue;
    }
    xmlChar* unit = xmlGetProp(node, X("unit"));
    // A missing unit is legal and is stored as null, so users of a definition have to test unit
    // before reading it. The warning appears only in verbose mode.
    if (unit == nullptr && global_zemlo_xml_verbosity)
      ZEMLO_REPORT(SC_WARNING, "ZemLO-XML",
                   "Metric " + std::string(reinterpret_cast<char*>(name)) +
                       " definition contains no unit. The reference default unit is assumed");
    // xmlGetProp returns newly allocated strings, and the definition holds these pointers.
    // Releasing them here would leave the map entry pointing at freed memory.
    auto* def = new system_metric_definition_t{reinterpret_cast<char*>(name), reinterpret_cast<const char*>(unit)};
    selected_ometrics[def->name] = def;
  }
  // Frees the result object and its node table; the nodes themselves belong to the document.
  xmlXPathFreeObject(set);
  // The names and units live on in the definitions; the document is kept.
}

// Switches on the measurements that create_MULTICUBE_selected_output later reads from the
// channels. An unknown channel or metric is reported and the loop goes on to the next definition.
void enable_measurements_for_MULTICUBE_selected_output(
    char* smd_file_name, std::vector<scheduler*>&, std::vector<task_info_t*>&, fifo_buffer_int_set_t& fi,
    fifo_buffer_uint_set_t& fui, fifo_buffer_short_set_t& fs, fifo_buffer_ushort_set_t& fus,
    fifo_buffer_float_set_t& ff, fifo_buffer_double_set_t& fd, fifo_buffer_char_set_t& fc,
    fifo_buffer_voidp_set_t& fv) {
  selected_metrics_t metrics;
  getSelectedOutputMetrics(smd_file_name, metrics);
  channel_registries_t channels{fi, fui, fs, fus, ff, fd, fc, fv};
  for (auto& entry : metrics) {
    const system_metric_definition_t* def = entry.second;
    if (global_zemlo_xml_verbosity)
      ZEMLO_REPORT(SC_INFO, "ZemLO-XML",
                   std::string("Enabling measurement of metric: ") + def->name + " (" + unit_text(def) + ")");
    const metric_name_t parts = split_metric_name(def->name);
    // Only channels have something to enable here; "task/..." and "rtos/..." names pass without a
    // message, and a misspelt kind is reported only when the output is written.
    if (parts.kind != "comm_synch") continue;
    bool recognised = true;
    // One switch per side covers the whole family of metrics: both "read_period" and
    // "normalized_read_throughput" lead to measure_read_throughput. The choice is made inside the
    // lambda because the channel type is known only there.
    const bool found = channels.with_channel(parts.element, [&](auto& ch) {
      if (is_write_side_metric(parts.metric))
        ch.measure_write_throughput();
      else if (is_read_side_metric(parts.metric))
        ch.measure_read_throughput();
      else
        recognised = false;
    });
    if (!found) {
      report_missing_channel(parts.element);
    } else if (!recognised) {
      ZEMLO_REPORT(SC_ERROR, "ZemLO-XML",
                   "Enabling of comm&synch metric " + parts.metric +
                       " failed. Such comm&synch metric name is not recognized by ZemLO.\n" +
                       " Current supported comm&synch metrics are: (write) throughput (bps), (write) "
                       "stationary_throughput (bps), read_throughput (bps), and read_stationary_throughput (bps).");
    }
  }
}

// Reads the definition file afresh, so it does not depend on a map left over from the enabling
// step. Each definition gives one system_metric element, filled in by the writer for its kind.
void create_MULTICUBE_selected_output(char* xml_out_file, char* smd_file_name, std::vector<scheduler*>& RTOS,
                                      std::vector<task_info_t*>& app_task, fifo_buffer_int_set_t& fi,
                                      fifo_buffer_uint_set_t& fui, fifo_buffer_short_set_t& fs,
                                      fifo_buffer_ushort_set_t& fus, fifo_buffer_float_set_t& ff,
                                      fifo_buffer_double_set_t& fd, fifo_buffer_char_set_t& fc,
                                      fifo_buffer_voidp_set_t& fv) {
  selected_metrics_t metrics;
  getSelectedOutputMetrics(smd_file_name, metrics);
  channel_registries_t channels{fi, fui, fs, fus, ff, fd, fc, fv};
  output_document out("simulator_output_interface", multicube_namespace, multicube_version);
  for (auto& entry : metrics) {
    const system_metric_definition_t* def = entry.second;
    if (global_zemlo_xml_verbosity)
      ZEMLO_REPORT(SC_INFO, "ZemLO-XML", std::string("Reporting metric: ") + def->name + " (" + unit_text(def) + ")");
    // The element is created with its name before the value is known, since the writers may fail.
    // A metric that could not be reported therefore still appears in the file, with a name but no
    // value.
    xmlNodePtr node = xmlNewChild(out.root, nullptr, X("system_metric"), nullptr);
    xmlNewProp(node, X("name"), X(def->name));
    const metric_name_t parts = split_metric_name(def->name);
    if (parts.kind == "task")
      write_task_metric(node, parts, def, app_task);
    else if (parts.kind == "rtos")
      write_rtos_metric(node, parts, RTOS);
    else if (parts.kind == "comm_synch")
      write_channel_metric(node, parts, def, channels);
    else
      ZEMLO_REPORT(SC_ERROR, "Zemlo-XML", "Element " + parts.kind + " not recognized as base element with metric.");
  }
  out.save(xml_out_file);
}

// Writes a fixed set of metrics for each scheduler and task, with names in the same
// kind/element/metric form that split_metric_name takes apart. Channels are not covered.
void create_MULTICUBE_full_output(char* xml_out_file, std::vector<scheduler*>& RTOS,
                                  std::vector<task_info_t*>& app_task) {
  output_document out("simulator_output_interface", multicube_namespace, multicube_version);
  for (scheduler* s : RTOS) {
    const std::string base = std::string("rtos/") + s->name() + "/";
    out.metric(base + "tasks_utilization", real_text(s->get_tasks_utilization()));
    out.metric(base + "sched_utilization", real_text(s->get_scheduler_utilization()));
    out.metric(base + "plat_utilization", real_text(s->get_platform_utilization()));
    out.metric(base + "number_of_schedulings", std::to_string(s->get_number_of_schedulings()));
    out.metric(base + "number_of_context_switches", std::to_string(s->get_number_of_context_switches()));
    out.metric(base + "starvation", yes_no(s->assess_starvation()));
    out.metric(base + "miss_deadlines", yes_no(s->miss_deadlines()));
  }
  for (task_info_t* t : app_task) {
    const std::string base = std::string("task/") + t->name() + "/";
    out.metric(base + "utilization",
               real_text(t->get_scheduler() ? t->get_scheduler()->get_task_utilization(t->name()) : 0.0));
    // Response times are written for periodic tasks only, the same condition write_task_metric
    // enforces with an error. They stay in seconds, so no prefix factor is applied and the unit is
    // always "s".
    if (t->is_periodic()) {
      out.metric(base + "max_response_time", real_text(t->max_response_time().to_seconds()), "s");
      out.metric(base + "location_of_worst_case_response_time",
                 real_text(t->location_of_worst_case_response_time().to_seconds()), "s");
    }
    out.metric(base + "miss_deadline", yes_no(t->miss_deadline()));
  }
  out.save(xml_out_file);
}

// Writes a report that holds a single error element in place of metrics, under the same root as
// the other MULTICUBE outputs. A null message becomes an empty reason, so the attribute is always
// present.
void create_MULTICUBE_error_output(char* xml_out_file, bool fatal_for_exploration, const char* error_reason_msg) {
  output_document out("simulator_output_interface", multicube_namespace, multicube_version);
  xmlNodePtr error = xmlNewChild(out.root, nullptr, X("error"), nullptr);
  xmlNewProp(error, X("reason"), X(error_reason_msg ? error_reason_msg : ""));
  xmlNewProp(error, X("kind"), X(fatal_for_exploration ? "fatal" : "non-fatal"));
  out.save(xml_out_file);
}

void create_ZemLO_XML_output(char* xml_out_file, std::vector<scheduler*>& RTOS, std::vector<task_info_t*>& app_task) {
  output_document out("output", "location to be defined", "1.4");
  // xmlNewTextChild escapes characters such as & and < in the text. xmlNewChild expects its
  // content to be escaped already, so a name containing & could be damaged there.
  auto child = [](xmlNodePtr parent, const char* name, const std::string& text) {
    xmlNewTextChild(parent, nullptr, X(name), X(text.c_str()));
  };
  // Unlike real_text, this keeps "%f" for every value, so 0.0005 is written as 0.000500 and not as
  // 5.000000e-04. The buffer has room for the largest double with its sign.
  auto fixed = [](double v) {
    char text[400];
    std::snprintf(text, sizeof text, "%f", v);
    return std::string(text);
  };
  // One rtos_rpt per scheduler, then one task_rpt per task, with the values as child elements
  // where the MULTICUBE outputs use attributes.
  for (scheduler* s : RTOS) {
    xmlNodePtr rpt = xmlNewChild(out.root, nullptr, X("rtos_rpt"), nullptr);
    child(rpt, "name", s->name());
    child(rpt, "sched_utilization", fixed(s->get_scheduler_utilization()));
    child(rpt, "plat_utilization", fixed(s->get_platform_utilization()));
    child(rpt, "number_of_schedulings", std::to_string(s->get_number_of_schedulings()));
    child(rpt, "starvation", yes_no(s->assess_starvation()));
    child(rpt, "miss_deadlines", yes_no(s->miss_deadlines()));
  }
  for (task_info_t* t : app_task) {
    xmlNodePtr rpt = xmlNewChild(out.root, nullptr, X("task_rpt"), nullptr);
    child(rpt, "name", t->name());
    child(rpt, "task_utilization",
          fixed(t->get_scheduler() ? t->get_scheduler()->get_task_utilization(t->name()) : 0.0));
    child(rpt, "miss_deadline", yes_no(t->miss_deadline()));
  }
  out.save(xml_out_file);
}

}  // namespace zemlo
