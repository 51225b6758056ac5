#include "create_output.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "scheduler.h"
#include "synch_comm/fifo_buffer.h"
#include "task_info.h"
#include "utils.h"
#include "zemlo_xml_schedulability.h"
#include "zemlo_xml_utils.h"

namespace zemlo {

const char* const multicube_namespace = "http://www.multicube.eu/";
const char* const multicube_version = "1.4";

namespace {
// "%f" of the largest double needs 317 characters with its zero.
const int number_text_size = 400;
}  // namespace

// A text per call: callers may format several values before copying any, and
// a document holds one value per metric, so what is kept is small.
char* ext_to_string(double value) {
  char text[number_text_size];
  if (value != 0.0 && value < 0.001) {
    const int written = std::snprintf(text, sizeof text, "%e", value);
    if (written < 0 || written >= number_text_size) {
      text[0] = '\0';
      ZEMLO_XML_ERROR("Problem in conversion of double value into scientific format.");
    }
  } else {
    std::snprintf(text, sizeof text, "%f", value);
  }
  const std::size_t length = std::strlen(text);
  char* kept = new char[length + 1];
  std::memcpy(kept, text, length + 1);
  return kept;
}

// ---------------------------------------------------------------- files

output_file_error::output_file_error(const std::string& path, const std::string& fault)
    : std::runtime_error("zemlo-xml: cannot write the output document '" + path + "': " + fault + ".") {}

namespace {

std::string os_error() { return std::strerror(errno); }

bool same_file(const struct stat& a, const std::string& path) {
  struct stat b;
  return stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

void prepare_output_path(const std::string& path, const std::vector<std::string>& inputs) {
  if (path.empty()) throw output_file_error(path, "the path is empty");
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    for (const std::string& input : inputs)
      if (same_file(st, input)) throw output_file_error(path, "it is the input file " + input);
    if (S_ISDIR(st.st_mode)) throw output_file_error(path, std::strerror(EISDIR));
    // A document left by an earlier run must never pass for this run's.
    if (S_ISREG(st.st_mode) && unlink(path.c_str()) != 0 && errno != ENOENT)
      throw output_file_error(path, "the previous document cannot be removed: " + os_error());
  }
  // Found out now, not after a long simulation. Devices and pipes are
  // opened as they are (without blocking on a pipe that has no reader).
  const bool exists = stat(path.c_str(), &st) == 0;
  const int fd = exists ? open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)
                        : open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw output_file_error(path, os_error());
  close(fd);
  if (!exists) unlink(path.c_str());
}

namespace {

bool write_all(int fd, const char* text, std::size_t size, std::string& fault) {
  if (write_whole(fd, text, size)) return true;
  fault = errno != 0 ? os_error() : "nothing could be written";
  return false;
}

// A device or a pipe at the path is written as it is.
void write_output_stream(const std::string& path, const char* text, std::size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) throw output_file_error(path, os_error());
  std::string fault;
  write_all(fd, text, size, fault);
  if (close(fd) != 0 && fault.empty()) fault = os_error();
  if (!fault.empty()) throw output_file_error(path, fault);
}

// Writes the whole text at path; on any failure nothing is left at the path
// and output_file_error is thrown. A file is written whole beside the path
// (unnamed when the file system allows, else path.part), made durable and
// only then given the path: whatever ends the process meanwhile, a document
// found at the path is whole.
void write_output_file(const std::string& path, const char* text, std::size_t size) {
  if (path.empty()) throw output_file_error(path, "the path is empty");
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return write_output_stream(path, text, size);
  const std::string part = path + ".part";
  int fd = open(folder_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  const bool unnamed = fd >= 0;
  if (!unnamed) fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw output_file_error(path, os_error());
  std::string fault;
  if (write_all(fd, text, size, fault) && fsync(fd) != 0) fault = os_error();
  if (fault.empty() && unnamed) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // The path is free unless something made it since the run began:
    // then it is replaced, as a write over it would.
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      const bool taken = errno == EEXIST;
      unlink(part.c_str());
      if (!taken || linkat(AT_FDCWD, self.c_str(), AT_FDCWD, part.c_str(), AT_SYMLINK_FOLLOW) != 0 ||
          rename(part.c_str(), path.c_str()) != 0) {
        fault = os_error();
        unlink(part.c_str());
      }
    }
  }
  if (close(fd) != 0 && fault.empty()) fault = os_error();
  if (fault.empty() && !unnamed && rename(part.c_str(), path.c_str()) != 0) fault = os_error();
  if (fault.empty()) return;
  if (!unnamed) unlink(part.c_str());
  throw output_file_error(path, fault);
}

