// zemlo-xml end to end: the real program run on the example descriptions and
// on broken copies of them, its exit status and the document it writes.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/wait.h>
#include <unistd.h>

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
  int status;            // exit status of the program
  std::string output;    // its standard output and error
  std::string document;  // the output document, "" when none was written
};

// Runs zemlo-xml in the examples folder with the given arguments; the
// output document goes to a fresh path.
run_result run(const std::string& args, const std::string& out_name = "") {
  static int n = 0;
  const std::string out = "/tmp/zemlo_xml_out_" + std::to_string(getpid()) + "_" + std::to_string(++n) + ".xml";
  std::remove(out.c_str());
  const std::string log = out + ".log";
  const std::string cmd = "cd '" + examples + "' && '" + program + "' " + args + " --xml_system_metrics=" +
                          (out_name.empty() ? out : out_name) + " > '" + log + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  run_result r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1000, read_file(log), read_file(out_name.empty() ? out : out_name)};
  std::remove(out.c_str());
  std::remove(log.c_str());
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
