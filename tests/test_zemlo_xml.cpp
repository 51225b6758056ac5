// zemlo-xml end to end: the real program run on the example descriptions and
// on broken copies of them, its exit status and the document it writes.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "pdflatex.h"

namespace {

const std::string examples = EXAMPLES_DIR;  // holds the descriptions and libexample_tasks.so
const std::string program = ZEMLO_XML;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct run_result {
  int status;            // exit status of the program (-1000 - signal when killed)
  std::string output;    // its standard output
  std::string errors;    // its standard error
  std::string document;  // the output document, "" when none was written
};

void check_written_document(const std::string& args, const run_result& r);

// Runs zemlo-xml in the folder dir (the examples folder by default) with
// the given arguments (wrapped by prefix, such as a time-out command) and
// the output document at out_path, taken as it is.
run_result run_to(const std::string& args, const std::string& out_path, const std::string& prefix = "",
                  const std::string& dir = examples) {
  static int n = 0;
  const std::string base = "/tmp/zemlo_xml_run_" + std::to_string(getpid()) + "_" + std::to_string(++n);
  const std::string cmd = "cd '" + dir + "' && " + prefix + " '" + program + "' " + args +
                          " '--xml_system_metrics=" + out_path + "' > '" + base + ".out' 2> '" + base + ".err'";
  const int rc = std::system(cmd.c_str());
  struct stat st;
  const bool document = stat(out_path.c_str(), &st) == 0 && S_ISREG(st.st_mode);  // not /dev/full's endless zeros
  run_result r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1000 - WTERMSIG(rc), read_file(base + ".out"),
               read_file(base + ".err"), document ? read_file(out_path) : ""};
  std::remove((base + ".out").c_str());
  std::remove((base + ".err").c_str());
  // Whatever status the test expects, a sanitizer report is a fault.
  EXPECT_EQ(r.errors.find("runtime error:"), std::string::npos) << r.errors;
  check_written_document(args, r);
  return r;
}

// The same with the output at out_name, or at a fresh path removed after
// the run; standard output and error together.
run_result run(const std::string& args, const std::string& out_name = "") {
  const std::string out =
      out_name.empty() ? "/tmp/zemlo_xml_out_" + std::to_string(getpid()) + "_" + std::to_string(rand()) + ".xml"
                       : out_name;
  run_result r = run_to(args, out);
  if (out_name.empty()) std::remove(out.c_str());
  r.output += r.errors;
  return r;
}

struct metric {
  std::string name, value, unit;
};

std::string attr(xmlNode* n, const char* a) {
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(a));
  std::string s = v ? reinterpret_cast<char*>(v) : "";
  xmlFree(v);
  return s;
}

// The children of the document's root: system_metric rows, or the error.
std::vector<metric> rows(const std::string& document, std::string* error_reason = nullptr,
                         std::string* error_kind = nullptr) {
  std::vector<metric> out;
  xmlDoc* doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), "out.xml", nullptr, 0);
  EXPECT_NE(doc, nullptr) << document;
  if (doc == nullptr) return out;
  for (xmlNode* n = xmlDocGetRootElement(doc)->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (std::string(reinterpret_cast<const char*>(n->name)) == "error") {
      if (error_reason) *error_reason = attr(n, "reason");
      if (error_kind) *error_kind = attr(n, "kind");
      continue;
    }
    out.push_back({attr(n, "name"), attr(n, "value"), attr(n, "unit")});
  }
  xmlFreeDoc(doc);
  return out;
}

std::string last_line(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const size_t start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

void collect_schema_error(void* messages, xmlErrorPtr error) {
  if (error != nullptr && error->message != nullptr) *static_cast<std::string*>(messages) += error->message;
}

// Every document the program writes, metrics or error, with a metrics
// definition or without, is a MULTICUBE simulator output document as an
// explorer validates it, with no node before its root (an explorer reads
// the version from the document's first node); after an error document the
// standard error ends with its reason, on one line.
void check_written_document(const std::string& args, const run_result& r) {
  std::string options = args;  // options are taken whatever their case
  for (char& c : options) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool answered = options.find("--help") != std::string::npos || options.find("--version") != std::string::npos;
  if ((r.status != 0 && r.status != 255) || r.document.empty() || answered) return;
  static const xmlSchemaPtr schema = [] {
    xmlSchemaParserCtxtPtr parser =
        xmlSchemaNewParserCtxt(MULTICUBE_SCHEMA_DIR "/simulator_output_interface.xsd");
    xmlSchemaPtr parsed = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
    return parsed;
  }();
  ASSERT_NE(schema, nullptr);
  xmlDoc* doc = xmlReadMemory(r.document.data(), static_cast<int>(r.document.size()), "out.xml", nullptr, 0);
  ASSERT_NE(doc, nullptr) << r.document;
  EXPECT_EQ(doc->children, xmlDocGetRootElement(doc)) << "a node before the root:\n" << r.document;
  std::string messages;
  xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(schema);
  xmlSchemaSetValidStructuredErrors(validator, collect_schema_error, &messages);
  EXPECT_EQ(xmlSchemaValidateDoc(validator, doc), 0) << messages << "\n" << r.document;
  xmlSchemaFreeValidCtxt(validator);
  xmlFreeDoc(doc);

  std::string reason;
  rows(r.document, &reason);
  if (r.status != 255) return;
  std::string line = "zemlo-xml: " + reason;
  for (char& c : line)
    if (c == '\n') c = ' ';
  EXPECT_EQ(last_line(r.errors), line) << "standard error:\n" << r.errors;
}

}  // namespace

TEST(ZemloXml, SingleProcessorStaticScheduleFullDocument) {
  const run_result r = run("single_static.xml");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.document.find("<simulator_output_interface xmlns=\"http://www.multicube.eu/\" version=\"1.4\">"),
            std::string::npos)
      << r.document;
  const std::vector<metric> m = rows(r.document);
  ASSERT_EQ(m.size(), 9u + 3u * 2u) << r.document;  // aperiodic tasks: utilization and miss_deadline
  EXPECT_EQ(m[0].name, "rtos/rtos/tasks_utilization");
  EXPECT_EQ(m[0].value, "1.000000");  // the processor is never idle in 20 ms
  EXPECT_EQ(m[3].name, "rtos/rtos/number_of_schedulings");
  // A static schedule has no analysis, and the document says so.
  EXPECT_EQ(m[7].name, "rtos/rtos/schedulable_by_analysis");
  EXPECT_EQ(m[7].value, "none");
  EXPECT_EQ(m[8].value, "none: no analysis of this dispatch policy");
  EXPECT_EQ(m[9].name, "task/sensor/utilization");
  // Per cycle of 5 ms: sensor 2 x 1 ms, control 2 ms, logger 1 ms.
  EXPECT_EQ(m[9].value, "0.400000");
  EXPECT_EQ(m[11].name, "task/control/utilization");
  EXPECT_EQ(m[11].value, "0.400000");
  EXPECT_EQ(m[13].name, "task/logger/utilization");
  EXPECT_EQ(m[13].value, "0.200000");
  EXPECT_NE(r.output.find("Creating model without environment"), std::string::npos);
}

TEST(ZemloXml, DesignPointWithSelectedMetrics) {
  const run_result r = run(
      "design_space.xml --xml_system_configuration=design_space_point.xml "
      "--xml_system_metrics_definition=design_space_metrics.xml");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<metric> m = rows(r.document);
  std::vector<std::string> names;
  for (const auto& x : m) names.push_back(x.name);
  // Written in name order, not file order, under the names asked.
  EXPECT_EQ(names, (std::vector<std::string>{"comm_synch__filtered__read_throughput", "rtos__rtos1__plat_utilization",
                                             "rtos__rtos2__plat_utilization", "task__consumer__utilization",
                                             "task__filter__miss_deadline"}));
  ASSERT_EQ(m.size(), 5u);
  for (const metric& x : m) EXPECT_EQ(x.unit, "") << x.name;  // values in the units asked, no unit attribute
  EXPECT_EQ(m[4].value, "0");
}

TEST(ZemloXml, PipelineOverTheTdmaBus) {
  const run_result r = run("pipeline_tdma.xml");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<metric> m = rows(r.document);
  ASSERT_FALSE(m.empty()) << r.document;
  EXPECT_EQ(m.front().name, "rtos/rtos1/tasks_utilization");
}

// Every bad input ends in the error document, kind non-fatal, and status -1.
TEST(ZemloXml, BadInputsEndInTheErrorDocument) {
  const std::string good = read_file(examples + "/single_static.xml");
  const std::string pipeline = read_file(examples + "/pipeline_tdma.xml");
  struct bad_case {
    const char* what;
    std::string description;
    std::string args;
    std::string reason_part;
  };
  const std::vector<bad_case> cases = {
      {"undefined parameter", replaced(good, "value=\"2\" unit=\"ms\"", "value=\"_nowhere\" unit=\"ms\""), "",
       "nowhere"},
      {"unknown task in a mapping", replaced(good, "<map_task source=\"logger\"", "<map_task source=\"ghost\""), "",
       "ghost"},
      {"bad channel type", replaced(pipeline, "comm_type=\"fifo_buffer\" comm_data_type=\"int\"/>",
                                    "comm_type=\"mailbox\" comm_data_type=\"int\"/>"),
       "", "mailbox"},
      {"missing task library", replaced(good, "file=\"libexample_tasks.so\"", "file=\"libnothing.so\""), "",
       "libnothing.so"},
      {"bad metric name", good, "--xml_system_metrics_definition=bad_metrics.xml", "speed"},
  };
  write_file(examples + "/bad_metrics.xml",
             "<design_space><system_metrics><system_metric name=\"rtos/rtos/speed\"/></system_metrics>"
             "</design_space>");
  for (const auto& c : cases) {
    const std::string path = examples + "/bad_case.xml";
    write_file(path, c.description);
    const run_result r = run("bad_case.xml " + c.args);
    EXPECT_EQ(r.status, 255) << c.what << "\n" << r.output;
    std::string reason, kind;
    EXPECT_TRUE(rows(r.document, &reason, &kind).empty()) << c.what;
    EXPECT_EQ(kind, "non-fatal") << c.what << "\n" << r.document;
    EXPECT_NE(reason.find(c.reason_part), std::string::npos) << c.what << ": " << reason;
  }
  std::remove((examples + "/bad_case.xml").c_str());
  std::remove((examples + "/bad_metrics.xml").c_str());
}

TEST(ZemloXml, UnparsableDescriptionWritesNoDocument) {
  write_file(examples + "/broken.xml", "<system><application>");
  const run_result r = run("broken.xml");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.document, "");
  EXPECT_NE(r.output.find("While parsing the System Description file: broken.xml."), std::string::npos) << r.output;
  const run_result usage = run("--xml_system_metrics");
  EXPECT_NE(usage.status, 0);
  EXPECT_NE(usage.output.find("Usage:"), std::string::npos) << usage.output;
  std::remove((examples + "/broken.xml").c_str());
}

// The sketch of an example, exported under a file name of its own, compiles
// with a real LaTeX.
TEST(ZemloXml, SketchOfAnExampleCompiles) {
  ZEMLO_NEED_PDFLATEX("the sketch is not compiled");
  const std::string described = replaced(read_file(examples + "/pipeline_tdma.xml"), "<zemlo_configuration>",
                                         "<zemlo_configuration>\n    <export_sketch value=\"true\"/>\n"
                                         "    <sketch_file_name value=\"pipeline_sketch\"/>");
  write_file(examples + "/sketched.xml", described);
  std::remove((examples + "/pipeline_sketch.tex").c_str());
  const run_result r = run("sketched.xml");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string tex = read_file(examples + "/pipeline_sketch.tex");
  EXPECT_NE(tex.find("\\end{document}"), std::string::npos);
  for (const char* node : {"producer", "filter", "consumer", "rtos1", "cpu2", "bus"})
    EXPECT_NE(tex.find(node), std::string::npos) << node;
  const int rc = std::system(("cd '" + examples +
                              "' && pdflatex -interaction=nonstopmode -halt-on-error pipeline_sketch.tex > "
                              "pipeline_sketch.log 2>&1")
                                 .c_str());
  EXPECT_EQ(rc, 0) << read_file(examples + "/pipeline_sketch.log");
  EXPECT_FALSE(read_file(examples + "/pipeline_sketch.pdf").empty());
  std::remove((examples + "/sketched.xml").c_str());
}