using namespace sc_core;

const xmlChar* X(const char* text) { return as_xml(text); }

// A document with the root of an output interface.
struct output_document {
  xmlDocPtr doc;
  xmlNodePtr root;

  explicit output_document(const char* root_name, const char* xmlns, const char* version) {
    doc = xmlNewDoc(X("1.0"));
    root = xmlNewNode(nullptr, X(root_name));
    xmlDocSetRootElement(doc, root);
    xmlNewProp(root, X("xmlns"), X(xmlns));
    xmlNewProp(root, X("version"), X(version));
  }
  ~output_document() { xmlFreeDoc(doc); }
  output_document(const output_document&) = delete;
  output_document& operator=(const output_document&) = delete;

  // No unit attribute: the MULTICUBE output interface has none (explorers
  // that validate the document refuse it); a value is already in the unit
  // its definition asked for.
  xmlNodePtr metric(const std::string& name, const std::string& value) {
    xmlNodePtr node = xmlNewChild(root, nullptr, X("system_metric"), nullptr);
    xmlNewProp(node, X("name"), X(name.c_str()));
    xmlNewProp(node, X("value"), X(value.c_str()));
    return node;
  }
  // The document as it is saved; false when it could not be formatted.
  bool format(std::string& formatted) const {
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc, &text, &size, "UTF-8", 1);
    if (text == nullptr) return false;
    std::unique_ptr<xmlChar, void (*)(void*)> kept(text, xmlFree);
    formatted.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
    return true;
  }
  void save(const char* path) {
    std::string text;
    if (!format(text)) throw output_file_error(path, "the document could not be formatted");
    write_output_file(path, text.data(), text.size());
  }
};

// ---------------------------------------------------------------- metrics

// One value of a metric, written by each document in its own form.
struct metric_value_t {
  enum form_t { REAL, COUNT, FLAG, TIME, TEXT } form;
  double real;
  unsigned long long count;
  bool flag;
  sc_time time;
  std::string text = "";
};
metric_value_t real_value(double v) { return {metric_value_t::REAL, v, 0, false, SC_ZERO_TIME}; }
metric_value_t count_value(unsigned long long v) { return {metric_value_t::COUNT, 0.0, v, false, SC_ZERO_TIME}; }
metric_value_t flag_value(bool v) { return {metric_value_t::FLAG, 0.0, 0, v, SC_ZERO_TIME}; }
metric_value_t time_value(const sc_time& v) { return {metric_value_t::TIME, 0.0, 0, false, v}; }
metric_value_t text_value(std::string v) { return {metric_value_t::TEXT, 0.0, 0, false, SC_ZERO_TIME, std::move(v)}; }

// The analysis beside the simulation: a verdict, the test, and bounds; what
// no analysis covers is written as the text that says so.
metric_value_t analysis_verdict_value(scheduler& s) {
  const scheduler_analysis_t& a = analysis_of(s);
  return a.applies ? flag_value(a.schedulable) : text_value("none");
}
metric_value_t analysed_bound_value(task_info_t& t) {
  sc_time bound;
  std::string instead;
  return analysed_max_response_time(t, bound, instead) ? time_value(bound) : text_value(instead);
}

double task_utilization(task_info_t& t) {
  return t.get_scheduler() != nullptr ? t.get_scheduler()->get_task_utilization(t.name()) : 0.0;
}

