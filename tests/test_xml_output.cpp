// The output documents: the full and selected MULTICUBE metrics, the error
// document and the native report, read back from their files.
#include "xml_test_support.h"

#include <libxml/tree.h>

#include "create_output.h"
#include "zemlo_xml_utils.h"

using namespace sc_core;
using namespace zemlo;
using zt::ms;

namespace {
struct metric_row {
  std::string name, value, unit;
  bool operator==(const metric_row& o) const { return name == o.name && value == o.value && unit == o.unit; }
};
// Lets the test framework print rows in readable form when a comparison of rows or of whole
// vectors fails.
std::ostream& operator<<(std::ostream& os, const metric_row& r) {
  return os << "{" << r.name << ", " << r.value << ", " << r.unit << "}";
}

std::string attribute(xmlNode* node, const char* name) {
  xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string s = v ? reinterpret_cast<char*>(v) : "<none>";
  // xmlGetProp hands over an allocated copy that the caller must free, so it is released once the
  // text is in the string. For an absent attribute this frees a null pointer, which does nothing.
  xmlFree(v);
  return s;
}

// Root attributes and the system_metric rows of an output document.
struct output_read {
  std::string root, xmlns, version;
  std::vector<metric_row> rows;
  // Kept apart from the rows because these look attributes up by name and so lose the order in
  // which they were written.
  std::vector<std::string> attribute_order;  // of the first metric
};

// Reads the document back through libxml2, so escapes are resolved and the layout of the file does
// not matter. The metrics are expected directly below the root.
output_read read_output(const std::string& path) {
  output_read out;
  xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, 0);
  // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
  // and an empty result is returned; the caller's own checks then fail without touching a null
  // document.
  EXPECT_NE(doc, nullptr) << path;
  if (doc == nullptr) return out;
  xmlNode* root = xmlDocGetRootElement(doc);
  out.root = reinterpret_cast<const char*>(root->name);
  // An attribute not named xmlns is taken as the version, so with several such attributes the last
  // one would be kept.
  for (xmlAttr* a = root->properties; a; a = a->next) {
    xmlChar* v = xmlNodeGetContent(a->children);
    (std::string(reinterpret_cast<const char*>(a->name)) == "xmlns" ? out.xmlns : out.version) =
        reinterpret_cast<char*>(v);
    xmlFree(v);
  }
  // The namespace declaration is an attribute named xmlns for libxml2's reader.
  if (root->nsDef && root->nsDef->href) out.xmlns = reinterpret_cast<const char*>(root->nsDef->href);
  // Text nodes, such as the line breaks and indentation between elements, are children too and
  // have to be skipped.
  for (xmlNode* n = root->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    // No row has been stored yet only at the first element, so the order is taken from that one.
    if (out.rows.empty())
      for (xmlAttr* a = n->properties; a; a = a->next) out.attribute_order.push_back(reinterpret_cast<const char*>(a->name));
    out.rows.push_back({attribute(n, "name"), attribute(n, "value"), attribute(n, "unit")});
  }
  // Frees the whole tree, including the names the nodes point to. Everything in the result has
  // been copied into strings before this.
  xmlFreeDoc(doc);
  return out;
}

// The output functions take char*, hence the cast. The pointer refers to the string inside the
// temp_file, which must therefore outlive the call.
char* path_of(zt::temp_file& f) { return const_cast<char*>(f.path.c_str()); }

// A small simulated model: cpu runs a periodic task (WCET 2 ms, period
// 10 ms) and an aperiodic one fed by a float channel, a token every 10 ms;
// cpu2 runs a task that misses every deadline (3 ms of work, deadline 2 ms).
struct small_model {
  std::vector<scheduler*> rtos;
  std::vector<task_info_t*> tasks;
  fifo_buffer<float>* ch;