// ================================================================ fault table
// Every hostile or wrong input of the table below is refused by the real
// program with the error document (kind non-fatal), status 255, and a
// reason that names the real problem; never a nan, a crash or exit 0.

namespace {

const std::string test_lib_path = std::string(TASK_LIB_DIR) + "/";

std::string example(const char* name) { return read_file(examples + "/" + name); }

// The example with each of the given replacements made (each must apply).
std::string edited(std::string text, const std::vector<std::pair<std::string, std::string>>& edits) {
  for (const auto& e : edits) text = replaced(text, e.first, e.second);
  return text;
}

struct bad_input {
  const char* name;  // of the test case
  std::string description;
  std::string reason;     // a part of the error document's reason
  std::string args = "";  // more arguments
};

std::string single(const std::vector<std::pair<std::string, std::string>>& edits) {
  return edited(example("single_static.xml"), edits);
}
std::string pipeline(const std::vector<std::pair<std::string, std::string>>& edits) {
  return edited(example("pipeline_tdma.xml"), edits);
}
const std::string sim_time = "<simulation_time value=\"20\" unit=\"ms\"/>";
std::string with_sim_time(const std::string& attributes) {
  return single({{sim_time, "<simulation_time " + attributes + "/>"}});
}
std::string sensor_named(const std::string& name) {
  return single({{"<task name=\"sensor\">", "<task name=\"" + name + "\">"}});
}

const char* const longest = "(9223372036854775807 ps)";

std::vector<bad_input> bad_inputs() {
  const std::string step = "name=\"step_task\" file=\"libexample_tasks.so\" path=\"./\"";
  std::string all_return = example("single_static.xml");
  for (int i = 0; i < 3; ++i)
    all_return = replaced(all_return, step, "name=\"return_at_once\" file=\"" + std::string(TASK_LIB_FILE) +
                                                "\" path=\"" + test_lib_path + "\"");
  return {
      // A run that measures no time has no utilisation: never a nan.
      {"EmptySimulationTime", with_sim_time("value=\"\" unit=\"ms\""),
       "Time value of node simulation_time is empty."},
      {"ZeroSimulationTime", with_sim_time("value=\"0\" unit=\"ms\""), "the run measured no time"},
      {"SimulationTimeBelowResolution", with_sim_time("value=\"1e-30\" unit=\"s\""),
       "Time value 1e-30 s of node simulation_time is shorter than the time resolution (1 ps)."},
      {"TaskBodiesReturnAtOnce", all_return, "the run measured no time"},
      {"UnknownTimeUnit", with_sim_time("value=\"20\" unit=\"parsecs\""),
       "Time unit parsecs of node simulation_time is not a time unit (fs, ps, ns, us, ms or s)."},
      // Numbers are decimal.
      {"HexadecimalSimulationTime", with_sim_time("value=\"0x10\" unit=\"ms\""),
       "Time value 0x10 of node simulation_time is not a decimal number."},
      {"HexadecimalWcet", single({{"<WCET value=\"2\" unit=\"ms\"/>", "<WCET value=\"0x10\" unit=\"ms\"/>"}}),
       "Time value 0x10 of the WCET of task control is not a decimal number."},
      {"HexadecimalFrequency", single({{"<freq value=\"100\" unit=\"MHz\"/>", "<freq value=\"0x10\" unit=\"MHz\"/>"}}),
       "Frequency value 0x10 of PE cpu is not a positive decimal number."},
      {"UnknownFrequencyUnit", single({{"<freq value=\"100\" unit=\"MHz\"/>", "<freq value=\"100\" unit=\"Mbps\"/>"}}),
       "Frequency unit Mbps of PE cpu is not a frequency unit"},
      {"EmptyWcet", single({{"<WCET value=\"2\" unit=\"ms\"/>", "<WCET value=\"\" unit=\"ms\"/>"}}),
       "Time value of the WCET of task control is empty."},
      // From 2^63 ps on, the kernel would clamp the time.
      {"SimulationTimeOf2To63Picoseconds", with_sim_time("value=\"9223372.036854775808\" unit=\"s\""),
       std::string("Time value 9223372.036854775808 s of node simulation_time is negative or beyond the longest "
                   "time that can be simulated ") + longest},
      {"WcetNearTheKernelMaximum", single({{"<WCET value=\"2\" unit=\"ms\"/>", "<WCET value=\"18000000\" unit=\"s\"/>"}}),
       std::string("Time value 18000000 s of the WCET of task control is negative or beyond the longest time that "
                   "can be simulated ") + longest},
      // Names.
      {"TwoTasksOfOneName", sensor_named("control"),
       "Task name control is already used by another element of the model."},
      {"TwoChannelsOfOneName", pipeline({{"<comm_synch name=\"filtered\"", "<comm_synch name=\"samples\""}}),
       "Channel name samples is already used by another element of the model."},
      {"TaskAndRtosOfOneName", single({{"<rtos name=\"rtos\">", "<rtos name=\"logger\">"}}),
       "RTOS name logger is already used by another element of the model."},
      {"NameWithSlash", sensor_named("sen/sor"),
       "Task name 'sen/sor' is an invalid name: it holds '/' (it separates the parts of metric names)."},
      {"NameWithBlank", sensor_named("sen sor"), "Task name 'sen sor' is an invalid name: it holds a blank."},
      {"NameWithTab", sensor_named("sen&#9;sor"), "is an invalid name: it holds a tab."},
      {"NameWithLineEnd", sensor_named("sen&#10;sor"), "is an invalid name: it holds a line end."},
      {"NameWithDot", sensor_named("sen.sor"),
       "Task name 'sen.sor' is an invalid name: it holds '.' (it separates the levels of the kernel's names)."},
      {"ChannelNameWithDot", pipeline({{"<comm_synch name=\"samples\"", "<comm_synch name=\"sam.ples\""}}),
       "Channel name 'sam.ples' is an invalid name"},
      // Mappings.
      {"TaskInTwoRtos",
       pipeline({{"<map_task source=\"consumer\" target=\"rtos2\"/>",
                  "<map_task source=\"consumer\" target=\"rtos2\"/><map_task source=\"producer\" target=\"rtos2\"/>"}}),
       "Task producer is mapped to two RTOS instances, rtos1 and rtos2: a task runs on one RTOS only."},
      {"ScheduledTaskWithoutMapping", single({{"<map_task source=\"logger\" target=\"rtos\"/>", ""}}),
       "Task logger is in the static schedule of RTOS rtos, but no map_task element maps it to an RTOS."},
      // Channels as the task code uses them.
      {"ChannelNotDeclared",
       pipeline({{"name=\"samples\"", "name=\"sample\""}}),
       "Channel samples of token type int is used by the task code, but no channel of that name is declared."},
      {"ChannelOfAnotherType",
       pipeline({{"dest=\"filter\" comm_type=\"fifo_buffer\" comm_data_type=\"int\"",
                  "dest=\"filter\" comm_type=\"fifo_buffer\" comm_data_type=\"float\""}}),
       "Channel samples is used by the task code with token type int, but it is declared with token type float."},
      {"EmptySlotTime", pipeline({{"<slot_time value=\"10\" unit=\"us\"/>", "<slot_time value=\"\" unit=\"us\"/>"}}),
       "Time value of node slot_time is empty."},
      {"MetricNameOfTwoParts", example("single_static.xml"),
       "Metric name 'rtos/rtos' is malformed: a metric name has three parts, kind/element/metric",
       "--xml_system_metrics_definition=two_part_metric.xml"},
      // A data symbol would be run as code.
      {"DataSymbolAsTaskFunction", single({{"name=\"step_task\" file=\"libexample_tasks.so\" path=\"./\"",
                                            "name=\"environ\" file=\"libexample_tasks.so\" path=\"./\""}}),
       "Symbol 'environ' for function of Task 'sensor' in library ./libexample_tasks.so is not a function"},
  };
}

// Test names in the listings are the case names.
void PrintTo(const bad_input& c, std::ostream* os) { *os << c.name; }

class ZemloXmlRefuses : public ::testing::TestWithParam<bad_input> {};

}  // namespace