// The getters of the channel metrics (the same for every token type).
enum channel_getter_t {
  WRITE_THROUGHPUT, READ_THROUGHPUT, WRITE_STATIONARY, READ_STATIONARY, NORMALIZED_WRITE, NORMALIZED_READ,
  NORMALIZED_WRITE_STATIONARY, NORMALIZED_READ_STATIONARY, WRITE_PERIOD, READ_PERIOD
};

template <class T>
double channel_value(fifo_buffer<T>& ch, channel_getter_t getter, const char* unit) {
  switch (getter) {
    case WRITE_THROUGHPUT: return ch.get_write_throughput(unit);
    case READ_THROUGHPUT: return ch.get_read_throughput(unit);
    case WRITE_STATIONARY: return ch.get_write_stationary_throughput(unit);
    case READ_STATIONARY: return ch.get_read_stationary_throughput(unit);
    case NORMALIZED_WRITE: return ch.get_normalized_write_throughput(unit);
    case NORMALIZED_READ: return ch.get_normalized_read_throughput(unit);
    case NORMALIZED_WRITE_STATIONARY: return ch.get_normalized_write_stationary_throughput(unit);
    case NORMALIZED_READ_STATIONARY: return ch.get_normalized_read_stationary_throughput(unit);
    case WRITE_PERIOD: return ch.get_write_period(unit);
    case READ_PERIOD: return ch.get_read_period(unit);
  }
  return 0.0;
}

// How a metric's unit is handled.
enum unit_rule_t {
  NO_UNIT,       // a plain number
  TIME_UNIT,     // a time, in seconds times the factor of the definition's unit prefix
  CHANNEL_UNIT,  // the definition's unit is handed to the channel getter
};

// The metrics of every document, in the order the full and native documents
// write them: the selected document looks its metrics up here, the full
// one writes the rows marked in_full, the native one the rows with a
// native name.
struct metric_row_t {
  const char* kind;  // "rtos", "task" or "comm_synch"
  const char* name;
  unit_rule_t unit_rule;
  metric_value_t (*rtos_getter)(scheduler&);
  metric_value_t (*task_getter)(task_info_t&);
  channel_getter_t channel_getter;
  bool write_side;      // a channel metric measured on the writing side
  bool in_full;         // written by the full document
  const char* native;   // element of the native document, or null
  const char* periodic; // for response times, which only periodic tasks have: what the message calls it
};