  // Tasks, channel and schedulers are made in this order because the channel names its two tasks
  // and each scheduler takes a finished task set. The simulation is started separately, so that
  // measurements can be enabled between the two steps.
  void build() {
    // The task bodies are lambdas without captures, which can still use a static local. It is
    // filled in after the tasks are made, and so must be set before their bodies run.
    static fifo_buffer<float>* channel;
    // Does 2 ms of work before writing, so with releases at 0, 10, 20 and 30 ms the tokens appear
    // at 2, 12, 22 and 32 ms.
    task_info_t* per = zt::make_task("per", [] {
      for (;;) {
        consume(ms(2));
        channel->write(1.0f);
        wait_period();
      }
    });
    per->set_Period(ms(10));
    per->set_priority(1);
    // Has no period of its own: each turn of the loop starts with a read, so it is driven by the
    // tokens of the other task. Four tokens at 1 ms of work each make 4 ms in a run of 40 ms.
    task_info_t* aper = zt::make_task("aper", [] {
      for (;;) {
        channel->read();
        consume(ms(1));
      }
    });
    aper->set_priority(2);
    channel = ch = new fifo_buffer<float>("ch", 4, "per", "aper");
    // Entered under "ch", the same name the comm_synch/ch/... metrics of the tests refer to.
    fifo_buffer_float["ch"] = ch;
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({per, aper}), "cpu"));
    task_info_t* late = zt::periodic_task("late", ms(3), ms(10));
    // The deadline is set below the 3 ms of work, so the task misses it even though it has cpu2 to
    // itself.
    late->set_Deadline(ms(2));
    scheduler* s2 = zt::on_pe(new scheduler(zt::taskset_of({late}), "cpu2"));
    // The full output lists its metrics in the order of these two vectors, and the tests address
    // its rows by index, so a change of order or an added entry shifts those indices.
    rtos = {s, s2};
    tasks = {per, aper, late};
  }
  // 40 ms exactly: per runs 0-2, 10-12, ... and aper 1 ms after each token.
  void simulate() {
    // The limit is set before the start and lies beyond the 40 ms simulated, so it does not cut
    // the run short.
    set_global_simulation_time_limit(ms(100));
    sc_start(ms(40));
  }
};

// Opening of a metrics definition file; a test puts its system_metric elements between this and
// metrics_tail. This is the root of the input, while the documents written have the root
// simulator_output_interface.
const std::string metrics_head =
    "<design_space xmlns=\"http://www.multicube.eu/\" version=\"1.4\"><system_metrics>";
const std::string metrics_tail = "</system_metrics></design_space>";

// Writes the metrics named in the definition file, after the simulation. The rows come out sorted
// by name, not in the order of the definitions.
void write_selected(zt::temp_file& out, zt::temp_file& defs, small_model& m) {
  create_MULTICUBE_selected_output(path_of(out), path_of(defs), m.rtos, m.tasks, channel_registries_t());
}
// Has to be called after build() and before simulate() when channel metrics are asked for, with
// the same definition file that write_selected reads later.
void enable_selected(zt::temp_file& defs, small_model& m) {
  enable_measurements_for_MULTICUBE_selected_output(path_of(defs), m.rtos, m.tasks, channel_registries_t());
}
}  // namespace