TEST_P(ZemloXmlRefuses, WithTheErrorDocument) {
  const bad_input& c = GetParam();
  const std::string file = std::string("bad_") + c.name + ".xml";
  write_file(examples + "/" + file, c.description);
  write_file(examples + "/two_part_metric.xml",
             "<design_space><system_metrics><system_metric name=\"rtos/rtos\"/></system_metrics></design_space>");
  const run_result r = run(file + " " + c.args);
  std::remove((examples + "/" + file).c_str());
  EXPECT_EQ(r.status, 255) << r.output;
  std::string reason, kind;
  EXPECT_TRUE(rows(r.document, &reason, &kind).empty()) << r.document;
  EXPECT_EQ(kind, "non-fatal") << r.document;
  EXPECT_NE(reason.find(c.reason), std::string::npos) << "reason: " << reason << "\nexpected: " << c.reason;
  EXPECT_EQ(r.document.find("nan"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(FaultTable, ZemloXmlRefuses, ::testing::ValuesIn(bad_inputs()),
                         [](const ::testing::TestParamInfo<bad_input>& info) { return info.param.name; });

// A task library named without path is taken from the current directory,
// by its path: the program's RUNPATH holds no current directory.
TEST(ZemloXml, TaskLibraryWithoutPathIsTakenFromTheCurrentDirectory) {
  std::string description = example("single_static.xml");
  for (int i = 0; i < 3; ++i) description = replaced(description, " path=\"./\"", "");
  write_file(examples + "/no_path.xml", description);
  const run_result r = run("no_path.xml");
  std::remove((examples + "/no_path.xml").c_str());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(rows(r.document).size(), 15u) << r.document;
}

// An output document that cannot be written: a message on the standard
// error naming the path and the system's reason, status 1, nothing written,
// and found before the simulation where the path allows it.
TEST(ZemloXml, UnwritableOutputPaths) {
  const std::string dir = "/tmp/zemlo_xml_outputs_" + std::to_string(getpid());
  mkdir(dir.c_str(), 0755);
  std::string read_only_place = dir + "/read_only/out.xml";
  if (geteuid() == 0) {
    read_only_place = "/sys/zemlo_xml_out.xml";  // root writes through permissions, not into sysfs
  } else {
    mkdir((dir + "/read_only").c_str(), 0555);
  }
  struct path_case {
    std::string path;
    std::string reason;
  };
  const std::vector<path_case> cases = {
      {dir + "/missing/out.xml", "No such file or directory"},
      {dir, "Is a directory"},
      {"", "the path is empty"},
      {dir + "/" + std::string(300, 'n') + ".xml", "File name too long"},
      {"/dev/full", "No space left on device"},
      {read_only_place, "Permission denied"},
  };
  for (const auto& c : cases) {
    const run_result r = run_to("single_static.xml", c.path);
    EXPECT_EQ(r.status, 1) << c.path << "\n" << r.output << r.errors;
    EXPECT_NE(r.errors.find("zemlo-xml: cannot write the output document '" + c.path + "': " + c.reason),
              std::string::npos)
        << r.errors;
    if (c.path != "/dev/full") {
      struct stat st;
      EXPECT_TRUE(c.path == dir || stat(c.path.c_str(), &st) != 0) << c.path << " was written";
    }
  }
  // The output path is refused when it names an input file, which stays.
  const run_result same = run_to("single_static.xml", examples + "/single_static.xml");
  EXPECT_EQ(same.status, 1);
  EXPECT_NE(same.errors.find("it is the input file single_static.xml"), std::string::npos) << same.errors;
  EXPECT_NE(example("single_static.xml").find("<system>"), std::string::npos);
  std::system(("chmod -R u+w '" + dir + "' && rm -rf '" + dir + "'").c_str());
}

// Whatever ends a run, an earlier run's document never stays at the output
// path, where it would pass for this run's result.
TEST(ZemloXml, FailedRunsLeaveNoStaleDocument) {
  const std::string out = "/tmp/zemlo_xml_stale_" + std::to_string(getpid()) + ".xml";
  std::string crashing = example("single_static.xml");
  crashing = replaced(crashing, "name=\"step_task\" file=\"libexample_tasks.so\" path=\"./\"",
                      "name=\"crash_job\" file=\"" + std::string(TASK_LIB_FILE) + "\" path=\"" + test_lib_path + "\"");
  write_file(examples + "/crashing.xml", crashing);
  write_file(examples + "/long_run.xml", with_sim_time("value=\"100000\" unit=\"s\""));
  write_file(examples + "/broken.xml", "<system><application>");
  struct stale_case {
    const char* what;
    std::string args;
    std::string prefix;
  };
  const std::vector<stale_case> cases = {
      {"bad command line", "single_static.xml --no_such_option=1", ""},
      {"unparsable description", "broken.xml", ""},
      {"crash", "crashing.xml", ""},
      {"time-out", "long_run.xml", "timeout -s KILL 2"},
  };
  for (const auto& c : cases) {
    write_file(out, "<simulator_output_interface><system_metric name=\"old\" value=\"1\"/></simulator_output_interface>");
    const run_result r = run_to(c.args, out, c.prefix);
    EXPECT_NE(r.status, 0) << c.what;
    EXPECT_EQ(r.document, "") << c.what << ": the earlier document stayed";
  }
  for (const char* f : {"/crashing.xml", "/long_run.xml", "/broken.xml"}) std::remove((examples + f).c_str());
  std::remove(out.c_str());
}

// A description that declares an entity and uses it thousands of times is
// refused before any expansion: at once and in little memory.
TEST(ZemloXml, EntityExpansionIsRefusedCheaply) {
  const std::string entity(100 * 1024, 'x');
  std::string uses;
  for (int i = 0; i < 5000; ++i) uses += "&e;";
  write_file(examples + "/entities.xml", "<!DOCTYPE system [<!ENTITY e \"" + entity + "\">]><system><application>"
                                         "<task name=\"" + uses + "\"/></application></system>");
  struct rusage before, after;
  getrusage(RUSAGE_CHILDREN, &before);
  const run_result r = run("entities.xml");
  getrusage(RUSAGE_CHILDREN, &after);
  std::remove((examples + "/entities.xml").c_str());
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.document, "");
  EXPECT_NE(r.output.find("Entity e is declared, and entity declarations are refused."), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("While parsing the System Description file: entities.xml."), std::string::npos) << r.output;
  const double cpu_seconds = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
                             (after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                             1e-6 * ((after.ru_utime.tv_usec - before.ru_utime.tv_usec) +
                                     (after.ru_stime.tv_usec - before.ru_stime.tv_usec));
  EXPECT_LT(cpu_seconds, 1.0);
  EXPECT_LT(after.ru_maxrss, 50 * 1024);  // kB, the largest child so far
}

// Names holding TeX specials: the sketch still compiles.
TEST(ZemloXml, SketchOfNamesWithTexSpecialsCompiles) {
  ZEMLO_NEED_PDFLATEX("the sketch is not compiled");
  std::string described = example("pipeline_tdma.xml");
  described = replaced(described, "<zemlo_configuration>",
                       "<zemlo_configuration>\n    <export_sketch value=\"true\"/>\n"
                       "    <sketch_file_name value=\"special_sketch\"/>");
  for (const auto& rename : std::vector<std::pair<std::string, std::string>>{
           {"cpu1", "c\\p#u%1"}, {"rtos1", "r$t{o}s_1"}, {"bus", "b&amp;u~s^"}}) {
    std::string::size_type at = 0;
    while ((at = described.find("\"" + rename.first + "\"", at)) != std::string::npos)
      described.replace(at, rename.first.size() + 2, "\"" + rename.second + "\"");
  }
  write_file(examples + "/special.xml", described);
  std::remove((examples + "/special_sketch.tex").c_str());
  const run_result r = run("special.xml");
  ASSERT_EQ(r.status, 0) << r.output;
  const int rc = std::system(("cd '" + examples +
                              "' && pdflatex -interaction=nonstopmode -halt-on-error special_sketch.tex > "
                              "special_sketch.log 2>&1")
                                 .c_str());
  EXPECT_EQ(rc, 0) << read_file(examples + "/special_sketch.log");
  std::remove((examples + "/special.xml").c_str());
}

// ---------------------------------------------------------------- periodic tasks and scheduling policies

namespace {

struct periodic_xml_task {
  std::string name;
  double wcet_ms, period_ms;
  std::string more = "";  // further task_properties children
};

// A one-processor description of periodic tasks running periodic_job, with
// the given scheduler_policy child, further task_scheduler children and
// configuration.
std::string periodic_description(const std::vector<periodic_xml_task>& tasks, const std::string& policy,
                                 const std::string& scheduler_more = "",
                                 const std::string& configuration = "<simulation_hyperperiods value=\"2\"/>") {
  std::string app, maps;
  for (const auto& t : tasks) {
    app += "<task name=\"" + t.name + "\"><function name=\"periodic_job\" file=\"libexample_tasks.so\" path=\"./\"/>" +
           "<task_properties><WCET value=\"" + std::to_string(t.wcet_ms) + "\" unit=\"ms\"/><period value=\"" +
           std::to_string(t.period_ms) + "\" unit=\"ms\"/>" + t.more + "</task_properties></task>";
    maps += "<map_task source=\"" + t.name + "\" target=\"rtos\"/>";
  }
  return "<system><zemlo_configuration>" + configuration + "</zemlo_configuration><application>" + app +
         "</application><platform><SW_platform><rtos name=\"rtos\"><task_scheduler><scheduler_policy>" + policy +
         "</scheduler_policy>" + scheduler_more +
         "</task_scheduler></rtos></SW_platform><HW_platform><HW_Architecture><PE name=\"cpu\"><freq value=\"100\" "
         "unit=\"MHz\"/></PE></HW_Architecture></HW_platform><platform_mapping><map_rtos source=\"rtos\" "
         "target=\"cpu\"/></platform_mapping></platform><application_mapping>" + maps +
         "</application_mapping></system>";
}

run_result run_description(const std::string& name, const std::string& description) {
  const std::string file = name + ".xml";
  write_file(examples + "/" + file, description);
  run_result r = run(file);
  std::remove((examples + "/" + file).c_str());
  return r;
}

std::string value_of(const std::vector<metric>& m, const std::string& name) {
  for (const auto& row : m)
    if (row.name == name) return row.value;
  ADD_FAILURE() << "no metric " << name;
  return "";
}

const std::vector<periodic_xml_task> sensor_control_logger = {{"sensor", 1, 4}, {"control", 2, 6}, {"logger", 3, 12}};

}  // namespace

// Every dispatch policy and triggering of the description, each with figures
// derived by hand (response-time analysis for the fixed priorities; the
// schedules in the comments otherwise).
TEST(ZemloXmlScheduling, PoliciesGiveTheFiguresDerivedByHand) {
  struct policy_case {
    const char* name;
    std::string description;
    std::vector<std::pair<std::string, std::string>> expected;  // metric, value
  };
  const std::vector<policy_case> cases = {
      {"rate_monotonic_example", example("rate_monotonic.xml"),
       {{"task/sensor/max_response_time", "0.001000"},
        {"task/control/max_response_time", "0.003000"},
        {"task/logger/max_response_time", "0.010000"},
        {"rtos/rtos/miss_deadlines", "false"}}},
      // The whole processor under EDF, with no miss; video ends its job at its deadline.
      {"edf_example", example("edf_full_load.xml"),
       {{"rtos/rtos/tasks_utilization", "1.000000"},
        {"task/video/max_response_time", "0.015000"},
        {"rtos/rtos/miss_deadlines", "false"}}},
      // User priorities the other way round: sensor waits for 5 ms of work.
      {"user_priorities",
       periodic_description({{"sensor", 1, 4, "<priority value=\"3\"/>"}, {"control", 2, 6, "<priority value=\"2\"/>"},
                             {"logger", 3, 12, "<priority value=\"1\"/>"}},
                            "<fixed_priorities assignment=\"user\"/>"),
       {{"task/logger/max_response_time", "0.003000"},
        {"task/control/max_response_time", "0.005000"},
        {"task/sensor/miss_deadline", "true"}}},
      // Deadline monotonic puts control (deadline 3 ms) first: 2, 3, 10 ms.
      {"deadline_monotonic",
       periodic_description({{"sensor", 1, 4}, {"control", 2, 6, "<deadline value=\"3\" unit=\"ms\"/>"},
                             {"logger", 3, 12}},
                            "<fixed_priorities assignment=\"deadline_monotonic\"/>"),
       {{"task/control/max_response_time", "0.002000"},
        {"task/sensor/max_response_time", "0.003000"},
        {"task/logger/max_response_time", "0.010000"}}},
      // Densities: control 2/6, logger 3/10, sensor 1/4: sensor misses.
      {"density_monotonic",
       periodic_description({{"sensor", 1, 4}, {"control", 2, 6}, {"logger", 3, 12, "<deadline value=\"10\" unit=\"ms\"/>"}},
                            "<fixed_priorities assignment=\"density_monotonic\"/>"),
       {{"task/control/max_response_time", "0.002000"},
        {"task/logger/max_response_time", "0.005000"},
        {"task/sensor/miss_deadline", "true"}}},
      // Cycle executive: a 0-3, then b 3-6.
      {"cycle_executive", periodic_description({{"a", 3, 12}, {"b", 3, 12}}, "<cycle_executive/>"),
       {{"task/a/max_response_time", "0.003000"}, {"task/b/max_response_time", "0.006000"}}},
      // Round robin by 1 ms: a 0-1, b 1-2, a 2-3, b 3-4, a 4-5, b 5-6.
      {"round_robin",
       periodic_description({{"a", 3, 12}, {"b", 3, 12}},
                            "<round_robin><time_slice value=\"1\" unit=\"ms\"/></round_robin>"),
       {{"task/a/max_response_time", "0.005000"}, {"task/b/max_response_time", "0.006000"}}},
      // The policy attribute names the policy instead of a child element:
      // rate monotonic's figures again, then round robin's among other children.
      {"policy_attribute",
       replaced(periodic_description(sensor_control_logger, ""), "<scheduler_policy>",
                "<scheduler_policy policy=\"rate_monotonic\">"),
       {{"task/sensor/max_response_time", "0.001000"},
        {"task/control/max_response_time", "0.003000"},
        {"task/logger/max_response_time", "0.010000"}}},
      {"policy_attribute_picks_a_child",
       replaced(periodic_description({{"a", 3, 12}, {"b", 3, 12}},
                                     "<earliest_deadline_first/><round_robin><time_slice value=\"1\" "
                                     "unit=\"ms\"/></round_robin>"),
                "<scheduler_policy>", "<scheduler_policy policy=\"round_robin\">"),
       {{"task/a/max_response_time", "0.005000"}, {"task/b/max_response_time", "0.006000"}}},
      // Job-level non-preemptive: H 0-2, L 2-6, H (released at 5) 6-8.
      {"non_preemptive_job",
       periodic_description({{"h", 2, 5}, {"l", 4, 20}}, "<fixed_priorities assignment=\"rate_monotonic\"/>",
                            "<triggering value=\"non_preemptive_job\"/>"),
       {{"task/h/max_response_time", "0.003000"}, {"task/l/max_response_time", "0.006000"}}},
      // Cycle executive, job-level non-preemptive: a 0-2, b 2-3, b 4-5, a 8-10,
      // b 10-11 (released at 8 with a, while b idled on the processor), b 12-13.
      {"cycle_executive_non_preemptive_job",
       periodic_description({{"a", 2, 8}, {"b", 1, 4}}, "<cycle_executive/>",
                            "<triggering value=\"non_preemptive_job\"/>", "<simulation_time value=\"16\" unit=\"ms\"/>"),
       {{"task/a/utilization", "0.250000"}, {"task/b/utilization", "0.250000"}}},
      // Cooperative: h keeps the processor through its period waits.
      {"cooperative",
       periodic_description({{"h", 2, 5}, {"l", 4, 20}}, "<fixed_priorities assignment=\"rate_monotonic\"/>",
                            "<triggering value=\"cooperative\"/>"),
       {{"rtos/rtos/starvation", "true"}, {"task/h/max_response_time", "0.002000"}}},
  };
  for (const auto& c : cases) {
    const run_result r = run_description(std::string("policy_") + c.name, c.description);
    ASSERT_EQ(r.status, 0) << c.name << "\n" << r.output;
    const std::vector<metric> m = rows(r.document);
    for (const auto& e : c.expected) EXPECT_EQ(value_of(m, e.first), e.second) << c.name << " " << e.first;
  }
}

// The scheduling time is spent on every decision: the scheduler's share of
// the run is the decisions times that time over the span.
TEST(ZemloXmlScheduling, SchedulingTimeIsSpentOnEveryDecision) {
  const run_result r = run_description(
      "scheduling_time", periodic_description(sensor_control_logger, "<fixed_priorities assignment=\"rate_monotonic\"/>",
                                              "<scheduling_time value=\"100\" unit=\"us\"/>",
                                              "<simulation_hyperperiods value=\"3\"/>"));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<metric> m = rows(r.document);
  const double decisions = std::stod(value_of(m, "rtos/rtos/number_of_schedulings"));
  EXPECT_GT(decisions, 0);
  EXPECT_NEAR(std::stod(value_of(m, "rtos/rtos/sched_utilization")), decisions * 100e-6 / 36e-3, 1e-6);
}

// The analysis beside the simulation, in the full document and as selected
// metrics: the rate-monotonic example's bounds are its simulated worst
// cases (1, 3 and 10 ms); with a scheduling time of 100 us the bounds grow
// by the passes each job and its interferers cost and still cover the run.
TEST(ZemloXmlScheduling, AnalysisBesideTheSimulation) {
  const run_result plain = run_description(
      "analysis_plain", periodic_description(sensor_control_logger, "<fixed_priorities assignment=\"rate_monotonic\"/>"));
  ASSERT_EQ(plain.status, 0) << plain.output;
  const std::vector<metric> m = rows(plain.document);
  EXPECT_EQ(value_of(m, "rtos/rtos/schedulable_by_analysis"), "true");
  EXPECT_EQ(value_of(m, "rtos/rtos/analysis"), "response-time analysis, preemptive fixed priorities");
  for (const char* task : {"sensor", "control", "logger"})
    EXPECT_EQ(value_of(m, std::string("task/") + task + "/analysed_max_response_time"),
              value_of(m, std::string("task/") + task + "/max_response_time"))
        << task;
  EXPECT_EQ(value_of(m, "task/logger/analysed_max_response_time"), "0.010000");

  // sensor: a pass under way, its release pass, 1 ms, and the passes of the
  // two lower releases: 1.4 ms.
  const run_result timed = run_description(
      "analysis_timed", periodic_description(sensor_control_logger, "<fixed_priorities assignment=\"rate_monotonic\"/>",
                                             "<scheduling_time value=\"100\" unit=\"us\"/>"));
  ASSERT_EQ(timed.status, 0) << timed.output;
  const std::vector<metric> t = rows(timed.document);
  EXPECT_EQ(value_of(t, "task/sensor/analysed_max_response_time"), "0.001400");
  for (const char* task : {"sensor", "control", "logger"})
    EXPECT_LE(std::stod(value_of(t, std::string("task/") + task + "/max_response_time")),
              std::stod(value_of(t, std::string("task/") + task + "/analysed_max_response_time")))
        << task;

  // Selected, with a unit, and for an RTOS no analysis covers.
  write_file(examples + "/analysis_selected.xml",
             periodic_description(sensor_control_logger, "<fixed_priorities assignment=\"rate_monotonic\"/>"));
  write_file(examples + "/analysis_metrics.xml",
             "<design_space xmlns=\"http://www.multicube.eu/\" version=\"1.4\"><system_metrics>"
             "<system_metric name=\"task/control/analysed_max_response_time\" unit=\"ms\"/>"
             "<system_metric name=\"rtos/rtos/schedulable_by_analysis\"/>"
             "<system_metric name=\"rtos/rtos/analysis\"/>"
             "</system_metrics></design_space>");
  const run_result selected = run("analysis_selected.xml --xml_system_metrics_definition=analysis_metrics.xml");
  std::remove((examples + "/analysis_selected.xml").c_str());
  std::remove((examples + "/analysis_metrics.xml").c_str());
  ASSERT_EQ(selected.status, 0) << selected.output;
  const std::vector<metric> s = rows(selected.document);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].value, "response-time analysis, preemptive fixed priorities");
  EXPECT_EQ(s[1].value, "1");
  EXPECT_EQ(s[2].name, "task/control/analysed_max_response_time");
  EXPECT_EQ(s[2].value, "3.000000");  // in the ms asked for, without a unit attribute
  EXPECT_EQ(s[2].unit, "");

  const run_result round_robin = run_description(
      "analysis_none", periodic_description({{"a", 3, 12}, {"b", 3, 12}},
                                            "<round_robin><time_slice value=\"1\" unit=\"ms\"/></round_robin>"));
  ASSERT_EQ(round_robin.status, 0) << round_robin.output;
  const std::vector<metric> n = rows(round_robin.document);
  EXPECT_EQ(value_of(n, "rtos/rtos/schedulable_by_analysis"), "none");
  EXPECT_EQ(value_of(n, "rtos/rtos/analysis"), "none: no analysis of this dispatch policy");
  EXPECT_EQ(value_of(n, "task/a/analysed_max_response_time"), "none");
}

// Earliest deadline first at full load (audio 2/5, radio 4/10, video 3/15):
// the demand test finds the set schedulable and Spuri's analysis bounds
// each task at its deadline. audio's bound is its job released at 25, due
// 30 with radio's third and video's second jobs, all ending at 30 when the
// tie goes against it. In the run, equal deadlines go by name (audio,
// radio, video): audio always runs at its release (2 ms); radio's second
// job (10 to 19) yields to audio's at 15; video's second job (15 to 30)
// yields to radio's and audio's due 30: only video reaches its bound.
TEST(ZemloXmlScheduling, EdfResponseTimeBounds) {
  const run_result r = run_description("analysis_edf", example("edf_full_load.xml"));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<metric> m = rows(r.document);
  EXPECT_EQ(value_of(m, "rtos/rtos/schedulable_by_analysis"), "true");
  EXPECT_EQ(value_of(m, "rtos/rtos/analysis"),
            "processor-demand and response-time analysis, preemptive earliest deadline first");
  const std::vector<std::pair<const char*, const char*>> bounds = {
      {"audio", "0.005000"}, {"radio", "0.010000"}, {"video", "0.015000"}};
  for (const auto& b : bounds) {
    EXPECT_EQ(value_of(m, std::string("task/") + b.first + "/analysed_max_response_time"), b.second) << b.first;
    EXPECT_LE(std::stod(value_of(m, std::string("task/") + b.first + "/max_response_time")), std::stod(b.second))
        << b.first;
  }
  EXPECT_EQ(value_of(m, "task/audio/max_response_time"), "0.002000");
  EXPECT_EQ(value_of(m, "task/radio/max_response_time"), "0.009000");
  EXPECT_EQ(value_of(m, "task/video/max_response_time"), "0.015000");
}

// A policy a task library registers (the examples' first in, first out by
// release) is named by scheduler_policy's policy attribute; an unknown name
// lists it beside the built-in ones.
TEST(ZemloXmlScheduling, PolicyRegisteredByATaskLibrary) {
  auto described = [](const std::string& policy) {
    std::string d = periodic_description({{"A", 2, 4}, {"B", 3, 6}}, "");
    d = replaced(d, "<task name=\"A\"><function name=\"periodic_job\" file=\"libexample_tasks.so\" path=\"./\"/>",
                 std::string("<task name=\"A\"><function name=\"worker_job\" file=\"") + TASK_LIB_FILE +
                     "\" path=\"" + TASK_LIB_DIR + "/\"/>");
    return replaced(d, "<scheduler_policy>", "<scheduler_policy policy=\"" + policy + "\">");
  };
  // A 0-2, B 2-5, A 5-7, B 7-10, A 10-12 (its job released at 8), and again:
  // a running job keeps the processor against younger releases.
  const run_result fifo = run_description("fifo_policy", described("fifo_by_release"));
  ASSERT_EQ(fifo.status, 0) << fifo.output << fifo.errors;
  const std::vector<metric> m = rows(fifo.document);
  EXPECT_EQ(value_of(m, "task/A/max_response_time"), "0.004000");
  EXPECT_EQ(value_of(m, "task/A/location_of_worst_case_response_time"), "0.008000");
  EXPECT_EQ(value_of(m, "task/B/max_response_time"), "0.005000");
  EXPECT_EQ(value_of(m, "rtos/rtos/miss_deadlines"), "false");

  const run_result unknown = run_description("unknown_policy", described("lottery"));
  EXPECT_NE(unknown.status, 0) << unknown.output;
  std::string reason;
  rows(unknown.document, &reason);
  EXPECT_NE(reason.find("Scheduling policy lottery of RTOS rtos is unknown: it has to be static_scheduling, "
                        "fixed_priorities, earliest_deadline_first, cycle_executive, round_robin, user, "
                        "rate_monotonic, deadline_monotonic, density_monotonic or fifo_by_release."),
            std::string::npos)
      << reason;
}

// A task whose body does more than its declared WCET ends above its bound
// (control: 1-4 and 5-6 for a job declared 2 ms): the run is reported as an
// error, in the error document.
TEST(ZemloXmlScheduling, SimulationAboveTheAnalysedBoundIsAnError) {
  std::string description =
      periodic_description({{"sensor", 1, 4}, {"control", 2, 6}}, "<fixed_priorities assignment=\"rate_monotonic\"/>");
  description = replaced(description,
                         "<task name=\"control\"><function name=\"periodic_job\" file=\"libexample_tasks.so\" path=\"./\"/>",
                         std::string("<task name=\"control\"><function name=\"overrun_job\" file=\"") + TASK_LIB_FILE +
                             "\" path=\"" + TASK_LIB_DIR + "/\"/>");
  const run_result r = run_description("analysis_overrun", description);
  EXPECT_NE(r.status, 0) << r.output;
  std::string reason;
  rows(r.document, &reason);
  EXPECT_NE(reason.find("Scheduler rtos, task control: the simulated worst response time (6 ms) is above the bound of "
                        "the response-time analysis, preemptive fixed priorities (3 ms)"),
            std::string::npos)
      << reason << "\n" << r.output;
}

// A deadline beyond the period is allowed, with the task's warning.
TEST(ZemloXmlScheduling, DeadlineAbovePeriodWarns) {
  const run_result r = run_description(
      "late_deadline", periodic_description({{"sensor", 1, 4, "<deadline value=\"6\" unit=\"ms\"/>"}, {"logger", 3, 12}},
                                            "<fixed_priorities assignment=\"rate_monotonic\"/>"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Stablishing a Deadline=6 ms greater than the Period=4 ms for periodic task sensor"),
            std::string::npos)
      << r.output;
}

namespace {

// A static schedule whose turns take no time never lets time advance.
std::string zero_time_static_schedule() {
  return single({{"<WCET value=\"1\" unit=\"ms\"/>", "<WCET value=\"0\" unit=\"ms\"/>"},
                 {"<WCET value=\"2\" unit=\"ms\"/>", "<WCET value=\"0\" unit=\"ms\"/>"},
                 {"<WCEI value=\"50000\" unit=\"instr\"/>", "<WCEI value=\"0\" unit=\"instr\"/>"}});
}

std::vector<bad_input> bad_scheduling_inputs() {
  const std::string rm = "<fixed_priorities assignment=\"rate_monotonic\"/>";
  auto one_task = [&](const std::string& more, const std::string& policy = "<fixed_priorities/>",
                      const std::string& scheduler_more = "") {
    return periodic_description({{"sensor", 1, 4, more}}, policy, scheduler_more);
  };
  std::string negative_period = replaced(one_task(""), "<period value=\"4.000000\"", "<period value=\"-4\"");
  return {
      {"NegativePeriod", negative_period,
       "Time value -4 ms of the period of task sensor is negative or beyond the longest time"},
      {"ZeroPeriod", replaced(one_task(""), "<period value=\"4.000000\"", "<period value=\"0\""),
       "Setting Period of task sensor to 0."},
      {"PeriodWithoutValue", replaced(one_task(""), "<period value=\"4.000000\" unit=\"ms\"/>", "<period/>"),
       "The period of task sensor has no value."},
      {"UnknownAssignment", one_task("", "<fixed_priorities assignment=\"alphabetic\"/>"),
       "Unknown priority assignment 'alphabetic' of RTOS rtos: it has to be user, rate_monotonic, "
       "deadline_monotonic or density_monotonic."},
      {"PriorityNotANumber", one_task("<priority value=\"high\"/>"),
       "Priority value high of task sensor is not a positive integer number"},
      {"PriorityZero", one_task("<priority value=\"0\"/>"),
       "Priority of task sensor user priority cannot be 0 (value reserved)."},
      {"UnknownTriggering", one_task("", rm, "<triggering value=\"eager\"/>"),
       "Triggering value eager of RTOS rtos is unknown"},
      {"RoundRobinWithoutTimeSlice", one_task("", "<round_robin/>"),
       "Round robin of RTOS rtos needs a time_slice with a value and a unit."},
      {"TwoPolicies", one_task("", rm + "<earliest_deadline_first/>"),
       "RTOS rtos names two scheduling policies, fixed_priorities and earliest_deadline_first: give one."},
      {"UnknownPolicyAttribute",
       replaced(one_task("", ""), "<scheduler_policy>", "<scheduler_policy policy=\"lottery\">"),
       "Scheduling policy lottery of RTOS rtos is unknown: it has to be static_scheduling, fixed_priorities, "
       "earliest_deadline_first, cycle_executive, round_robin, user, rate_monotonic, deadline_monotonic or "
       "density_monotonic."},
      {"PolicyAttributeWithoutItsSettings",
       replaced(one_task("", rm), "<scheduler_policy>", "<scheduler_policy policy=\"round_robin\">"),
       "Policy round_robin of RTOS rtos needs its settings: give a <round_robin> element in the scheduler_policy."},
      {"PolicyAttributeParameterUndefined",
       replaced(one_task("", rm), "<scheduler_policy>", "<scheduler_policy policy=\"_policy\">"),
       "Parameter policy was not found in the parameter list."},
      {"ZeroHyperperiods", periodic_description({{"sensor", 1, 4}}, rm, "", "<simulation_hyperperiods value=\"0\"/>"),
       "simulation_hyperperiods value 0 is not a positive integer number"},
      // 2^32 - 1 times 20 ms is about 994 days, beyond the kernel's 213.
      {"HyperperiodsBeyondKernelTime",
       periodic_description({{"sensor", 1, 20}}, rm, "", "<simulation_hyperperiods value=\"4294967295\"/>"),
       "simulation_hyperperiods value 4294967295: 4294967295 times the hyperperiod of RTOS rtos (20 ms) is beyond "
       "the longest time the kernel represents"},
      {"ZeroTimeStaticSchedule", zero_time_static_schedule(),
       "Scheduler rtos: simulated time has not advanced over 1000000 scheduling passes at 0 s"},
  };
}

class ZemloXmlRefusesScheduling : public ::testing::TestWithParam<bad_input> {};

}  // namespace

TEST_P(ZemloXmlRefusesScheduling, WithTheErrorDocument) {
  const bad_input& c = GetParam();
  const run_result r = run_description(std::string("bad_") + c.name, c.description);
  EXPECT_EQ(r.status, 255) << r.output;
  std::string reason, kind;
  EXPECT_TRUE(rows(r.document, &reason, &kind).empty()) << r.document;
  EXPECT_EQ(kind, "non-fatal") << r.document;
  EXPECT_NE(reason.find(c.reason), std::string::npos) << "reason: " << reason << "\nexpected: " << c.reason;
}

INSTANTIATE_TEST_SUITE_P(SchedulingFaults, ZemloXmlRefusesScheduling, ::testing::ValuesIn(bad_scheduling_inputs()),
                         [](const ::testing::TestParamInfo<bad_input>& info) { return info.param.name; });

// ================================================================ a new user's mistakes
// Every mistake a new user makes is named by the real program at its place
// in their file: the report names the description and the line of the
// faulty element ("In file: <description>:<line>"). A mistake that would
// lose or distort a setting ends the run with the error document; one that
// leaves a model that runs, but not as meant, is a warning shown once.

namespace {

const std::string mistakes_dir = "mistakes";  // below the examples, for the libraries looked up beside descriptions

// The line of the first occurrence of marker in text.
int line_of(const std::string& text, const std::string& marker) {
  const size_t at = text.find(marker);
  EXPECT_NE(at, std::string::npos) << marker;
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + (at == std::string::npos ? 0 : at), '\n'));
}

struct mistake {
  std::string name;
  std::string description;
  std::string at;         // text on the line the report must name
  std::string says;       // a part of the report's message
  bool refused = true;    // the error document; otherwise a warning and a run
  bool beside = false;    // the description in a folder of its own
};

std::string file_of(const mistake& m) { return (m.beside ? mistakes_dir + "/" : "") + "mistake_" + m.name + ".xml"; }
std::string place_in(const std::string& name, const std::string& description, const std::string& marker) {
  return "mistake_" + name + ".xml:" + std::to_string(line_of(description, marker));
}

const std::string first_step = "name=\"step_task\" file=\"libexample_tasks.so\" path=\"./\"";
std::string rate_monotonic(const std::vector<std::pair<std::string, std::string>>& edits) {
  return edited(example("rate_monotonic.xml"), edits);
}
std::string single_with_test_function(const std::string& function) {
  return single({{first_step, "name=\"" + function + "\" file=\"" + TASK_LIB_FILE + "\" path=\"" + test_lib_path +
                                  "\""}});
}

std::vector<mistake> mistakes() {
  std::vector<mistake> m;
  const std::string rm_policy = "<fixed_priorities assignment=\"rate_monotonic\"/>";
  // Names the reader does not know.
  m.push_back({"MisspeltElement", rate_monotonic({{"<period value=\"4\"", "<perod value=\"4\""}}), "<perod",
               "Unknown element <perod> in <task_properties>. Did you mean period? The elements of <task_properties> "
               "are WCET, period, deadline, priority and WCEI."});
  m.push_back({"MisspeltSection",
               single({{"<task_properties><WCET value=\"1\" unit=\"ms\"/></task_properties>",
                        "<task_propertis><WCET value=\"1\" unit=\"ms\"/></task_propertis>"}}),
               "<task_propertis", "Unknown element <task_propertis> in <task>. Did you mean task_properties?"});
  m.push_back({"ElementAtTheWrongLevel",
               rate_monotonic({{"<period value=\"4\" unit=\"ms\"/></task_properties>",
                                "</task_properties>\n      <period value=\"4\" unit=\"ms\"/>"}}),
               "<period value=\"4\"", "Unknown element <period> in <task>. <period> belongs in <task_properties>."});
  m.push_back({"MisspeltAttribute", single({{"<PE name=\"cpu\">", "<PE nme=\"cpu\">"}}), "<PE nme",
               "Unknown attribute nme of element <PE>. Did you mean name? The attributes of <PE> are name."});
  m.push_back({"PolicyUnknown", rate_monotonic({{rm_policy, "<lottery/>"}}), "<lottery/>",
               "Unknown element <lottery> in <scheduler_policy>. The elements of <scheduler_policy> are "
               "static_scheduling, fixed_priorities, earliest_deadline_first, cycle_executive and round_robin."});
  m.push_back({"ProcessingInstruction",
               single({{"<function " + first_step + "/>", "<?function " + first_step + "?>"}}), "<?function",
               "<?function " + first_step + "?> in <task> is a processing instruction, not an element, and is not "
               "read. Write it as the element <function .../>."});
  m.push_back({"ValueAsText", single({{"<WCET value=\"2\" unit=\"ms\"/>", "<WCET unit=\"ms\">2</WCET>"}}),
               "<WCET unit=\"ms\">2", "Text '2' in <WCET> is not read: a description gives its values in attributes"});
  // Times without unit.
  m.push_back({"SchedulingTimeWithoutUnit",
               rate_monotonic({{"</scheduler_policy>", "</scheduler_policy>\n          <scheduling_time value=\"10\"/>"}}),
               "<scheduling_time", "Time value 10 of the scheduling time of RTOS rtos has no unit: give one of fs, ps, "
               "ns, us, ms or s, as in unit=\"ms\"."});
  m.push_back({"TimeSliceWithoutUnit",
               rate_monotonic({{rm_policy, "<round_robin>\n              <time_slice value=\"1\"/></round_robin>"}}),
               "<time_slice", "Time value 1 of the time slice of RTOS rtos has no unit"});
  // Settings that would be lost.
  const std::string unknown_task =
      rate_monotonic({{"</application>", "  <task_properties task_name=\"sensr\"><period value=\"5\" unit=\"ms\"/>"
                                         "</task_properties>\n  </application>"}});
  m.push_back({"PropertiesOfAnUndeclaredTask", unknown_task, "task_name=\"sensr\"",
               "Task properties name task sensr, which is not declared in the application section: its properties "
               "would be lost. Did you mean sensor?"});
  // Mistakes named at two places: the case's message is head, the first
  // value and its place, the second and its place, then tail; the report is
  // at the second.
  struct two_places {
    const char* name;
    std::string description;
    std::string head, first, first_marker, second, second_marker, tail;
  };
  const std::vector<two_places> twice = {
      {"PeriodGivenTwice",
       rate_monotonic({{"<period value=\"4\" unit=\"ms\"/>",
                        "<period value=\"4\" unit=\"ms\"/>\n        <period value=\"5\" unit=\"ms\"/>"}}),
       "Element <period> is given twice in <task_properties> with different values: ",
       "<period unit=\"ms\" value=\"4\"/>", "<period value=\"4\"", "<period unit=\"ms\" value=\"5\"/>",
       "<period value=\"5\"", ". Only the first would be read: give one."},
      {"TaskAndApplicationPropertiesDisagree",
       rate_monotonic({{"</application>", "  <task_properties task_name=\"sensor\">\n      <period value=\"5\" "
                                          "unit=\"ms\"/></task_properties>\n  </application>"}}),
       "The period of task sensor is given twice with different values: ", "4 ms", "<period value=\"4\"", "5 ms",
       "<period value=\"5\"", ". Only one can hold: give it once."},
      {"RtosOnTwoProcessingElements",
       pipeline({{"<map_rtos source=\"rtos2\" target=\"cpu2\"/>",
                  "<map_rtos source=\"rtos2\" target=\"cpu2\"/>\n      <map_rtos source=\"rtos1\" target=\"cpu2\"/>"}}),
       "RTOS rtos1 is mapped to two processing elements, ", "cpu1", "source=\"rtos1\" target=\"cpu1\"", "cpu2",
       "source=\"rtos1\" target=\"cpu2\"", ": an RTOS runs on one processing element."},
  };
  for (const two_places& t : twice)
    m.push_back({t.name, t.description, t.second_marker,
                 t.head + t.first + " at " + place_in(t.name, t.description, t.first_marker) + " and " + t.second +
                     " at " + place_in(t.name, t.description, t.second_marker) + t.tail});
  m.push_back({"TriggeringGivenTwice",
               rate_monotonic({{"</scheduler_policy>", "</scheduler_policy>\n          <triggering value=\"preemptive\"/>"
                                                      "\n          <triggering value=\"cooperative\"/>"}}),
               "\"cooperative\"", "Element <triggering> is given twice in <task_scheduler> with different values"});
  // Platform faults.
  // A start tag over two lines is placed at its last line.
  m.push_back({"ChannelToAProcessorOnNoBus",
               pipeline({{"\n          <HW_Connection name=\"c2\" instance=\"cpu2\" slots_number=\"1\"/>", ""}}),
               "token_size=\"250\"",
               "Channel filtered joins task filter on PE cpu1 and task consumer on PE cpu2, but PE cpu2 is connected "
               "to no communication resource: its transfers would cost nothing."});
  m.push_back({"ChannelDeclaredBackwards",
               pipeline({{"src=\"producer\" dest=\"filter\"", "src=\"filter\" dest=\"producer\""}}),
               "<comm_synch name=\"samples\"",
               "Channel samples is declared from task filter to task producer, but task "});
  // Messages that must point at the right place and say the right thing.
  m.push_back({"EmptyPolicy", rate_monotonic({{rm_policy, ""}}), "<scheduler_policy>",
               "The scheduler_policy of RTOS rtos names no scheduling policy: give one of static_scheduling, "
               "fixed_priorities, earliest_deadline_first, cycle_executive or round_robin."});
  m.push_back({"MissingTaskLibrary", single({{"file=\"libexample_tasks.so\"", "file=\"libnothing.so\""}}),
               "libnothing.so",
               "The loader says: ./libnothing.so: cannot open shared object file: No such file or directory."});
  m.push_back({"MissingTaskLibraryBesideTheDescription",
               single({{"file=\"libexample_tasks.so\"", "file=\"libnothing.so\""}}), "libnothing.so",
               "Paths tried: './libnothing.so' (from the current directory) and 'mistakes/./libnothing.so' (from the "
               "directory of the system description).",
               true, true});
  m.push_back({"CppTaskFunction", single_with_test_function("cpp_named_job"), "cpp_named_job",
               "declare it extern \"C\" in C++ code. Functions of the library with a name like it: cpp_named_job() "
               "(symbol _Z13cpp_named_jobv)."});
  m.push_back({"TruncatedTaskLibrary", single({{"file=\"libexample_tasks.so\"", "file=\"truncated_tasks.so\""}}),
               "truncated_tasks.so", "'./truncated_tasks.so' is truncated or damaged"});
  // Faults found while the model runs are named at the element they are about.
  m.push_back({"NegativeConsumption", single_with_test_function("negative_consume_job"), "<task name=\"sensor\">",
               "Task sensor: consume(-500 us) at 1 ms: the time to consume is negative. The task consumes nothing."});
  m.push_back({"SchedulerTakingNoTime", zero_time_static_schedule(), "<rtos name=\"rtos\">",
               "Scheduler rtos: simulated time has not advanced over 1000000 scheduling passes at 0 s"});
  m.push_back({"TaskAboveItsAnalysedBound",
               rate_monotonic({{"<task name=\"logger\">\n      <function name=\"periodic_job\" file=\"libexample_tasks.so\" "
                                "path=\"./\"/>",
                                "<task name=\"logger\">\n      <function name=\"overrun_job\" file=\"" +
                                    std::string(TASK_LIB_FILE) + "\" path=\"" + test_lib_path + "\"/>"}}),
               "<task name=\"logger\">", "Scheduler rtos, task logger: the simulated worst response time ("});
  // ... and so are the faults of the platform and of the channels' use.
  m.push_back({"BusCycleShorterThanItsSlots", pipeline({{"<cycle_time value=\"40\"", "<cycle_time value=\"30\""}}),
               "<comm_res name=\"bus\"",
               "The cycle time 30 us of the TDMA bus \"bus\" is smaller than the time required by its 4 slots"});
  m.push_back({"CommunicationScheduleNamesNoChannel",
               pipeline({{"</task_scheduler>", "</task_scheduler>\n        <comm_scheduler><scheduler_policy>"
                                               "<static_scheduling><item value=\"ghost\"/></static_scheduling>"
                                               "</scheduler_policy></comm_scheduler>"}}),
               "<netif value=\"true\">",
               "System level connection ghost specified in the static communication scheduling of the PE cpu1 network "
               "interface doest not exist in the model."});
  m.push_back({"ProcessingElementChangedWhileRunning", single_with_test_function("late_cpi_job"), "<PE name=\"cpu\">",
               "set_CPI, called for PE cpu, has to be called before simulation start."});
  m.push_back({"ChannelUsedWithAnotherTokenType",
               pipeline({{"name=\"producer\" file=\"libexample_tasks.so\" path=\"./\"",
                          "name=\"double_samples_job\" file=\"" + std::string(TASK_LIB_FILE) + "\" path=\"" +
                              test_lib_path + "\""}}),
               "<comm_synch name=\"samples\"",
               "Channel samples is used by the task code with token type double, but it is declared with token type "
               "int."});
  // Models that run, but not as meant.
  m.push_back({"WcetAbovePeriod",
               rate_monotonic({{"<WCET value=\"1\" unit=\"ms\"/><period value=\"4\"", "<WCET value=\"5\" unit=\"ms\"/><period value=\"4\""}}),
               "<task name=\"sensor\">",
               "Task sensor needs 5 ms of execution every period of 4 ms (utilization 1.25, above 1): every job will "
               "miss its deadline.",
               false});
  return m;
}

void PrintTo(const mistake& c, std::ostream* os) { *os << c.name; }

class ZemloXmlNamesMistakes : public ::testing::TestWithParam<mistake> {};

}  // namespace