const metric_row_t metric_table[] = {
    {"rtos", "tasks_utilization", NO_UNIT, [](scheduler& s) { return real_value(s.get_tasks_utilization()); },
     nullptr, WRITE_THROUGHPUT, false, true, nullptr, nullptr},
    {"rtos", "sched_utilization", NO_UNIT, [](scheduler& s) { return real_value(s.get_scheduler_utilization()); },
     nullptr, WRITE_THROUGHPUT, false, true, "sched_utilization", nullptr},
    {"rtos", "plat_utilization", NO_UNIT, [](scheduler& s) { return real_value(s.get_platform_utilization()); },
     nullptr, WRITE_THROUGHPUT, false, true, "plat_utilization", nullptr},
    {"rtos", "number_of_schedulings", NO_UNIT,
     [](scheduler& s) { return count_value(s.get_number_of_schedulings()); }, nullptr, WRITE_THROUGHPUT, false,
     true, "number_of_schedulings", nullptr},
    {"rtos", "number_of_context_switches", NO_UNIT,
     [](scheduler& s) { return count_value(s.get_number_of_context_switches()); }, nullptr, WRITE_THROUGHPUT,
     false, true, nullptr, nullptr},
    {"rtos", "starvation", NO_UNIT, [](scheduler& s) { return flag_value(s.assess_starvation()); }, nullptr,
     WRITE_THROUGHPUT, false, true, "starvation", nullptr},
    {"rtos", "miss_deadlines", NO_UNIT, [](scheduler& s) { return flag_value(s.miss_deadlines()); }, nullptr,
     WRITE_THROUGHPUT, false, true, "miss_deadlines", nullptr},
    {"rtos", "schedulable_by_analysis", NO_UNIT, analysis_verdict_value, nullptr, WRITE_THROUGHPUT, false, true,
     nullptr, nullptr},
    {"rtos", "analysis", NO_UNIT, [](scheduler& s) { return text_value(analysis_of(s).test); }, nullptr,
     WRITE_THROUGHPUT, false, true, nullptr, nullptr},
    {"task", "utilization", NO_UNIT, nullptr, [](task_info_t& t) { return real_value(task_utilization(t)); },
     WRITE_THROUGHPUT, false, true, "task_utilization", nullptr},
    {"task", "max_response_time", TIME_UNIT, nullptr,
     [](task_info_t& t) { return time_value(t.max_response_time()); }, WRITE_THROUGHPUT, false, true, nullptr,
     "max."},
    {"task", "location_of_worst_case_response_time", TIME_UNIT, nullptr,
     [](task_info_t& t) { return time_value(t.location_of_worst_case_response_time()); }, WRITE_THROUGHPUT, false,
     true, nullptr, "max. location"},
    {"task", "analysed_max_response_time", TIME_UNIT, nullptr, analysed_bound_value, WRITE_THROUGHPUT, false,
     true, nullptr, "analysed max."},
    {"task", "miss_deadline", NO_UNIT, nullptr, [](task_info_t& t) { return flag_value(t.miss_deadline()); },
     WRITE_THROUGHPUT, false, true, "miss_deadline", nullptr},
    {"comm_synch", "throughput", CHANNEL_UNIT, nullptr, nullptr, WRITE_THROUGHPUT, true, false, nullptr, nullptr},
    {"comm_synch", "write_throughput", CHANNEL_UNIT, nullptr, nullptr, WRITE_THROUGHPUT, true, false, nullptr,
     nullptr},
    {"comm_synch", "read_throughput", CHANNEL_UNIT, nullptr, nullptr, READ_THROUGHPUT, false, false, nullptr,
     nullptr},
    {"comm_synch", "stationary_throughput", CHANNEL_UNIT, nullptr, nullptr, WRITE_STATIONARY, true, false, nullptr,
     nullptr},
    {"comm_synch", "write_stationary_throughput", CHANNEL_UNIT, nullptr, nullptr, WRITE_STATIONARY, true, false,
     nullptr, nullptr},
    {"comm_synch", "read_stationary_throughput", CHANNEL_UNIT, nullptr, nullptr, READ_STATIONARY, false, false,
     nullptr, nullptr},
    {"comm_synch", "normalized_throughput", CHANNEL_UNIT, nullptr, nullptr, NORMALIZED_WRITE, true, false, nullptr,
     nullptr},
    {"comm_synch", "normalized_write_throughput", CHANNEL_UNIT, nullptr, nullptr, NORMALIZED_WRITE, true, false,
     nullptr, nullptr},
    {"comm_synch", "normalized_read_throughput", CHANNEL_UNIT, nullptr, nullptr, NORMALIZED_READ, false, false,
     nullptr, nullptr},
    {"comm_synch", "normalized_stationary_throughput", CHANNEL_UNIT, nullptr, nullptr, NORMALIZED_WRITE_STATIONARY,
     true, false, nullptr, nullptr},
    {"comm_synch", "normalized_write_stationary_throughput", CHANNEL_UNIT, nullptr, nullptr,
     NORMALIZED_WRITE_STATIONARY, true, false, nullptr, nullptr},
    {"comm_synch", "normalized_read_stationary_throughput", CHANNEL_UNIT, nullptr, nullptr,
     NORMALIZED_READ_STATIONARY, false, false, nullptr, nullptr},
    {"comm_synch", "write_period", CHANNEL_UNIT, nullptr, nullptr, WRITE_PERIOD, true, false, nullptr, nullptr},
    {"comm_synch", "read_period", CHANNEL_UNIT, nullptr, nullptr, READ_PERIOD, false, false, nullptr, nullptr},
};