// Nine rows for each of the two schedulers take indices 0 to 17. Then come five for per (18 to
// 22), two for aper (23 and 24) and five for late (25 to 29), 30 in all. An aperiodic task has no
// response-time rows, which is why aper has fewer. To find a row, add its offset to the start of
// its block: cpu2 starts at 9 and miss_deadlines has offset 6, so it is row 15.
TEST(XmlOutputFull, RtosThenTasksWithResponseTimesOfPeriodicTasksOnly) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    small_model m;
    m.build();
    m.simulate();
    zt::temp_file out("");
    create_MULTICUBE_full_output(path_of(out), m.rtos, m.tasks);
    const output_read doc = read_output(out.path);
    EXPECT_EQ(doc.root, "simulator_output_interface");
    EXPECT_EQ(doc.xmlns, "http://www.multicube.eu/");
    EXPECT_EQ(doc.version, "1.4");
    std::vector<std::string> names;
    for (const auto& r : doc.rows) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "rtos/cpu/tasks_utilization", "rtos/cpu/sched_utilization", "rtos/cpu/plat_utilization",
                         "rtos/cpu/number_of_schedulings", "rtos/cpu/number_of_context_switches",
                         "rtos/cpu/starvation", "rtos/cpu/miss_deadlines", "rtos/cpu/schedulable_by_analysis",
                         "rtos/cpu/analysis", "rtos/cpu2/tasks_utilization", "rtos/cpu2/sched_utilization",
                         "rtos/cpu2/plat_utilization", "rtos/cpu2/number_of_schedulings",
                         "rtos/cpu2/number_of_context_switches", "rtos/cpu2/starvation", "rtos/cpu2/miss_deadlines",
                         "rtos/cpu2/schedulable_by_analysis", "rtos/cpu2/analysis", "task/per/utilization",
                         "task/per/max_response_time", "task/per/location_of_worst_case_response_time",
                         "task/per/analysed_max_response_time", "task/per/miss_deadline", "task/aper/utilization",
                         "task/aper/miss_deadline", "task/late/utilization", "task/late/max_response_time",
                         "task/late/location_of_worst_case_response_time", "task/late/analysed_max_response_time",
                         "task/late/miss_deadline"}));
    ASSERT_EQ(doc.rows.size(), 30u);
    EXPECT_EQ(doc.rows[0].value, "0.300000");  // per 8 ms and aper 4 ms of 40 ms
    EXPECT_EQ(doc.rows[1], (metric_row{"rtos/cpu/sched_utilization", "0.000000", "<none>"}));
    EXPECT_EQ(doc.rows[3].value, std::to_string(m.rtos[0]->get_number_of_schedulings()));
    EXPECT_EQ(doc.rows[5].value, "false");
    EXPECT_EQ(doc.rows[6].value, "false");
    // cpu has a task that is not periodic: no analysis, and the documents
    // say why. cpu2's one task takes 3 ms for a deadline of 2 ms.
    EXPECT_EQ(doc.rows[7], (metric_row{"rtos/cpu/schedulable_by_analysis", "none", "<none>"}));
    EXPECT_EQ(doc.rows[8].value, "none: task aper is not periodic");
    EXPECT_EQ(doc.rows[9].value, "0.300000");  // late: 0-3 (late), then at its releases: 10-13, 20-23, 30-33
    EXPECT_EQ(doc.rows[15].value, "true");
    EXPECT_EQ(doc.rows[16].value, "false");
    EXPECT_EQ(doc.rows[17].value, "response-time analysis, preemptive fixed priorities");
    // Times in seconds, without a unit attribute (the interface has none).
    EXPECT_EQ(doc.rows[18], (metric_row{"task/per/utilization", "0.200000", "<none>"}));
    EXPECT_EQ(doc.rows[19], (metric_row{"task/per/max_response_time", "0.002000", "<none>"}));
    EXPECT_EQ(doc.rows[20], (metric_row{"task/per/location_of_worst_case_response_time", "0.000000", "<none>"}));
    EXPECT_EQ(doc.rows[21], (metric_row{"task/per/analysed_max_response_time", "none", "<none>"}));
    EXPECT_EQ(doc.rows[22].value, "false");
    EXPECT_EQ(doc.rows[23].value, "0.100000");
    EXPECT_EQ(doc.rows[28], (metric_row{"task/late/analysed_max_response_time", "0.003000", "<none>"}));
    EXPECT_EQ(doc.rows[29].value, "true");
    EXPECT_EQ(doc.attribute_order, (std::vector<std::string>{"name", "value"}));
  });
}

// Values in the unit asked for, written without a unit attribute (the
// MULTICUBE output interface has none).
TEST(XmlOutputSelected, NameOrderUnitsAndValueForms) {
  // The definitions are deliberately not in alphabetical order, while the rows are expected sorted
  // by name. The 2 ms response becomes 2000 in us. For the throughput, 4 tokens of 32 bits are 128
  // bits, the last written at 32 ms, which gives 4000 bits per second. The read period asked for
  // in "m" comes back in milliseconds. A missed deadline is written here as 0 or 1, where the full
  // output has false or true. Since reports return in this mode, the closing check is what would
  // reveal an error.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    small_model m;
    m.build();
    zt::temp_file defs(metrics_head +
                       "<system_metric name=\"task/per/max_response_time\" unit=\"us\"/>"
                       "<system_metric name=\"task/late/miss_deadline\"/>"
                       "<system_metric name=\"rtos/cpu/miss_deadlines\"/>"
                       "<system_metric name=\"rtos/cpu/number_of_schedulings\"/>"
                       "<system_metric name=\"task/per/location_of_worst_case_response_time\" unit=\"ms\"/>"
                       "<system_metric name=\"comm_synch/ch/throughput\" unit=\"b\"/>"
                       "<system_metric name=\"comm_synch/ch/read_period\" unit=\"m\"/>"
                       "<system_metric name=\"task/aper/utilization\"/>" +
                       metrics_tail);
    enable_selected(defs, m);
    m.simulate();
    zt::temp_file out("");
    write_selected(out, defs, m);
    const output_read doc = read_output(out.path);
    const std::string schedulings = std::to_string(m.rtos[0]->get_number_of_schedulings());
    EXPECT_EQ(doc.rows, (std::vector<metric_row>{
                            {"comm_synch/ch/read_period", "10.000000", "<none>"},  // in ms
                            {"comm_synch/ch/throughput", "4000.000000", "<none>"},  // 4 tokens of 32 bits by 32 ms
                            {"rtos/cpu/miss_deadlines", "0", "<none>"},
                            {"rtos/cpu/number_of_schedulings", schedulings, "<none>"},
                            {"task/aper/utilization", "0.100000", "<none>"},
                            {"task/late/miss_deadline", "1", "<none>"},
                            {"task/per/location_of_worst_case_response_time", "0.000000", "<none>"},
                            {"task/per/max_response_time", "2000.000000", "<none>"},  // in us
                        }));
    EXPECT_EQ(doc.attribute_order, (std::vector<std::string>{"name", "value"}));
    EXPECT_TRUE(zt::texts(SC_ERROR).empty());
  });
}