TEST_P(ZemloXmlNamesMistakes, AtTheirPlaceInTheDescription) {
  const mistake& c = GetParam();
  mkdir((examples + "/" + mistakes_dir).c_str(), 0755);
  // The first 4 kB of a real task library.
  write_file(examples + "/truncated_tasks.so", read_file(examples + "/libexample_tasks.so").substr(0, 4096));
  const std::string file = file_of(c);
  write_file(examples + "/" + file, c.description);
  const run_result r = run(file);
  std::remove((examples + "/" + file).c_str());
  const std::string place = "In file: " + file + ":" + std::to_string(line_of(c.description, c.at));
  if (c.refused) {
    EXPECT_EQ(r.status, 255) << r.output;
    std::string reason, kind;
    EXPECT_TRUE(rows(r.document, &reason, &kind).empty()) << r.document;
    EXPECT_EQ(kind, "non-fatal") << r.document;
    EXPECT_NE(reason.find(c.says), std::string::npos) << "reason: " << reason << "\nexpected: " << c.says;
    EXPECT_NE(reason.find(place), std::string::npos) << "reason: " << reason << "\nexpected: " << place;
    EXPECT_EQ(reason.find("src/"), std::string::npos) << "a library source named: " << reason;
  } else {
    EXPECT_EQ(r.status, 0) << r.output;
    const size_t at = r.output.find(c.says);
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(c.says, at + 1), std::string::npos) << "said more than once:\n" << r.output;
    EXPECT_EQ(r.output.compare(r.output.find('\n', at) + 1, place.size(), place), 0) << r.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ZemloXmlNamesMistakes, ::testing::ValuesIn(mistakes()),
                         [](const ::testing::TestParamInfo<mistake>& info) { return info.param.name; });