const metric_row_t* find_metric(const std::string& kind, const std::string& name) {
  for (const metric_row_t& row : metric_table)
    if (kind == row.kind && name == row.name) return &row;
  return nullptr;
}

// A real value that is not finite would reach the document as "nan" or
// "inf": the run measured nothing for it.
double finite_or_error(const std::string& metric, double v) {
  if (!std::isfinite(v))
    ZEMLO_XML_ERROR("Metric " + metric + " has no value (" + std::to_string(v) +
                    "): the run measured no time for it.");
  return v;
}

std::string real_text(const std::string& metric, double value) {
  std::unique_ptr<char[]> text(ext_to_string(finite_or_error(metric, value)));
  return text.get();
}

const char* unit_text(const system_metric_definition_t* def) { return def->unit ? def->unit : "-"; }

// The three parts of "kind/element/metric" or "kind__element__metric".
struct metric_name_t {
  std::string kind, element, metric;
};

// Splits a metric name; an error quoting it unless it has three non-empty
// parts. Element names hold no "/". Design-space explorers that allow only
// [A-Za-z_][A-Za-z0-9_]* in a metric name get "__" between the parts: no
// kind or metric holds "__" or begins or ends with "_", so the first and the
// last "__" are the separators even when the element's name holds "__".
bool split_metric_name(const char* name, metric_name_t& parts) {
  const std::string text = name != nullptr ? name : "";
  const bool slashes = text.find('/') != std::string::npos;
  const std::string separator = slashes ? "/" : "__";
  const size_t first = text.find(separator);
  const size_t second = slashes ? text.find('/', first + 1) : text.rfind(separator);
  // Two separators, not overlapping ("a___b" has one), and no third "/".
  const bool three = first != std::string::npos && second != std::string::npos &&
                     second >= first + separator.size() &&
                     (!slashes || text.find('/', second + 1) == std::string::npos);
  if (three) {
    const size_t element = first + separator.size();
    parts = {text.substr(0, first), text.substr(element, second - element), text.substr(second + separator.size())};
    if (!parts.kind.empty() && !parts.element.empty() && !parts.metric.empty()) return true;
  }
  ZEMLO_XML_ERROR("Metric name '" + text +
                  "' is malformed: a metric name has three parts, kind/element/metric or kind__element__metric "
                  "(such as rtos/rtos1/sched_utilization or rtos__rtos1__sched_utilization).");
  return false;
}

// What a selected metric refers to, resolved (each lookup failure is an
// error with the message of its kind).
struct selected_metric_t {
  const system_metric_definition_t* def;
  metric_name_t parts;
  const metric_row_t* row = nullptr;
  scheduler* rtos = nullptr;
  task_info_t* task = nullptr;
};

// The element (task or scheduler) a metric names, with a known metric of
// its kind; otherwise the kind's error for a missing element or an unknown
// metric.
template <class element_t>
element_t* metric_subject(std::vector<element_t*>& elements, const metric_name_t& p, const metric_row_t* row,
                          const std::string& missing, const std::string& unknown) {
  element_t* found = find_by_name(elements, p.element.c_str());
  if (found == nullptr) {
    ZEMLO_XML_ERROR(missing);
  } else if (row == nullptr) {
    ZEMLO_XML_ERROR("Report of task metric " + p.metric + " failed. Such task metric name is not recognized by "
                    "ZemLO.\n" + unknown);
    found = nullptr;
  }
  return found;
}