// The spelling explorers allow in a metric name, kind__element__metric,
// measures what kind/element/metric does; each metric is written back under
// the very name it was asked by.
TEST(XmlOutputSelected, BothSpellingsOfAMetricName) {
  // Six requests must give six rows: the two spellings of a metric are not merged into one. The
  // rows are sorted by the name as written, and '/' comes before '_' in ASCII, so each slash form
  // stands directly ahead of its underscore twin.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    small_model m;
    m.build();
    zt::temp_file defs(metrics_head +
                       "<system_metric name=\"task__per__max_response_time\" unit=\"us\"/>"
                       "<system_metric name=\"task/per/max_response_time\" unit=\"us\"/>"
                       "<system_metric name=\"comm_synch__ch__read_period\" unit=\"m\"/>"
                       "<system_metric name=\"comm_synch/ch/read_period\" unit=\"m\"/>"
                       "<system_metric name=\"rtos__cpu2__miss_deadlines\"/>"
                       "<system_metric name=\"rtos/cpu2/miss_deadlines\"/>" +
                       metrics_tail);
    enable_selected(defs, m);
    m.simulate();
    zt::temp_file out("");
    write_selected(out, defs, m);
    EXPECT_EQ(read_output(out.path).rows, (std::vector<metric_row>{
                                              {"comm_synch/ch/read_period", "10.000000", "<none>"},
                                              {"comm_synch__ch__read_period", "10.000000", "<none>"},
                                              {"rtos/cpu2/miss_deadlines", "1", "<none>"},
                                              {"rtos__cpu2__miss_deadlines", "1", "<none>"},
                                              {"task/per/max_response_time", "2000.000000", "<none>"},
                                              {"task__per__max_response_time", "2000.000000", "<none>"},
                                          }));
    EXPECT_TRUE(zt::texts(SC_ERROR).empty());
  });
}