// Deadlines missed during the run are each named at the task's element in
// the description, never at the library statement that reports them: a task
// needing 5 ms every 4 ms misses, and so do the tasks it keeps from running.
TEST(ZemloXml, MissedDeadlinesNameTheTaskInTheDescription) {
  const std::string description = rate_monotonic(
      {{"<WCET value=\"1\" unit=\"ms\"/><period value=\"4\"", "<WCET value=\"5\" unit=\"ms\"/><period value=\"4\""}});
  const run_result r = run_description("missing_deadlines", description);
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string miss = " tasks MISSED DEADLINE.";
  std::set<std::string> missed;
  for (size_t at = r.output.find(miss); at != std::string::npos; at = r.output.find(miss, at + 1)) {
    const size_t start = r.output.rfind(' ', at - 1) + 1;  // "Warning: ZemLO/task: rtos.<task>"
    const std::string process = r.output.substr(start, at - start);
    const std::string task = process.substr(process.rfind('.') + 1);
    missed.insert(task);
    const std::string place =
        "In file: missing_deadlines.xml:" + std::to_string(line_of(description, "<task name=\"" + task + "\">"));
    EXPECT_EQ(r.output.compare(r.output.find("In file: ", at), place.size(), place), 0)
        << process << " at " << at << ", expected " << place << ":\n" << r.output;
  }
  EXPECT_EQ(missed, (std::set<std::string>{"control", "logger", "sensor"})) << r.output;
  EXPECT_EQ(r.output.find("src/"), std::string::npos) << r.output;
}