bool resolve_metric(const system_metric_definition_t* def, std::vector<scheduler*>& RTOS,
                    std::vector<task_info_t*>& app_task, const channel_registries_t& channels, selected_metric_t& m) {
  m.def = def;
  if (!split_metric_name(def->name, m.parts)) return false;
  const metric_name_t& p = m.parts;
  m.row = find_metric(p.kind, p.metric);
  if (p.kind == "task") {
    m.task = metric_subject(app_task, p, m.row,
                            "Report of task " + p.element +
                                " metric failed because such a task does not exist in the description.",
                            " Current supported  task metrics are: utilization, max_response_time, "
                            "location_of_worst_case_response_time and miss_deadline.");
    if (m.task == nullptr) return false;
    if (m.row->unit_rule == TIME_UNIT && def->unit != nullptr && !is_prefixed_unit(as_xml(def->unit), "s")) {
      ZEMLO_XML_ERROR(std::string("Unit ") + def->unit + " of metric " + def->name +
                      " is not a time unit (fs, ps, ns, us, ms or s).");
      return false;
    }
  } else if (p.kind == "rtos") {
    m.rtos = metric_subject(RTOS, p, m.row,
                            "Report of sched " + p.element +
                                " metric failed because such an schedulerdoes not exit in the description.",
                            " Current supported rtos metrics are: sched_utilization, plat_utilization, "
                            "number_of_schedulings , number_of_context_switches, starvation and miss_deadlines.");
    if (m.rtos == nullptr) return false;
  } else if (p.kind == "comm_synch") {
    if (!channels.with_channel(p.element, [](auto&) {})) {
      ZEMLO_XML_ERROR("Report of comm&synch element " + p.element +
                      " metric failed because such comm&synch element does not exist in the description.");
      return false;
    }
  } else {
    ZEMLO_XML_ERROR("Element " + p.kind + " not recognized as base element with metric.");
    return false;
  }
  return true;
}

// Formats a value for a MULTICUBE document; flags as "true"/"false" (full)
// or "1"/"0" (selected). A time is written in seconds times unit_factor.
std::string multicube_text(const std::string& metric, const metric_value_t& v, bool flags_as_words,
                           double unit_factor = 1.0) {
  switch (v.form) {
    case metric_value_t::REAL: return real_text(metric, v.real);
    case metric_value_t::COUNT: return std::to_string(v.count);
    case metric_value_t::FLAG: return flags_as_words ? (v.flag ? "true" : "false") : (v.flag ? "1" : "0");
    case metric_value_t::TIME: return real_text(metric, v.time.to_seconds() * unit_factor);
    case metric_value_t::TEXT: return v.text;
  }
  return "";
}

// Writes one selected metric into node.
void write_selected_metric(xmlNodePtr node, const selected_metric_t& m, const channel_registries_t& channels) {
  const metric_row_t* row = m.row;
  const metric_name_t& p = m.parts;
  if (m.task != nullptr) {
    if (row->periodic != nullptr && !m.task->is_periodic()) {
      ZEMLO_XML_ERROR("Report of metric " + p.metric + " for task " + p.element +
                                          ", which is not periodic." + "Zemlo currently reports response times (" +
                                          row->periodic + ") for periodic tasks.\n");
      return;
    }
    // No unit: seconds (the prefix factor of an empty unit is 1).
    const double factor = row->unit_rule == TIME_UNIT ? conv_isu_factor(m.def->unit ? m.def->unit[0] : '\0') : 1.0;
    xmlSetProp(node, X("value"), X(multicube_text(m.def->name, row->task_getter(*m.task), false, factor).c_str()));
  } else if (m.rtos != nullptr) {
    xmlSetProp(node, X("value"), X(multicube_text(m.def->name, row->rtos_getter(*m.rtos), false).c_str()));
  } else {
    double value = 0.0;
    channels.with_channel(p.element, [&](auto& ch) {
      if (row != nullptr) value = channel_value(ch, row->channel_getter, m.def->unit);
    });
    if (row == nullptr) {
      ZEMLO_XML_ERROR("Report of synch&comm metric " + p.metric +
                      " failed. Such syn&comm metric name is not recognized by ZemLO.\n" +
                      " Current supported syn&comm metrics are: [write_(def.)|read_]throughput (bps/Bps/Kbps/Mbps), "
                      "[write_(def.)|read_]stationary_throughput (bps/Bps/Kbps/Mbps), normalized_[write_(def.)|read_]"
                      "throughput (Hz/KHz/MHz/GHz/THz), normalized_[write(def.)|read]_stationary_throughput "
                      "(Hz/KHz/MHz/GHz/THz).");
      return;
    }
    xmlSetProp(node, X("value"), X(real_text(m.def->name, value).c_str()));
  }
}

}  // namespace