// These refusals come while the output is written, after the simulation. Each definition file
// holds a single metric, so the error can come from that one alone.
TEST(XmlOutputSelected, RefusedMetrics) {
  // The metric is the complete XML element, not just its name, so that a case can add a unit
  // attribute.
  struct refusal {
    std::string metric;
    std::string type;
    std::string text;
  };
  // Builds the element and the expected message from the same name, because the message quotes the
  // name whole rather than the part at fault.
  const auto malformed = [](const std::string& name) {
    return refusal{"<system_metric name=\"" + name + "\"/>", "ZemLO/xml",
                   "Metric name '" + name + "' is malformed: a metric name has three parts, kind/element/metric or "
                   "kind__element__metric (such as rtos/rtos1/sched_utilization or rtos__rtos1__sched_utilization)."};
  };
  // Messages are compared exactly, spacing and line breaks included. Among the malformed names,
  // "rtos____starvation" has an empty middle part, "task__per__" an empty last and
  // "__per__utilization" an empty first one, while "task___per" yields just two parts and the name
  // ending in "/s" four. A name with three parts passes that check and is then refused for its
  // kind, its element or its metric, with the same message in either spelling. In the last case
  // the name is valid and the unit is not.
  const std::vector<refusal> cases = {
      {"<system_metric name=\"task/aper/max_response_time\" unit=\"ms\"/>", "ZemLO/xml",
       "Report of metric max_response_time for task aper, which is not periodic.Zemlo currently reports response "
       "times (max.) for periodic tasks.\n"},
      {"<system_metric name=\"task/ghost/utilization\"/>", "ZemLO/xml",
       "Report of task ghost metric failed because such a task does not exist in the description."},
      {"<system_metric name=\"task/per/speed\"/>", "ZemLO/xml",
       "Report of task metric speed failed. Such task metric name is not recognized by ZemLO.\n Current supported  "
       "task metrics are: utilization, max_response_time, location_of_worst_case_response_time and miss_deadline."},
      // The library computes neither: no longer offered, so asked for they
      // are unknown.
      {"<system_metric name=\"task/per/avg_response_time\"/>", "ZemLO/xml",
       "Report of task metric avg_response_time failed. Such task metric name is not recognized by ZemLO.\n Current "
       "supported  task metrics are: utilization, max_response_time, location_of_worst_case_response_time and "
       "miss_deadline."},
      {"<system_metric name=\"task/per/std_dev_response_time\"/>", "ZemLO/xml",
       "Report of task metric std_dev_response_time failed. Such task metric name is not recognized by ZemLO.\n "
       "Current supported  task metrics are: utilization, max_response_time, location_of_worst_case_response_time "
       "and miss_deadline."},
      {"<system_metric name=\"rtos/nope/starvation\"/>", "ZemLO/xml",
       "Report of sched nope metric failed because such an schedulerdoes not exit in the description."},
      {"<system_metric name=\"rtos/cpu/speed\"/>", "ZemLO/xml",
       "Report of task metric speed failed. Such task metric name is not recognized by ZemLO.\n Current supported "
       "rtos metrics are: sched_utilization, plat_utilization, number_of_schedulings , number_of_context_switches, "
       "starvation and miss_deadlines."},
      {"<system_metric name=\"bus/b/load\"/>", "ZemLO/xml", "Element bus not recognized as base element with metric."},
      // Names without exactly three non-empty parts are quoted whole.
      malformed("rtos"),
      malformed("rtos/cpu"),
      malformed("task/per/max_response_time/s"),
      malformed("rtos__cpu"),
      malformed("rtos____starvation"),
      malformed("task__per__"),
      malformed("__per__utilization"),
      malformed("task___per"),
      {"<system_metric name=\"task__ghost__utilization\"/>", "ZemLO/xml",
       "Report of task ghost metric failed because such a task does not exist in the description."},
      {"<system_metric name=\"rtos__cpu__speed\"/>", "ZemLO/xml",
       "Report of task metric speed failed. Such task metric name is not recognized by ZemLO.\n Current supported "
       "rtos metrics are: sched_utilization, plat_utilization, number_of_schedulings , number_of_context_switches, "
       "starvation and miss_deadlines."},
      {"<system_metric name=\"task/per/max_response_time\" unit=\"parsecs\"/>", "ZemLO/xml",
       "Unit parsecs of metric task/per/max_response_time is not a time unit (fs, ps, ns, us, ms or s)."},
  };
  for (const auto& c : cases) {
    // Every case gets its own model and run. enable_selected is not called, so the error caught
    // can only stem from building, simulating or writing, and just the writing is wrapped in
    // thrown_error.
    ZEMLO_ISOLATED({
      zt::capture_reports(true);
      small_model m;
      m.build();
      zt::temp_file defs(metrics_head + c.metric + metrics_tail);
      m.simulate();
      zt::temp_file out("");
      const zt::report_record err = zt::thrown_error([&] { write_selected(out, defs, m); });
      EXPECT_EQ(err.type, c.type);
      EXPECT_EQ(err.text, c.text);
    });
  }
}

// The counterpart for channel metrics: an unknown channel or metric is already refused when
// measurements are enabled, so these cases never call simulate().
TEST(XmlOutputSelected, ChannelMeasurementsEnabledBeforeTheRun) {
  // No type is kept here, since both cases expect "ZemLO/xml".
  struct refusal {
    std::string metric;
    std::string text;
  };
  // The first case names a channel that does not exist; the second names the existing channel ch
  // with an unknown metric, which brings the list of supported ones.
  const std::vector<refusal> cases = {
      {"<system_metric name=\"comm_synch/nope/throughput\" unit=\"b\"/>",
       "Report of comm&synch element nope metric failed because such comm&synch element does not exist in the "
       "description."},
      {"<system_metric name=\"comm_synch/ch/latency\" unit=\"b\"/>",
       "Enabling of comm&synch metric latency failed. Such comm&synch metric name is not recognized by ZemLO.\n "
       "Current supported comm&synch metrics are: (write) throughput (bps), (write) stationary_throughput (bps), "
       "read_throughput (bps), and read_stationary_throughput (bps)."},
  };
  for (const auto& c : cases) {
    ZEMLO_ISOLATED({
      zt::capture_reports(true);
      small_model m;
      m.build();
      zt::temp_file defs(metrics_head + c.metric + metrics_tail);
      const zt::report_record err = zt::thrown_error([&] { enable_selected(defs, m); });
      EXPECT_EQ(err.type, "ZemLO/xml");
      EXPECT_EQ(err.text, c.text);
    });
  }
}