// A thousand million cycles of a static schedule of 20 ms exceed the longest
// time the kernel simulates: the clamp is said, at the RTOS's element. (The
// other RTOS bounds the run, so the clamped limit applies, and the run goes
// on until the time-out.)
TEST(ZemloXml, ClampedStaticCyclesWarn) {
  const std::string description = edited(
      periodic_description({{"sensor", 1, 4}}, "<fixed_priorities assignment=\"rate_monotonic\"/>", "",
                           "<simulation_hyperperiods value=\"1\"/>"),
      {{"</application>", "<task name=\"slow\"><function name=\"step_task\" file=\"libexample_tasks.so\" "
                          "path=\"./\"/><task_properties><WCET value=\"20\" unit=\"ms\"/></task_properties></task>"
                          "</application>"},
       {"</SW_platform>", "\n<rtos name=\"st\"><task_scheduler><scheduler_policy><static_scheduling>"
                          "<item value=\"slow\"/></static_scheduling></scheduler_policy></task_scheduler></rtos>"
                          "</SW_platform>"},
       {"</HW_Architecture>", "<PE name=\"cpu2\"/></HW_Architecture>"},
       {"</platform_mapping>", "<map_rtos source=\"st\" target=\"cpu2\"/></platform_mapping>"},
       {"</application_mapping>", "<map_task source=\"slow\" target=\"st\"/></application_mapping>"}});
  write_file(examples + "/clamped.xml", description);
  const run_result r = run("clamped.xml --timeout=2");
  std::remove((examples + "/clamped.xml").c_str());
  const std::string warning =
      "Scheduler st: 1000000000 times its simulation span of 20 ms is beyond the longest time the kernel can "
      "simulate; the simulation time limit is held at that time";
  const size_t at = r.output.find(warning);
  ASSERT_NE(at, std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(warning, at + 1), std::string::npos) << "said more than once:\n" << r.output;
  EXPECT_NE(r.output.find("In file: clamped.xml:2", at), std::string::npos) << r.output;
}