void getSelectedOutputMetrics(char* smd_file_name, selected_metrics_t& selected_ometrics) {
  xmlDocPtr doc = read_xml_file(smd_file_name);
  if (doc == nullptr) {
    ZEMLO_XML_ERROR(std::string("While parsing the System Metric Definition file: ") + smd_file_name + ".");
    return;
  }
  xmlXPathObjectPtr set = getNodeSet(
      doc, "/*[local-name()='design_space']/*[local-name()='system_metrics']/*[local-name()='system_metric']");
  if (set == nullptr) {
    ZEMLO_XML_ERROR("No metrics were defined for the output");
    return;
  }
  for (int i = 0; i < set->nodesetval->nodeNr; ++i) {
    xmlNodePtr node = set->nodesetval->nodeTab[i];
    xmlChar* name = xmlGetProp(node, X("name"));
    if (name == nullptr) {
      ZEMLO_XML_ERROR("The " + std::to_string(i) +
                                          "-th output system metric definition does not have parameter name.");
      continue;
    }
    xmlChar* unit = xmlGetProp(node, X("unit"));
    if (unit == nullptr)
      ZEMLO_XML_WARNING("Metric " + std::string(text_of(name)) +
                        " definition contains no unit. The reference default unit is assumed");
    auto* def = new system_metric_definition_t{reinterpret_cast<char*>(name), reinterpret_cast<const char*>(unit)};
    selected_ometrics[def->name] = def;
  }
  xmlXPathFreeObject(set);
  // The names and units live on in the definitions; the document is kept.
}

void enable_measurements_for_MULTICUBE_selected_output(char* smd_file_name, std::vector<scheduler*>& RTOS,
                                                       std::vector<task_info_t*>& app_task,
                                                       const channel_registries_t& channels) {
  selected_metrics_t metrics;
  getSelectedOutputMetrics(smd_file_name, metrics);
  // Every metric is resolved now: a bad name is refused before any time is
  // simulated, not after.
  for (auto& entry : metrics) {
    const system_metric_definition_t* def = entry.second;
    ZEMLO_XML_INFO(std::string("Enabling measurement of metric: ") + def->name + " (" + unit_text(def) + ")");
    selected_metric_t m;
    if (!resolve_metric(def, RTOS, app_task, channels, m) || m.parts.kind != "comm_synch") continue;
    if (m.row == nullptr) {
      ZEMLO_XML_ERROR("Enabling of comm&synch metric " + m.parts.metric +
                      " failed. Such comm&synch metric name is not recognized by ZemLO.\n" +
                      " Current supported comm&synch metrics are: (write) throughput (bps), (write) "
                      "stationary_throughput (bps), read_throughput (bps), and read_stationary_throughput (bps).");
      continue;
    }
    channels.with_channel(m.parts.element, [&](auto& ch) {
      if (m.row->write_side)
        ch.measure_write_throughput();
      else
        ch.measure_read_throughput();
    });
  }
}

void create_MULTICUBE_selected_output(char* xml_out_file, char* smd_file_name, std::vector<scheduler*>& RTOS,
                                      std::vector<task_info_t*>& app_task, const channel_registries_t& channels) {
  selected_metrics_t metrics;
  getSelectedOutputMetrics(smd_file_name, metrics);
  output_document out("simulator_output_interface", multicube_namespace, multicube_version);
  for (auto& entry : metrics) {
    const system_metric_definition_t* def = entry.second;
    ZEMLO_XML_INFO(std::string("Reporting metric: ") + def->name + " (" + unit_text(def) + ")");
    xmlNodePtr node = xmlNewChild(out.root, nullptr, X("system_metric"), nullptr);
    xmlNewProp(node, X("name"), X(def->name));
    selected_metric_t m;
    if (resolve_metric(def, RTOS, app_task, channels, m)) write_selected_metric(node, m, channels);
  }
  out.save(xml_out_file);
}