// Reads the definitions directly through getSelectedOutputMetrics, so neither a model nor a
// simulation is needed.
TEST(XmlOutputSelected, BadDefinitionFiles) {
  struct bad_file {
    std::string content;
    std::string type;
    std::string text;  // the file path is appended where it stands in the text
  };
  // The first file leaves its elements open and fails as XML. The second is well-formed but holds
  // no metric. The third has an element without a name, which the message identifies by position,
  // counted from 0.
  const std::vector<bad_file> cases = {
      {"<design_space><system_metrics>", "ZemLO/xml", "While parsing the System Metric Definition file: "},
      {metrics_head + metrics_tail, "ZemLO/xml", "No metrics were defined for the output"},
      {metrics_head + "<system_metric unit=\"s\"/>" + metrics_tail, "ZemLO/xml",
       "The 0-th output system metric definition does not have parameter name."},
  };
  for (const auto& c : cases) {
    // The path of the temporary file is known only at run time, so an expected text that ends in a
    // space is completed with the path and a full stop; the others are compared as they stand. The
    // test looks at the last character, so an expected text must not be empty.
    ZEMLO_ISOLATED({
      zt::capture_reports(true);
      zt::temp_file defs(c.content);
      selected_metrics_t metrics;
      const zt::report_record err = zt::thrown_error([&] { getSelectedOutputMetrics(path_of(defs), metrics); });
      EXPECT_EQ(err.type, c.type);
      if (c.text.back() == ' ')
        EXPECT_EQ(err.text, c.text + defs.path + ".");
      else
        EXPECT_EQ(err.text, c.text);
    });
  }
}

TEST(XmlOutputError, NonFatalErrorDocument) {
  zt::temp_file out("");
  // The reason holds quotes and angle brackets, which must be escaped in the file for the
  // attribute to read back unchanged. The flag false is what gives the kind "non-fatal".
  create_MULTICUBE_error_output(path_of(out), false, "Something \"went\" <wrong>");
  xmlDoc* doc = xmlReadFile(out.path.c_str(), nullptr, 0);
  // Ends the test here if the file cannot be parsed, because the root is read from the document
  // next.
  ASSERT_NE(doc, nullptr);
  xmlNode* root = xmlDocGetRootElement(doc);
  EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "simulator_output_interface");
  // The first child may be a text node with line breaks or indentation, so the loop moves on to
  // the first element, or to null if there is none.
  xmlNode* error = root->children;
  while (error && error->type != XML_ELEMENT_NODE) error = error->next;
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(error->name), "error");
  EXPECT_EQ(attribute(error, "reason"), "Something \"went\" <wrong>");
  EXPECT_EQ(attribute(error, "kind"), "non-fatal");
  xmlFreeDoc(doc);
}

TEST(XmlOutputNative, FixedFormAndEmptyModel) {
  // Reads the files as plain text instead of through libxml2, so the declaration, line breaks and
  // indentation are checked too. The empty model is compared whole and gives a self-closing root.
  // For the small model two fragments are looked up; in that of aper, miss_deadline follows
  // task_utilization directly, so no response times stand between them for a task that is not
  // periodic.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    std::vector<scheduler*> no_rtos;
    std::vector<task_info_t*> no_tasks;
    zt::temp_file empty("");
    create_ZemLO_XML_output(path_of(empty), no_rtos, no_tasks);
    std::ifstream in(empty.path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<output xmlns=\"location to be defined\" version=\"1.4\"/>\n");

    small_model m;
    m.build();
    m.simulate();
    zt::temp_file out("");
    create_ZemLO_XML_output(path_of(out), m.rtos, m.tasks);
    std::ifstream in2(out.path);
    std::string doc((std::istreambuf_iterator<char>(in2)), std::istreambuf_iterator<char>());
    EXPECT_NE(doc.find("<rtos_rpt>\n    <name>cpu</name>\n    <sched_utilization>0.000000</sched_utilization>"),
              std::string::npos)
        << doc;
    EXPECT_NE(doc.find("<task_rpt>\n    <name>aper</name>\n    <task_utilization>0.100000</task_utilization>\n    "
                       "<miss_deadline>false</miss_deadline>"),
              std::string::npos)
        << doc;
  });
}
