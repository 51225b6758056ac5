// zemlo-xml end to end: the real program run on the example descriptions and
// on broken copies of them, its exit status and the document it writes.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// Runs zemlo-xml in the examples folder with the given arguments (wrapped
// by prefix, such as a time-out command) and the output document at
// out_path, taken as it is.
run_result run_to(const std::string& args, const std::string& out_path, const std::string& prefix = "") {
  static int n = 0;
  const std::string base = "/tmp/zemlo_xml_run_" + std::to_string(getpid()) + "_" + std::to_string(++n);
  const std::string cmd = "cd '" + examples + "' && " + prefix + " '" + program + "' " + args +
                          " '--xml_system_metrics=" + out_path + "' > '" + base + ".out' 2> '" + base + ".err'";
  const int rc = std::system(cmd.c_str());
  struct stat st;
  const bool document = stat(out_path.c_str(), &st) == 0 && S_ISREG(st.st_mode);  // not /dev/full's endless zeros
  run_result r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1000 - WTERMSIG(rc), read_file(base + ".out"),
               read_file(base + ".err"), document ? read_file(out_path) : ""};
  std::remove((base + ".out").c_str());
  std::remove((base + ".err").c_str());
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

}  // namespace

TEST(ZemloXml, SingleProcessorStaticScheduleFullDocument) {
  const run_result r = run("single_static.xml");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.document.find("<simulator_output_interface xmlns=\"http://www.multicube.eu/\" version=\"1.4\">"),
            std::string::npos)
      << r.document;
  const std::vector<metric> m = rows(r.document);
  ASSERT_EQ(m.size(), 7u + 3u * 2u) << r.document;  // aperiodic tasks: utilization and miss_deadline
  EXPECT_EQ(m[0].name, "rtos/rtos/tasks_utilization");
  EXPECT_EQ(m[0].value, "1.000000");  // the processor is never idle in 20 ms
  EXPECT_EQ(m[3].name, "rtos/rtos/number_of_schedulings");
  EXPECT_EQ(m[7].name, "task/sensor/utilization");
  // Per cycle of 5 ms: sensor 2 x 1 ms, control 2 ms, logger 1 ms.
  EXPECT_EQ(m[7].value, "0.400000");
  EXPECT_EQ(m[9].name, "task/control/utilization");
  EXPECT_EQ(m[9].value, "0.400000");
  EXPECT_EQ(m[11].name, "task/logger/utilization");
  EXPECT_EQ(m[11].value, "0.200000");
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
  // Written in name order, not file order.
  EXPECT_EQ(names, (std::vector<std::string>{"comm_synch/filtered/read_throughput", "rtos/rtos1/plat_utilization",
                                             "rtos/rtos2/plat_utilization", "task/consumer/utilization",
                                             "task/filter/miss_deadline"}));
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].unit, "K");
  EXPECT_EQ(m[3].unit, "");
  EXPECT_EQ(m[4].value, "0");
  EXPECT_EQ(m[1].unit, "");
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
  if (std::system("command -v pdflatex > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "pdflatex is not installed (scripts/setup.sh installs it): the sketch is not compiled";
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
      {"WcetNearTheKernelMaximum", single({{"<WCET value=\"2\" unit=\"ms\"/>", "<WCET value=\"18000000\"/>"}}),
       std::string("Time value 18000000 of the WCET of task control is negative or beyond the longest time that "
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
  EXPECT_EQ(rows(r.document).size(), 13u) << r.document;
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
  if (std::system("command -v pdflatex > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "pdflatex is not installed (scripts/setup.sh installs it): the sketch is not compiled";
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