void create_MULTICUBE_full_output(char* xml_out_file, std::vector<scheduler*>& RTOS,
                                  std::vector<task_info_t*>& app_task) {
  output_document out("simulator_output_interface", multicube_namespace, multicube_version);
  for (scheduler* s : RTOS)
    for (const metric_row_t& row : metric_table)
      if (row.in_full && row.rtos_getter != nullptr) {
        const std::string name = std::string("rtos/") + s->name() + "/" + row.name;
        out.metric(name, multicube_text(name, row.rtos_getter(*s), true));
      }
  for (task_info_t* t : app_task)
    for (const metric_row_t& row : metric_table)
      if (row.in_full && row.task_getter != nullptr && (row.periodic == nullptr || t->is_periodic())) {
        const std::string name = std::string("task/") + t->name() + "/" + row.name;
        out.metric(name, multicube_text(name, row.task_getter(*t), true));  // times in seconds
      }
  out.save(xml_out_file);
}

namespace {

struct error_document : output_document {
  error_document(bool fatal_for_exploration, const char* error_reason_msg)
      : output_document("simulator_output_interface", multicube_namespace, multicube_version) {
    xmlNodePtr error = xmlNewChild(root, nullptr, X("error"), nullptr);
    xmlNewProp(error, X("reason"), X(error_reason_msg ? error_reason_msg : ""));
    xmlNewProp(error, X("kind"), X(fatal_for_exploration ? "fatal" : "non-fatal"));
  }
};

}  // namespace

void create_MULTICUBE_error_output(char* xml_out_file, bool fatal_for_exploration, const char* error_reason_msg) {
  error_document(fatal_for_exploration, error_reason_msg).save(xml_out_file);
}

std::string MULTICUBE_error_output_text(bool fatal_for_exploration, const char* error_reason_msg) {
  std::string text;
  error_document(fatal_for_exploration, error_reason_msg).format(text);
  return text;
}

std::string MULTICUBE_error_reason_line(const char* error_reason_msg) {
  std::string line = std::string("zemlo-xml: ") + (error_reason_msg ? error_reason_msg : "");
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line;
}

void create_ZemLO_XML_output(char* xml_out_file, std::vector<scheduler*>& RTOS, std::vector<task_info_t*>& app_task) {
  output_document out("output", "location to be defined", "1.4");
  // Real values always in the fixed "%f" form; flags as words.
  auto text = [](const std::string& metric, const metric_value_t& v) {
    if (v.form != metric_value_t::REAL) return multicube_text(metric, v, true);
    char fixed[number_text_size];
    std::snprintf(fixed, sizeof fixed, "%f", finite_or_error(metric, v.real));
    return std::string(fixed);
  };
  auto child = [](xmlNodePtr parent, const char* name, const std::string& value) {
    xmlNewTextChild(parent, nullptr, X(name), X(value.c_str()));
  };
  for (scheduler* s : RTOS) {
    xmlNodePtr rpt = xmlNewChild(out.root, nullptr, X("rtos_rpt"), nullptr);
    child(rpt, "name", s->name());
    for (const metric_row_t& row : metric_table)
      if (row.native != nullptr && row.rtos_getter != nullptr)
        child(rpt, row.native, text(std::string("rtos/") + s->name() + "/" + row.name, row.rtos_getter(*s)));
  }
  for (task_info_t* t : app_task) {
    xmlNodePtr rpt = xmlNewChild(out.root, nullptr, X("task_rpt"), nullptr);
    child(rpt, "name", t->name());
    for (const metric_row_t& row : metric_table)
      if (row.native != nullptr && row.task_getter != nullptr)
        child(rpt, row.native, text(std::string("task/") + t->name() + "/" + row.name, row.task_getter(*t)));
  }
  out.save(xml_out_file);
}

}  // namespace zemlo