// What the strict reader must still take: comments, parameters, an element
// repeated with the same values, and properties that agree in other units.
TEST(ZemloXml, StrictReaderTakesWhatItReads) {
  const std::string agreeing = rate_monotonic(
      {{"<!-- Three periodic", "<!-- Three periodic"},
       {"</application>", "  <!-- the same period, in other units -->\n    <task_properties task_name=\"sensor\">"
                          "<period value=\"4000\" unit=\"us\"/></task_properties>\n  </application>"},
       {"<simulation_hyperperiods value=\"3\"/>",
        "<simulation_hyperperiods value=\"3\"/><simulation_hyperperiods value=\"3\"/>"}});
  const run_result r = run_description("agreeing", agreeing);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("In file: agreeing.xml"), std::string::npos) << r.output;
}

// Every shipped description runs clean under the strict reader: no error,
// no warning.
TEST(ZemloXml, ShippedExamplesRunClean) {
  struct shipped {
    const char* description;
    const char* args;
  };
  const std::vector<shipped> all = {
      {"single_static.xml", ""},
      {"pipeline_tdma.xml", ""},
      {"rate_monotonic.xml", ""},
      {"edf_full_load.xml", ""},
      {"design_space.xml", "--xml_system_configuration=design_space_point.xml "
                           "--xml_system_metrics_definition=design_space_metrics.xml"},
      {"pipeline_dse.xml", "--xml_system_configuration=pipeline_point.xml"},
      {"priorities_dse.xml", "--xml_system_configuration=priorities_point.xml"},
  };
  write_file(examples + "/pipeline_point.xml",
             "<simulator_input_interface xmlns=\"http://www.multicube.eu/\" version=\"1.4\">"
             "<parameter name=\"cpu1_mhz\" value=\"64\"/><parameter name=\"cpu2_mhz\" value=\"128\"/>"
             "<parameter name=\"cpu1_slots\" value=\"2\"/></simulator_input_interface>");
  write_file(examples + "/priorities_point.xml",
             "<simulator_input_interface xmlns=\"http://www.multicube.eu/\" version=\"1.4\">"
             "<parameter name=\"sensor_priority\" value=\"1\"/><parameter name=\"control_priority\" value=\"2\"/>"
             "<parameter name=\"logger_priority\" value=\"3\"/><parameter name=\"control_period_ms\" value=\"6\"/>"
             "</simulator_input_interface>");
  for (const shipped& s : all) {
    const run_result r = run(std::string(s.description) + " " + s.args);
    EXPECT_EQ(r.status, 0) << s.description << "\n" << r.output;
    EXPECT_EQ(r.output.find(std::string("In file: ") + s.description), std::string::npos)
        << s.description << "\n" << r.output;
  }
  std::remove((examples + "/priorities_point.xml").c_str());
  std::remove((examples + "/pipeline_point.xml").c_str());
}

// ================================================================ time-out

namespace {

// The whole error document of a run that timed out after one second.
const std::string timed_out_document =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<simulator_output_interface xmlns=\"http://www.multicube.eu/\" version=\"1.4\">\n"
    "  <error reason=\"Timed out: the run was still going after 1 s of wall time (--timeout=1), so it was ended.\" "
    "kind=\"non-fatal\"/>\n"
    "</simulator_output_interface>\n";

std::string single_running(const char* test_function) {
  std::string description = example("single_static.xml");
  for (int i = 0; i < 3; ++i)
    description = replaced(description, "name=\"step_task\" file=\"libexample_tasks.so\" path=\"./\"",
                           std::string("name=\"") + test_function + "\" file=\"" + TASK_LIB_FILE + "\" path=\"" +
                               test_lib_path + "\"");
  return description;
}

}  // namespace

// --timeout=1 ends a run wherever it is stuck, within a few seconds, with
// the whole error document (over an earlier run's) and status 255.
TEST(ZemloXml, TimeoutEndsTheRunWhereverItIs) {
  struct stuck_case {
    const char* what;
    std::string description;
  };
  const std::vector<stuck_case> cases = {
      {"a long simulation in the kernel", with_sim_time("value=\"100000\" unit=\"s\"")},
      {"task code that computes for ever", single_running("spin_forever")},
      {"task code waiting in a system call", single_running("block_forever")},
  };
  const std::string out = "/tmp/zemlo_xml_timeout_" + std::to_string(getpid()) + ".xml";
  for (const auto& c : cases) {
    write_file(examples + "/stuck.xml", c.description);
    write_file(out, "<simulator_output_interface><system_metric name=\"old\" value=\"1\"/></simulator_output_interface>");
    const auto start = std::chrono::steady_clock::now();
    const run_result r = run_to("stuck.xml --timeout=1", out, "timeout -s KILL 20");  // not for ever if it fails
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 255) << c.what << "\n" << r.output << r.errors;
    EXPECT_GE(seconds, 1.0) << c.what;
    EXPECT_LT(seconds, 5.0) << c.what;
    EXPECT_EQ(r.document, timed_out_document) << c.what;
    EXPECT_NE(r.output.find("Timed out: the run was still going after 1 s"), std::string::npos) << r.output;
  }
  std::remove((examples + "/stuck.xml").c_str());
  std::remove(out.c_str());
}

// A run that ends in time writes what it writes without the option.
TEST(ZemloXml, TimeoutLeavesARunThatEndsInTimeAsItIs) {
  const run_result plain = run("single_static.xml");
  const run_result timed = run("single_static.xml --timeout=60");
  ASSERT_EQ(plain.status, 0) << plain.output;
  EXPECT_EQ(timed.status, 0) << timed.output;
  EXPECT_EQ(timed.document, plain.document);
}

// A time-out that is not a whole number of seconds from 1 on is a command
// line error: status 1, no document, the value named.
TEST(ZemloXml, BadTimeoutIsACommandLineError) {
  const std::string range = "a whole number of seconds from 1 to 1000000000.";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc", "is not " + range}, {"0", "is not " + range},      {"-5", "is not " + range},
      {"1.5", "is not " + range}, {"+5", "is not " + range},     {" 5", "is not " + range},
      {"1000000001", "is not " + range}, {"99999999999999999999999", "is not " + range}, {"", "is empty."},
  };
  for (const auto& c : cases) {
    const run_result r = run("single_static.xml '--timeout=" + c.first + "'");
    EXPECT_EQ(r.status, 1) << c.first << "\n" << r.output;
    EXPECT_EQ(r.document, "") << c.first;
    EXPECT_NE(r.output.find("The time-out of argument '--timeout=" + c.first + "' " + c.second), std::string::npos)
        << r.output;
  }
}

// --help and --version answer with status 0, run nothing and touch no file.
TEST(ZemloXml, HelpAndVersion) {
  const std::string out = "/tmp/zemlo_xml_help_" + std::to_string(getpid()) + ".xml";
  const std::string kept = "<kept/>";
  struct request_case {
    std::string args;
    std::vector<std::string> says;
  };
  const std::vector<request_case> cases = {
      {"--help", {"Usage:\nzemlo-xml <XML system file> [--xml_system_configuration=sc_path_name]", "--timeout=seconds"}},
      {"single_static.xml --version --help", {"Usage:\n", "--version"}},
      {"--VERSION single_static.xml", {std::string("zemlo-xml ") + ZEMLO_PROJECT_VERSION + "\nZemLO Library : " + ZEMLO_PROJECT_VERSION + "\n"}},
  };
  for (const auto& c : cases) {
    write_file(out, kept);
    const run_result r = run_to(c.args, out);
    EXPECT_EQ(r.status, 0) << c.args << "\n" << r.output << r.errors;
    for (const auto& text : c.says) EXPECT_NE(r.output.find(text), std::string::npos) << c.args << ": " << text;
    EXPECT_EQ(r.output.find("Creating model"), std::string::npos) << c.args << ": a model was built";
    EXPECT_EQ(read_file(out), kept) << c.args;
  }
  std::remove(out.c_str());
}

// ================================================================ task library paths

// A relative task library path is taken as given from the current directory
// first; only when it names no file there, from the directory of the
// description (as in an exploration tool's directory per design point).
TEST(ZemloXml, RelativeTaskLibraryPathsFallBackToTheDescriptionsDirectory) {
  const std::string root = "/tmp/zemlo_xml_libdirs_" + std::to_string(getpid());
  const std::string described = root + "/described here";  // a blank: the path is not read back from a URI
  const std::string point = root + "/point";
  ASSERT_EQ(std::system(("rm -rf '" + root + "' && mkdir -p '" + described + "' '" + point + "' && cp '" + examples +
                         "/libexample_tasks.so' '" + described + "/'")
                            .c_str()),
            0);
  write_file(described + "/system.xml",
             replaced(example("single_static.xml"), "<zemlo_configuration>",
                      "<zemlo_configuration><xml_front_end_verbose value=\"true\"/>"));
  const std::string out = root + "/out.xml";
  const std::string args = "'../described here/system.xml'";

  const run_result direct = run("single_static.xml");
  ASSERT_EQ(direct.status, 0) << direct.output;
  const run_result beside = run_to(args, out, "", point);
  EXPECT_EQ(beside.status, 0) << beside.output << beside.errors;
  EXPECT_EQ(beside.document, direct.document);
  EXPECT_NE(beside.output.find("Function 'step_task' loaded from the dynamic library '../described here/./"
                               "libexample_tasks.so', in the directory of the system description: "
                               "'./libexample_tasks.so' names no file from the current directory."),
            std::string::npos)
      << beside.output;

  // Refused with the error document naming the library path tried.
  const auto expect_refused = [&](const std::string& reason_part) {
    const run_result r = run_to(args, out, "", point);
    EXPECT_EQ(r.status, 255) << r.output;
    std::string reason;
    rows(r.document, &reason);
    EXPECT_NE(reason.find(reason_part), std::string::npos) << reason;
  };
  // A file of that name in the current directory is the one loaded, even
  // when it cannot serve: here it has no step_task.
  ASSERT_EQ(std::system(("cp '" + test_lib_path + TASK_LIB_FILE + "' '" + point + "/libexample_tasks.so'").c_str()), 0);
  expect_refused("Symbol 'step_task' for function of Task 'sensor' could not be loaded from library "
                 "./libexample_tasks.so.");
  // Found nowhere: the path as given is named.
  ASSERT_EQ(std::system(("rm '" + point + "/libexample_tasks.so' '" + described + "/libexample_tasks.so'").c_str()), 0);
  expect_refused("Failure opening the dynamic library './libexample_tasks.so' which contains 'step_task' function of "
                 "Task 'sensor'.");
  std::system(("rm -rf '" + root + "'").c_str());
}

// The analysis section asks for the pictures of the run of every RTOS (the
// file may be a parameter); a picture that cannot be asked for or written
// ends the run with the error document.
TEST(ZemloXml, PicturesOfTheRun) {
  const std::string with_pictures =
      replaced(example("pipeline_tdma.xml"), "<gantt file=\"pipeline_gantt.svg\"/>",
               "<gantt file=\"_chart\"/><timeline file=\"pictures.json\"/>");
  write_file(examples + "/pictures.xml",
             replaced(with_pictures, "<system>",
                      "<system><parameters><parameter name=\"chart\" value=\"pictures.svg\"/></parameters>"));
  std::remove((examples + "/pictures.svg").c_str());
  std::remove((examples + "/pictures.json").c_str());
  const run_result r = run("pictures.xml");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string svg = read_file(examples + "/pictures.svg");
  EXPECT_NE(svg.find(">pictures</text>"), std::string::npos) << "titled by the description's name";
  for (const char* row : {"<g class=\"task\" data-name=\"producer\">", "<g class=\"task\" data-name=\"filter\">",
                          "<g class=\"task\" data-name=\"consumer\">", "<g class=\"transfers\" data-name=\"filtered\">"})
    EXPECT_NE(svg.find(row), std::string::npos) << row;
  EXPECT_EQ(std::system(("python3 -c 'import json,sys; json.load(open(sys.argv[1]))' '" + examples +
                         "/pictures.json'").c_str()),
            0);
  EXPECT_NE(read_file(examples + "/pictures.json").find("\"name\":\"transfer\""), std::string::npos);

  struct bad_picture {
    std::string element;
    std::string reason;
  };
  const std::vector<bad_picture> cases = {
      {"<gantt/>",
       "While parsing the Analysis Description file. The gantt element has no file attribute: it names the file of "
       "the Gantt chart, as in <gantt file=\"chart.svg\"/>."},
      {"<timeline file=\"\"/>",
       "While parsing the Analysis Description file. The timeline element has an empty file attribute"},
      {"<gantt file=\"no_folder/chart.svg\"/>",
       "Scheduler rtos1: cannot write the Gantt chart 'no_folder/chart.svg': No such file or directory."},
      {"<gantt file=\"_nowhere\"/>", "Parameter nowhere was not found in the parameter list."},
      {"<gantt file=\"same\"/><timeline file=\"same\"/>",
       "Scheduler rtos1: the file 'same' cannot hold a timeline trace: it already holds the Gantt chart of the run."},
  };
  for (const bad_picture& c : cases) {
    write_file(examples + "/bad_picture.xml",
               replaced(example("pipeline_tdma.xml"), "<gantt file=\"pipeline_gantt.svg\"/>", c.element));
    const run_result bad = run("bad_picture.xml");
    EXPECT_EQ(bad.status, 255) << c.element << "\n" << bad.output;
    std::string reason;
    EXPECT_TRUE(rows(bad.document, &reason).empty()) << c.element;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.element << "\nreason: " << reason;
  }
  for (const char* file : {"pictures.xml", "pictures.svg", "pictures.json", "bad_picture.xml", "same"})
    std::remove((examples + "/" + file).c_str());
}

// ================================================================ explorers

// The description's parameters are defaults: a configuration document sets
// what it names and leaves the rest as the description gives it.
TEST(ZemloXml, DescriptionParametersAreDefaultsOfTheConfiguration) {
  const std::string parameters = "<parameters><parameter name=\"sim_ms\" value=\"20\"/></parameters>";
  const std::string defaulted = single({{"<zemlo_configuration>", parameters + "<zemlo_configuration>"},
                                        {sim_time, "<simulation_time value=\"_sim_ms\" unit=\"ms\"/>"}});
  const std::string undefaulted = replaced(defaulted, parameters, "");
  const auto point = [](const std::string& parameter) {
    return "<simulator_input_interface xmlns=\"http://www.multicube.eu/\" version=\"1.4\">" + parameter +
           "</simulator_input_interface>";
  };
  write_file(examples + "/sets_time.xml", point("<parameter name=\"sim_ms\" value=\"10\"/>"));
  write_file(examples + "/sets_other.xml", point("<parameter name=\"other\" value=\"3\"/>"));
  const std::string in_20_ms = run("single_static.xml").document;
  const std::string in_10_ms = run_description("literal_10_ms", with_sim_time("value=\"10\" unit=\"ms\"")).document;
  ASSERT_FALSE(in_20_ms.empty());
  ASSERT_NE(in_20_ms, in_10_ms);  // the time shows in the metrics
  struct parameter_case {
    const char* what;
    std::string description;
    std::string configuration;  // argument, or none
    std::string document;       // what the run writes, or "" for the refusal
  };
  const std::vector<parameter_case> cases = {
      {"no configuration: the default", defaulted, "", in_20_ms},
      {"the configuration sets it", defaulted, "--xml_system_configuration=sets_time.xml", in_10_ms},
      {"the configuration sets others only", defaulted, "--xml_system_configuration=sets_other.xml", in_20_ms},
      {"no default, set by the configuration", undefaulted, "--xml_system_configuration=sets_time.xml", in_10_ms},
      {"no default, not set", undefaulted, "--xml_system_configuration=sets_other.xml", ""},
  };
  for (const parameter_case& c : cases) {
    write_file(examples + "/parameters_case.xml", c.description);
    const run_result r = run("parameters_case.xml " + c.configuration);
    if (c.document.empty()) {
      EXPECT_EQ(r.status, 255) << c.what << "\n" << r.output;
      std::string reason;
      rows(r.document, &reason);
      EXPECT_NE(reason.find("Parameter sim_ms was not found in the parameter list."), std::string::npos)
          << c.what << ": " << reason;
    } else {
      EXPECT_EQ(r.status, 0) << c.what << "\n" << r.output;
      EXPECT_EQ(r.document, c.document) << c.what;
    }
  }
  for (const char* file : {"sets_time.xml", "sets_other.xml", "parameters_case.xml"})
    std::remove((examples + "/" + file).c_str());
}

// An element whose name holds "__" (or ends with "_") is found through
// either spelling of a metric name, and each metric is written back under
// the name asked, with the value of the full document.
TEST(ZemloXml, MetricNamesInBothSpellingsWithElementNamesHoldingTheSeparator) {
  std::string described = example("single_static.xml");
  for (const auto& rename : std::vector<std::pair<std::string, std::string>>{{"\"rtos\"", "\"os__one_\""},
                                                                             {"\"control\"", "\"con__trol\""}})
    for (size_t at = described.find(rename.first); at != std::string::npos;
         at = described.find(rename.first, at + rename.second.size()))
      described.replace(at, rename.first.size(), rename.second);
  write_file(examples + "/separators.xml", described);
  const std::vector<metric> full = rows(run("separators.xml").document);
  const std::vector<std::string> asked = {"rtos__os__one___number_of_schedulings",
                                          "rtos/os__one_/number_of_schedulings", "task__con__trol__utilization",
                                          "task/con__trol/utilization"};
  std::string definition = "<design_space xmlns=\"http://www.multicube.eu/\" version=\"1.4\"><system_metrics>";
  for (const std::string& name : asked) definition += "<system_metric name=\"" + name + "\"/>";
  write_file(examples + "/separators_metrics.xml", definition + "</system_metrics></design_space>");
  const run_result r = run("separators.xml --xml_system_metrics_definition=separators_metrics.xml");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<metric> m = rows(r.document);
  ASSERT_EQ(m.size(), 4u) << r.document;
  EXPECT_EQ(m[0].name, "rtos/os__one_/number_of_schedulings");
  EXPECT_EQ(m[1].name, "rtos__os__one___number_of_schedulings");
  EXPECT_EQ(m[2].name, "task/con__trol/utilization");
  EXPECT_EQ(m[3].name, "task__con__trol__utilization");
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(m[i].value, value_of(full, "rtos/os__one_/number_of_schedulings")) << m[i].name;
    EXPECT_EQ(m[2 + i].value, value_of(full, "task/con__trol/utilization")) << m[2 + i].name;
  }
  EXPECT_EQ(value_of(full, "task/con__trol/utilization"), "0.400000");
  std::remove((examples + "/separators.xml").c_str());
  std::remove((examples + "/separators_metrics.xml").c_str());
}

// ================================================================ a new user's first runs

// The example descriptions run without a warning: no equal-priority alarm on
// rate-monotonic or EDF task sets (whose priorities nobody gave), and no
// second stop of the kernel when both processors of the pipeline reach the
// end at one instant.
TEST(ZemloXml, ExamplesRunWithoutWarnings) {
  for (const char* description : {"single_static.xml", "pipeline_tdma.xml", "rate_monotonic.xml",
                                  "edf_full_load.xml"}) {
    const run_result r = run(description);
    EXPECT_EQ(r.status, 0) << description << "\n" << r.output;
    EXPECT_EQ(r.output.find("Warning"), std::string::npos) << description << "\n" << r.output;
    EXPECT_EQ(r.output.find("Error"), std::string::npos) << description << "\n" << r.output;
  }
}

// Under user priorities, equal priorities the description gave are named;
// the other policies order the tasks themselves and say nothing.
TEST(ZemloXml, EqualPrioritiesAreNamedOnlyWhereTheyDispatch) {
  struct priority_case {
    std::string assignment;
    std::string sensor, control, logger;  // priority elements, "" for none
    std::vector<std::string> says;        // nothing about priorities when empty
  };
  const std::string same = "More than one tasks assigned to the scheduler with the same priority";
  const std::vector<priority_case> cases = {
      {"rate_monotonic", "", "", "", {}},
      {"rate_monotonic", "2", "2", "2", {}},
      {"deadline_monotonic", "", "", "", {}},
      {"user", "1", "2", "3", {}},
      {"user", "1", "3", "3", {same, "2 tasks assigned to scheduler rtos with priority 3\nTasks are: control, logger\n"}},
      {"user", "", "", "1",
       {"Scheduler rtos dispatches by user priorities, but 2 of its tasks were given no priority: control, sensor. "
        "They share the lowest priority, 255, in no defined order."}},
  };
  const std::string path = examples + "/priorities_" + std::to_string(getpid()) + ".xml";
  for (const priority_case& c : cases) {
    std::string text = replaced(example("rate_monotonic.xml"), "assignment=\"rate_monotonic\"",
                                "assignment=\"" + c.assignment + "\"");
    const std::pair<const char*, std::string> given[] = {
        {"<period value=\"4\" unit=\"ms\"/>", c.sensor},
        {"<period value=\"6\" unit=\"ms\"/>", c.control},
        {"<period value=\"12\" unit=\"ms\"/>", c.logger}};
    for (const auto& g : given)
      if (!g.second.empty()) text = replaced(text, g.first, g.first + ("<priority value=\"" + g.second + "\"/>"));
    write_file(path, text);
    const run_result r = run("'" + path + "'");
    const std::string what = c.assignment + " " + c.sensor + "," + c.control + "," + c.logger;
    EXPECT_EQ(r.status, 0) << what << "\n" << r.output;
    for (const std::string& text_said : c.says) EXPECT_NE(r.output.find(text_said), std::string::npos) << what << "\n" << r.output;
    if (c.says.empty()) EXPECT_EQ(r.output.find("Warning"), std::string::npos) << what << "\n" << r.output;
    if (c.says.empty()) EXPECT_EQ(r.output.find("priority"), std::string::npos) << what << "\n" << r.output;
  }
  std::remove(path.c_str());
}

// The library's banner gives the version with its dots, and SystemC's switch
// SC_COPYRIGHT_MESSAGE=DISABLE silences it as it silences the kernel's.
TEST(ZemloXml, BannerShowsTheVersionUnlessSilencedAsSystemCIs) {
  struct banner_case {
    std::string environment;
    bool banner;
  };
  const std::vector<banner_case> cases = {
      {"", true},
      {"SC_COPYRIGHT_MESSAGE=ENABLE", true},
      {"SC_COPYRIGHT_MESSAGE=disable", true},  // the kernel's value is the upper-case word
      {"SC_COPYRIGHT_MESSAGE=DISABLE", false},
  };
  const std::string out = "/tmp/zemlo_xml_banner_" + std::to_string(getpid()) + ".xml";
  for (const banner_case& c : cases) {
    run_result r = run_to("single_static.xml", out, "env -u SC_COPYRIGHT_MESSAGE " + c.environment);
    r.output += r.errors;  // the kernel's banner goes to the standard error
    EXPECT_EQ(r.status, 0) << c.environment << "\n" << r.output;
    const bool banner = r.output.find(std::string("\n ZemLO Library : ") + ZEMLO_PROJECT_VERSION + "\n") !=
                        std::string::npos;
    EXPECT_EQ(banner, c.banner) << c.environment << "\n" << r.output;
    EXPECT_EQ(r.output.find("SystemC 2.") != std::string::npos, c.banner) << "the kernel's banner: " << r.output;
  }
  std::remove(out.c_str());
}
