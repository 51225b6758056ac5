// The system sketch: the document header, the recording of model elements,
// the drawing of rows, channels, mappings and platform connections, the tail,
// and the document compiled by a real LaTeX.
#include "harness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "pdflatex.h"

using namespace sc_core;
using namespace zemlo;
using zt::us;

namespace {

// The header is a fixed block, so tests can cut it off by count: 5 preamble lines, 26 for the
// through-point style, the begin of the document, 14 lines of text and dates, and 18 from the
// options text to the begin of the picture, 64 in all. A line added to the header shifts this
// count and the fixed indexes in HeaderThenEmptyPictureAndTail.
const unsigned int header_line_count = 64;
// The tail as lines_of splits it. The closing empty string is there because the document ends in
// two line ends: the first ends the end-document line, the second ends an empty line.
const std::vector<std::string> tail_lines = {" ", "\\end{tikzpicture}", "\\end{document}", ""};

// A file that cannot be opened gives an empty string and no failure here, so callers notice a
// missing file through their own size or content checks.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The lines of a text, each without its line end.
std::vector<std::string> lines_of(const std::string& text) {
  // A line end closes a line and does not open another, so "a\n" gives one line and "a\n\n" gives
  // "a" and an empty line. Whether the last line had a line end at all is lost.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines written between the header and the tail.
std::vector<std::string> body_of(const std::vector<std::string>& lines) {
  // At least 64 + 4 = 68 lines are needed. Below that the iterators taken further down would cross
  // or leave the vector, so the failure is recorded and an empty body returned. ASSERT macros
  // cannot be used here, because they need a function that returns void.
  if (lines.size() < header_line_count + tail_lines.size()) {
    ADD_FAILURE() << "document too short: " << lines.size() << " lines";
    return {};
  }
  // Checks that both cuts fall in the right place: the last header line must open the picture and
  // the last four lines must be the tail. Otherwise header or tail text would pass for drawing.
  EXPECT_EQ(lines[header_line_count - 1], "\\begin{tikzpicture}");
  EXPECT_EQ(std::vector<std::string>(lines.end() - tail_lines.size(), lines.end()), tail_lines);
  return std::vector<std::string>(lines.begin() + header_line_count, lines.end() - tail_lines.size());
}

// Puts lines back together for failure messages, each with its line end.
std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

// A fresh working directory for one model, left and removed when the model
// is done.
struct scratch_dir {
  std::string path;
  // Initialized before the constructor body runs, so it holds the directory from before chdir, the
  // one the destructor returns to.
  std::filesystem::path previous = std::filesystem::current_path();
  scratch_dir() {
    // A writable array, because mkdtemp replaces the X characters in place and returns a pointer
    // to this same buffer. The name is copied into path before the buffer goes out of scope.
    char tmpl[] = "/tmp/zemlo_sketch_XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (made == nullptr || chdir(made) != 0) ADD_FAILURE() << "no scratch directory";
    // An empty path means no directory was made, and the destructor then removes nothing. If the
    // directory was made but could not be entered, path is still set and it is cleaned up.
    path = made ? made : "";
  }
  ~scratch_dir() {
    // Leaves the directory before deleting it, so that the process does not stay in a working
    // directory that no longer exists.
    std::filesystem::current_path(previous);
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  // Bare file names, without the path, of what lies directly in the directory. Comparing the whole
  // set also catches files that should not have been written.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path)) names.insert(e.path().filename().string());
    return names;
  }
};

// Elements made in helpers of their own: a module name stays on the kernel's
// hierarchy stack until the end of the full expression that made it, so an
// element made in the same expression would become its child.
void idle_body() {}
// Each task gets a priority of its own, so schedulers have nothing to warn about.
task_info_t* task(const char* name) {
  // Shared by all calls: the first task gets priority 1, the next 2, and so on. Priorities
  // therefore follow the order in which a test makes its tasks.
  static unsigned int next_priority = 1;
  task_info_t* t = new task_info_t(name, idle_body, SYSTEM_TASK);
  t->set_priority(next_priority++);
  return t;
}
processing_element* pe(const char* name) { return new processing_element(name); }
phy_comm_res_t* network(const char* name) { return new phy_comm_res_t(name); }

// The processing element is an argument, so it exists before the scheduler and its helper has
// already returned; neither becomes a child of the other. An empty set is allowed and gives a
// scheduler without tasks. The parameter pe hides the helper of the same name inside this body.
scheduler* scheduler_on(const char* name, processing_element* pe, std::initializer_list<task_info_t*> set) {
  scheduler* s = new scheduler(zt::taskset_of(set), name);
  s->map_to(pe);
  return s;
}

// Keeps one accepted set of parameters in a single place, so that tests vary just the name.
tdma_bus* valid_bus(const char* name) { return new tdma_bus(4, us(10), 100, us(40), SC_ZERO_TIME, name); }

// Writes the recorded reports one to a line as "[type] text". It is streamed into expectations on
// reports, so that a failure shows what was reported.
std::string captured() {
  std::string all;
  for (const zt::report_record& r : zt::reports()) all += "\n[" + r.type + "] " + r.text;
  return all;
}

// Two tasks inside a module, so that their names are hierarchical.
struct top_module : sc_module {
  task_info_t* t1;
  task_info_t* t2;
  // The tasks are made while the module is under construction, which makes them its children: the
  // module "top" yields the names "top.t1" and "top.t2".
  explicit top_module(sc_module_name n) : sc_module(n), t1(task("t1")), t2(task("t2")) {}
};

// Every kind of element: hierarchical tasks, two schedulers, an unconnected
// PE, two generic resources and a TDMA bus, two channels and a link of a
// kind the sketch does not know.
struct whole_model {
  task_info_t *t1, *t2, *t3;
  processing_element *p1, *p2, *p3;
  scheduler *s1, *s2;
  phy_comm_res_t *net, *net2;
  tdma_bus* bus;

  whole_model() {
    // The module is made in a statement of its own, so its name has left the hierarchy stack
    // before t3 is made. That keeps t3 at the top level, under the plain name "t3".
    top_module* top = new top_module("top");
    t1 = top->t1;
    t2 = top->t2;
    t3 = task("t3");
    p1 = new processing_element("p1");
    p2 = new processing_element("p2");
    p3 = new processing_element("p3");
    s1 = scheduler_on("s1", p1, {t1, t2});
    s2 = scheduler_on("s2", p2, {t3});
    net = new phy_comm_res_t("net");
    net2 = new phy_comm_res_t("net2");
    bus = valid_bus("bus");
    // p3 gets neither a scheduler nor a connection, and net2 is connected to nothing. Both must
    // still appear as nodes, without arrows.
    p1->connect(net);
    p2->connect(bus);
    // The ends are given as full hierarchical names, since t1 and t2 are children of top. The
    // links run t1 to t3 and t2 to t1, and the call below adds t3 to t1, so t1 and t3 are joined
    // in both directions.
    new fifo_buffer<int>("c1", 4, "top.t1", "t3");
    new fifo_buffer<int>("c2", 4, "top.t2", "top.t1");
    // Made before any test enables the sketch, so the link has to be recorded at this point and
    // drawn later.
    sketch_report.draw(logic_link_t("sem", t3, t1), "semaphore");
  }
};

// The parts of a channel line: source, style, out angle, in angle, target.
const std::regex channel_line(R"(\\draw \(([^)]+)\) \[([a-z_]+)\] to\[out=(\d+),in=(\d+)\] \(([^)]+)\);)");

}  // namespace

// Takes the header as it stands right after enable, checks it in blocks by fixed indexes, then
// runs the elaboration and requires the same 64 lines in front of the finished document. With no
// model elements the body is four blank lines. The tail is also compared as raw text, because
// splitting into lines hides whether the last line end is there.
TEST(SketchDocument, HeaderThenEmptyPictureAndTail) {
  ZEMLO_ISOLATED({
    scratch_dir dir;
    // A zone far from UTC: the creation stamp must be UTC all the same.
    setenv("TZ", "JST-9", 1);
    tzset();
    sketch_report.set_file_name("empty");
    const time_t before = time(nullptr);
    sketch_report.enable();
    const time_t after = time(nullptr);
    EXPECT_TRUE(sketch_report.is_enabled());

    // The header is there at once, before the elaboration.
    const std::vector<std::string> header = lines_of(read_file("empty.tex"));
    ASSERT_EQ(header.size(), header_line_count) << joined(header);

    const std::vector<std::string> preamble = {
        "\\documentclass[a4paper,10pt]{article}", "\\usepackage{tikz}", "\\usepackage{verbatim}",
        "\\usepackage[margin=15mm]{geometry}", "\\usetikzlibrary{shapes,arrows,fit,calc,positioning}"};
    EXPECT_EQ(std::vector<std::string>(header.begin(), header.begin() + 5), preamble);

    // The through-point style: frame, three point scans, eleven computations.
    const std::vector<std::string> macro(header.begin() + 5, header.begin() + 31);
    EXPECT_EQ(std::vector<std::string>(macro.begin(), macro.begin() + 6),
              (std::vector<std::string>{"\\usetikzlibrary{calc}", "\\makeatletter", "\\tikzset{",
                                        "  through point/.style={", "    to path={%", "      \\pgfextra{%"}));
    EXPECT_EQ(std::vector<std::string>(macro.begin() + 20, macro.begin() + 21), std::vector<std::string>{"      }"});
    EXPECT_EQ(std::vector<std::string>(macro.begin() + 22, macro.end()),
              (std::vector<std::string>{"    }", "  }", "}", "\\makeatother"}));
    const std::regex scan(R"(\s+\\tikz@scan@one@point\\pgfutil@firstofone.*\\relax)");
    // Start, through point and target are scanned before their computations.
    const std::pair<int, const char*> scans[] = {{0, "(\\tikztostart)"}, {3, "#1"}, {6, "(\\tikztotarget)"}};
    for (const auto& s : scans) {
      const std::string& line = macro[6 + s.first];
      EXPECT_TRUE(std::regex_match(line, scan)) << line;
      // The form of a scan is the same for all three points, so the point it names is checked
      // separately; swapped scans would otherwise pass.
      EXPECT_NE(line.find(s.second), std::string::npos) << line;
    }
    std::vector<std::string> set_macros;
    for (int i = 0; i < 14; ++i) {
      std::smatch m;
      const std::string& line = macro[6 + i];
      // The 14 lines hold 3 scans and 11 computations. Scans do not match and are passed over,
      // which leaves the macro names in file order. The name t appears twice because it is
      // computed in two steps, and the order matters since TeX evaluates the lines one after
      // another.
      if (std::regex_match(line, m, std::regex(R"(\s+\\pgfmathsetmacro\{\\pt@([a-z]+)\}\{.*\}%)")))
        set_macros.push_back(m[1]);
    }
    EXPECT_EQ(set_macros, (std::vector<std::string>{"sx", "sy", "ax", "ay", "ex", "ey", "len", "t", "t", "h", "y"}));
    EXPECT_NE(macro[21].find("(\\tikztostart) .. controls +("), std::string::npos) << macro[21];
    EXPECT_NE(macro[21].find(".. (\\tikztotarget)"), std::string::npos) << macro[21];

    EXPECT_EQ(header[31], "\\begin{document}");
    EXPECT_EQ(header[32], "File created by ZemLO library");
    for (int i = 0; i < 5; ++i) {
      // Blank lines stand at 33, 35, 37, 39 and 41, with text between them at 34, 36, 38 and 40.
      // The line after the last blank, 42, is the compilation date and is matched on its own
      // below, hence the limit of four.
      EXPECT_EQ(header[33 + 2 * i], "") << i;
      if (i < 4) EXPECT_FALSE(header[34 + 2 * i].empty()) << "attribution line " << i;
    }
    const std::regex compiled(R"(ZemLO library compilation date: [A-Z][a-z]{2} [ 0-9]\d \d{4} at \d\d:\d\d:\d\d\.)");
    EXPECT_TRUE(std::regex_match(header[42], compiled)) << header[42];
    EXPECT_EQ(header[43], "");
    EXPECT_EQ(header[44], "");
    std::set<std::string> stamps;
    for (time_t t = before; t <= after; ++t) {
      // The clock may tick between the two readings around enable, so a stamp is built for each
      // second from before to after and the header must carry one of them. asctime ends its text
      // with a line end, which is cut off since the header was split into lines.
      std::string stamp = asctime(gmtime(&t));
      stamps.insert("Sketch Creation: " + stamp.substr(0, stamp.size() - 1));
    }
    EXPECT_EQ(stamps.count(header[45]), 1u) << header[45];
    const std::vector<std::string> rest = {
        "",
        "",
        "Sketch options enabled:",
        "",
        "\\hfill",
        "",
        "",
        "\\tikzstyle{task_style}=[circle, thick, draw=orange!80, fill=orange!25]",
        "\\tikzstyle{logic_link_style} = [->, >=latex', shorten >=1pt]",
        "\\tikzstyle{fifo_buffer_style} = [->, >=latex', shorten >=1pt, thick]",
        "\\tikzstyle{task_map_arrow} = [dashed, ->, draw=orange!80, fill=orange!80, >=latex', shorten >=1pt, thick]",
        "\\tikzstyle{sched_style} = [rectangle, draw=red!80, fill=red!20, rounded corners, thick]",
        "\\tikzstyle{sched_map_arrow} = [dashed, ->, draw=red!80, fill=red!80, >=latex', shorten >=1pt, thick]",
        "\\tikzstyle{pe_style} = [rectangle, draw=blue!50, fill=blue!20, thick]",
        "\\tikzstyle{phy_commres_style} = [cloud, draw=blue!50, fill=blue!10, thick]",
        "\\tikzstyle{tdma_bus_style} = [rectangle, draw=blue!50, fill=blue!10, thick]",
        "\\tikzstyle{platform_conn_style} = [blue!50, >=latex', shorten >=1pt]",
        "\\begin{tikzpicture}"};
    EXPECT_EQ(std::vector<std::string>(header.begin() + 46, header.end()), rest);

    sc_start(SC_ZERO_TIME);
    const std::string text = read_file("empty.tex");
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_GE(lines.size(), header_line_count);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + header_line_count), header);
    // The separators of the rows and mappings stand even with nothing to draw.
    EXPECT_EQ(body_of(lines), (std::vector<std::string>{"", "", "", ""}));
    const std::string tail = " \n\\end{tikzpicture}\n\\end{document}\n\n";
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  });
}

// The extension is appended without looking at the name, so "a.tex" becomes "a.tex.tex". A null
// pointer in the table means that no name is set and the default stays.
TEST(SketchDocument, FileNames) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {nullptr, "system_sketch.tex"}, {"a", "a.tex"}, {"a.tex", "a.tex.tex"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    // Each case expects the default name at first, so the name set by one case must not reach the
    // next. The file has to exist with its full header right after enable, without any
    // elaboration.
    ZEMLO_ISOLATED({
      scratch_dir dir;
      EXPECT_EQ(sketch_report.get_file_name(), "system_sketch.tex");
      if (c.first != nullptr) sketch_report.set_file_name(c.first);
      EXPECT_EQ(sketch_report.get_file_name(), c.second);
      sketch_report.enable();
      EXPECT_EQ(dir.entries(), std::set<std::string>{c.second});
      EXPECT_EQ(lines_of(read_file(c.second)).size(), header_line_count);
    });
  }
}

// The first enable fixes the name and writes the header. Naming the sketch again gives the one
// warning, and enabling it again changes nothing and reports nothing. The two pieces of added
// content must end up on one line, which shows that no line end is put between them.
TEST(SketchDocument, EnabledOnceAndNamedOnce) {
  ZEMLO_ISOLATED({
    scratch_dir dir;
    zt::capture_reports(false);
    sketch_report.set_file_name("first");
    sketch_report.enable();
    sketch_report.add_content("% kept");
    sketch_report.add_content(" as written\n");
    sketch_report.set_file_name("second");
    sketch_report.enable();
    EXPECT_EQ(sketch_report.get_file_name(), "first.tex");
    EXPECT_EQ(zt::texts(SC_WARNING),
              std::vector<std::string>{"The system sketch file name second is ignored: the sketch is already enabled "
                                       "and written to first.tex."});
    sc_start(SC_ZERO_TIME);
    EXPECT_EQ(dir.entries(), std::set<std::string>{"first.tex"});
    const std::vector<std::string> lines = lines_of(read_file("first.tex"));
    // One header, the text added where the picture begins, then the drawing.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "\\documentclass[a4paper,10pt]{article}"), 1);
    ASSERT_GT(lines.size(), header_line_count);
    EXPECT_EQ(lines[header_line_count], "% kept as written");
    EXPECT_EQ(std::vector<std::string>(lines.end() - tail_lines.size(), lines.end()), tail_lines);
  });
}

// A sketch that cannot be written is reported instead of silently lost, and
// the model still elaborates.
TEST(SketchDocument, RefusedEnableWritesNothing) {
  // The file cannot be opened because its directory does not exist. The sketch then stays
  // disabled, so the task made above it is not recorded although the elaboration runs to its end.
  ZEMLO_ISOLATED({
    scratch_dir dir;
    zt::capture_reports(false);
    task("t1");
    sketch_report.set_file_name("/nonexistent-directory/x");
    sketch_report.enable();
    EXPECT_FALSE(sketch_report.is_enabled());
    EXPECT_EQ(zt::texts(SC_WARNING),
              std::vector<std::string>{"The system sketch file /nonexistent-directory/x.tex cannot be opened for "
                                       "writing. The sketch is not written."});
    sc_start(SC_ZERO_TIME);
    EXPECT_TRUE(tasks.empty());
    EXPECT_TRUE(dir.entries().empty());
  });
  // Here sc_start has already completed the elaboration, the point at which the drawing is made.
  // Enabling is refused before a file is created, and the directory stays empty.
  ZEMLO_ISOLATED({
    scratch_dir dir;
    zt::capture_reports(false);
    sc_start(SC_ZERO_TIME);
    sketch_report.enable();
    EXPECT_FALSE(sketch_report.is_enabled());
    EXPECT_EQ(zt::texts(SC_WARNING),
              std::vector<std::string>{"The system sketch has to be enabled before the end of elaboration. The "
                                       "sketch system_sketch.tex is not written."});
    EXPECT_TRUE(dir.entries().empty());
  });
}

// A link is identified by its two tasks and their direction, not by its name. The expected kinds
// use empty names yet equal the recorded links, and "again" replaces the kind recorded for "sem"
// because both run from t3 to t1. The link from t1 to t3 remains an entry of its own.
TEST(SketchRecording, DisabledSketchWritesNothingButRecordsPlatformAndChannels) {
  ZEMLO_ISOLATED({
    scratch_dir dir;
    zt::capture_reports(false);
    whole_model m;
    // A later kind for the same link replaces the earlier one.
    record_channel_kind(logic_link_t("again", m.t3, m.t1), "event");
    sc_start(SC_ZERO_TIME);
    EXPECT_TRUE(zt::texts(SC_ERROR).empty()) << captured();
    EXPECT_TRUE(dir.entries().empty());
    EXPECT_FALSE(sketch_report.is_enabled());
    // Tasks and schedulers are recorded only for an enabled sketch.
    EXPECT_TRUE(tasks.empty());
    EXPECT_TRUE(scheds.empty());
    EXPECT_EQ(pes, (pe_set_t{m.p1, m.p2, m.p3}));
    EXPECT_EQ(phy_commres_set, (phy_commres_set_t{m.net, m.net2}));
    EXPECT_EQ(tdma_buses, tdma_bus_set_t{m.bus});
    const system_level_connection_type_set_t kinds = {{logic_link_t("", m.t1, m.t3), "fifo_buffer"},
                                                      {logic_link_t("", m.t2, m.t1), "fifo_buffer"},
                                                      {logic_link_t("", m.t3, m.t1), "event"}};
    EXPECT_EQ(sys_conn_types, kinds);
  });
}

// The model of two tasks t1, t2 on scheduler s on processing element p.
TEST(SketchDrawing, TwoTasksOnOneProcessor) {
  ZEMLO_ISOLATED({
    scratch_dir dir;
    zt::capture_reports(false);
    task_info_t* t1 = task("t1");
    task_info_t* t2 = task("t2");
    scheduler* s = scheduler_on("s", pe("p"), {t2, t1});
    sketch_report.enable();
    sc_start(SC_ZERO_TIME);
    EXPECT_TRUE(zt::reports().empty()) << captured();
    EXPECT_EQ(tasks, (taskset_t{t1, t2}));
    EXPECT_EQ(scheds, sched_set_t{s});
    EXPECT_EQ(body_of(lines_of(read_file("system_sketch.tex"))),
              (std::vector<std::string>{"\\node (t1) [task_style] {$t1$};",
                                        "\\node (t2) [task_style, right=of t1] {$t2$};",
                                        "\\node (s) [sched_style, below=of t1] {$s$};",
                                        "",
                                        "\\node (p) [pe_style, below=of s] {$p$};",
                                        "",
                                        "\\draw (t1.south) [task_map_arrow] -- (s.north);",
                                        "\\draw (t2.south) [task_map_arrow] -- (s.north);",
                                        "",
                                        "\\draw (s.south) [sched_map_arrow] -- (p.north);",
                                        ""}));
  });
}

// The body has 25 lines: 3 tasks, 2 schedulers, 3 processing elements, 3 resources, 3 channels, 3
// task arrows, 2 scheduler arrows, 2 connections and 4 blank separators. Everything but the
// channels at 13 to 15 is compared as exact text. The semaphore link has no style of its own, so
// it brings the one warning and is drawn as a plain logic link.
TEST(SketchDrawing, WholeModel) {
  ZEMLO_ISOLATED({
    scratch_dir dir;
    zt::capture_reports(false);
    whole_model m;
    sketch_report.set_file_name("whole");
    sketch_report.enable();
    sc_start(SC_ZERO_TIME);
    EXPECT_TRUE(zt::texts(SC_ERROR).empty()) << captured();
    EXPECT_EQ(zt::texts(SC_WARNING),
              std::vector<std::string>{"Drawing of system-level channel of typesemaphorenot supported. Default logic "
                                       "link representation will be used for them."});
    EXPECT_EQ(tasks, (taskset_t{m.t1, m.t2, m.t3}));
    EXPECT_EQ(scheds, (sched_set_t{m.s1, m.s2}));
    EXPECT_EQ(pes, (pe_set_t{m.p1, m.p2, m.p3}));
    EXPECT_EQ(phy_commres_set, (phy_commres_set_t{m.net, m.net2}));
    EXPECT_EQ(tdma_buses, tdma_bus_set_t{m.bus});

    const std::vector<std::string> body = body_of(lines_of(read_file("whole.tex")));
    ASSERT_EQ(body.size(), 25u) << joined(body);
    EXPECT_EQ(std::vector<std::string>(body.begin(), body.begin() + 11),
              (std::vector<std::string>{"\\node (top/t1) [task_style] {$top.t1$};",
                                        "\\node (top/t2) [task_style, right=of top/t1] {$top.t2$};",
                                        "\\node (t3) [task_style, right=of top/t2] {$t3$};",
                                        "\\node (s1) [sched_style, below=of top/t1] {$s1$};",
                                        "\\node (s2) [sched_style, right=of s1] {$s2$};",
                                        "",
                                        "\\node (p1) [pe_style, below=of s1] {$p1$};",
                                        "\\node (p2) [pe_style, right=of p1] {$p2$};",
                                        "\\node (p3) [pe_style, right=of p2] {$p3$};",
                                        "",
                                        "\\node (net) [phy_commres_style, below=of p1] {$net$};"}));
    EXPECT_EQ(std::vector<std::string>(body.begin() + 11, body.begin() + 13),
              (std::vector<std::string>{"\\node (net2) [phy_commres_style, right=of net] {$net2$};",
                                        "\\node (bus) [tdma_bus_style, below=of p1] {$bus$};"}));

    // The channels, in the order of their links, each with its own angles.
    std::vector<std::tuple<task_info_t*, task_info_t*, std::string>> links = {
        {m.t1, m.t3, "fifo_buffer_style"}, {m.t2, m.t1, "fifo_buffer_style"}, {m.t3, m.t1, "logic_link_style"}};
    std::sort(links.begin(), links.end(), [](const auto& a, const auto& b) {
      // Sorts the expected links with the library's own comparison, so the test does not depend on
      // how that comparison ranks the tasks. The names are left empty because the ends decide the
      // order.
      return logic_link_t("", std::get<0>(a), std::get<1>(a)) < logic_link_t("", std::get<0>(b), std::get<1>(b));
    });
    auto id = [](task_info_t* t) {
      std::string s = t->name();
      // Node identifiers carry a slash where the name has a dot, because TikZ reads a dot inside a
      // node reference as the start of an anchor: "top.t1" would mean the anchor t1 of a node top.
      // Labels keep the dot.
      std::replace(s.begin(), s.end(), '.', '/');
      return s;
    };
    for (int i = 0; i < 3; ++i) {
      std::smatch parts;
      ASSERT_TRUE(std::regex_match(body[13 + i], parts, channel_line)) << body[13 + i];
      EXPECT_EQ(parts[1], id(std::get<0>(links[i])));
      EXPECT_EQ(parts[2], std::get<2>(links[i]));
      // The pattern admits digits alone, so together with this bound an angle lies between 0 and
      // 359.
      EXPECT_LT(std::stoi(parts[3]), 360);
      EXPECT_LT(std::stoi(parts[4]), 360);
      EXPECT_EQ(parts[5], id(std::get<1>(links[i])));
    }

    EXPECT_EQ(std::vector<std::string>(body.begin() + 16, body.end()),
              (std::vector<std::string>{"\\draw (top/t1.south) [task_map_arrow] -- (s1.north);",
                                        "\\draw (top/t2.south) [task_map_arrow] -- (s1.north);",
                                        "\\draw (t3.south) [task_map_arrow] -- (s2.north);",
                                        "",
                                        "\\draw (s1.south) [sched_map_arrow] -- (p1.north);",
                                        "\\draw (s2.south) [sched_map_arrow] -- (p2.north);",
                                        "",
                                        "\\draw (p1.south) [platform_conn_style] -- (net.north);",
                                        "\\draw (p2.south) [platform_conn_style] -- (bus.north);"}));
  });
}

// Each row starts below the nearest row above it that exists; only a row
// placed right below the tasks puts a blank before its label.
TEST(SketchDrawing, RowsBelowTheNearestExistingRow) {
  // One model and the body expected for it. The model is kept as a function and not as ready
  // objects, so that its elements are made inside the isolated block, next to the sketch that
  // draws them.
  struct row_case {
    const char* model;
    std::function<void()> build;
    std::vector<std::string> body;
  };
  // Leaving out a row moves the next one up to whatever row remains: a processor goes below the
  // schedulers, else below the tasks, else it gets no placement. The four blank separators stay in
  // all cases, so several of them can follow each other where rows are missing.
  const std::vector<row_case> cases = {
      {"scheduler without tasks",
       [] { scheduler_on("s", pe("p"), {}); },
       {"\\node (s) [sched_style] {$s$};", "", "\\node (p) [pe_style, below=of s] {$p$};", "", "",
        "\\draw (s.south) [sched_map_arrow] -- (p.north);", ""}},
      {"tasks and a processor, no scheduler",
       [] {
         task("t1");
         pe("p");
       },
       {"\\node (t1) [task_style] {$t1$};", "", "\\node (p) [pe_style, below=of t1] {$ p$};", "", "", ""}},
      {"a processor on a network only",
       [] { pe("p")->connect(network("net")); },
       {"", "\\node (p) [pe_style] {$p$};", "", "\\node (net) [phy_commres_style, below=of p] {$net$};", "", "",
        "\\draw (p.south) [platform_conn_style] -- (net.north);"}},
      {"tasks and resources, no platform",
       [] {
         task("t1");
         task("t2");
         // The generic resources and the buses are separate rows that both hang from t1 here,
         // since there is no processor or scheduler in between. The blank before the label marks
         // the first node of such a row, so "$ bus$" has it and "$bus2$" does not.
         network("net");
         valid_bus("bus");
         valid_bus("bus2");
       },
       {"\\node (t1) [task_style] {$t1$};", "\\node (t2) [task_style, right=of t1] {$t2$};", "", "",
        "\\node (net) [phy_commres_style, below=of t1] {$ net$};",
        "\\node (bus) [tdma_bus_style, below=of t1] {$ bus$};",
        "\\node (bus2) [tdma_bus_style, right=of bus] {$bus2$};", "", ""}},
      {"a bus alone", [] { valid_bus("bus"); }, {"", "", "\\node (bus) [tdma_bus_style] {$bus$};", "", ""}},
  };
  for (const row_case& c : cases) {
    SCOPED_TRACE(c.model);
    // The model is built before the sketch is enabled, and sc_start then triggers the drawing. No
    // report is expected, so an incomplete model has to be drawn without a warning.
    ZEMLO_ISOLATED({
      scratch_dir dir;
      zt::capture_reports(false);
      c.build();
      sketch_report.enable();
      sc_start(SC_ZERO_TIME);
      EXPECT_TRUE(zt::reports().empty()) << captured();
      EXPECT_EQ(body_of(lines_of(read_file("system_sketch.tex"))), c.body);
    });
  }
}

// The processing element a scheduler creates for itself before the end of
// elaboration is drawn like any other.
TEST(SketchDrawing, DefaultProcessorIsDrawn) {
  ZEMLO_ISOLATED({
    scratch_dir dir;
    zt::capture_reports(false);
    scheduler* s = new scheduler(zt::taskset_of({task("t1")}), "s");
    sketch_report.enable();
    sc_start(SC_ZERO_TIME);
    ASSERT_NE(s->get_PE(), nullptr);
    // Made inside the scheduler's elaboration callback, hence its child.
    ASSERT_EQ(std::string(s->get_PE()->name()), "s.PE_0");
    EXPECT_EQ(pes, pe_set_t{s->get_PE()});
    EXPECT_EQ(body_of(lines_of(read_file("system_sketch.tex"))),
              (std::vector<std::string>{"\\node (t1) [task_style] {$t1$};",
                                        "\\node (s) [sched_style, below=of t1] {$s$};", "",
                                        "\\node (s/PE_0) [pe_style, below=of s] {$s.PE_0$};", "",
                                        "\\draw (t1.south) [task_map_arrow] -- (s.north);", "",
                                        "\\draw (s.south) [sched_map_arrow] -- (s/PE_0.north);", ""}));
  });
}

// Arrows only join nodes of the picture: an unresolved channel, a channel to
// an environment task and a scheduler without task set draw no dangling
// arrow, and the document is still complete.
TEST(SketchDrawing, NoArrowToElementsOutsideThePicture) {
  ZEMLO_ISOLATED({
    scratch_dir dir;
    zt::capture_reports(false);
    task_info_t* t1 = task("t1");
    task_info_t* env = new task_info_t("env", idle_body, ENV_TASK);
    env_tasks_by_name["env"] = env;
    scheduler_on("s", pe("p"), {t1});
    new scheduler("orphan");
    auto* input = new fifo_buffer<int>("input", 4, "env", "t1");
    input->set_as_IO();
    new fifo_buffer<int>("loose", 4, "t1", "nobody");
    sketch_report.enable();
    sc_start(SC_ZERO_TIME);
    EXPECT_EQ(zt::texts(SC_ERROR),
              (std::vector<std::string>{"Logic address (task info pointer) could not be obtained for task nobody",
                                        "Scheduler orphan has not task set assigned."}));
    EXPECT_EQ(tasks, taskset_t{t1});
    EXPECT_EQ(sys_conn_types.size(), 2u);
    // Made inside the scheduler's elaboration callback, hence its child.
    ASSERT_EQ(std::string(scheds_by_name.at("orphan")->get_PE()->name()), "orphan.PE_0");
    EXPECT_EQ(body_of(lines_of(read_file("system_sketch.tex"))),
              (std::vector<std::string>{"\\node (t1) [task_style] {$t1$};",
                                        "\\node (s) [sched_style, below=of t1] {$s$};",
                                        "\\node (orphan) [sched_style, right=of s] {$orphan$};", "",
                                        "\\node (p) [pe_style, below=of s] {$p$};",
                                        "\\node (orphan/PE_0) [pe_style, right=of p] {$orphan.PE_0$};", "",
                                        "\\draw (t1.south) [task_map_arrow] -- (s.north);", "",
                                        "\\draw (s.south) [sched_map_arrow] -- (p.north);",
                                        "\\draw (orphan.south) [sched_map_arrow] -- (orphan/PE_0.north);",
                                        ""}));
  });
}

// Labels are the names in math mode; a name math mode cannot typeset (a
// double subscript) is written literally instead.
TEST(SketchDrawing, LabelsThatMathModeCannotTypesetAreEscaped) {
  ZEMLO_ISOLATED({
    scratch_dir dir;
    task("t_1");
    task("x_1_y");
    task("a_bc_d");
    task("end_");
    sketch_report.enable();
    sc_start(SC_ZERO_TIME);
    const std::vector<std::string> body = body_of(lines_of(read_file("system_sketch.tex")));
    ASSERT_GE(body.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(body.begin(), body.begin() + 4),
              (std::vector<std::string>{"\\node (t_1) [task_style] {$t_1$};",
                                        "\\node (x_1_y) [task_style, right=of t_1] {$x\\_1\\_y$};",
                                        "\\node (a_bc_d) [task_style, right=of x_1_y] {$a_bc_d$};",
                                        "\\node (end_) [task_style, right=of a_bc_d] {$end\\_$};"}));
  });
}

namespace {
// Four tasks joined by eight channels, drawn into the given file.
void draw_eight_channels(const std::string& file) {
  const char* names[] = {"a", "b", "c", "d"};
  for (const char* n : names) task(n);
  // Index pairs into names, as source and target. All eight differ in ends or direction, for
  // instance 0 to 2 and 2 to 0, so no link replaces another and the drawing holds eight channel
  // lines.
  const std::pair<int, int> pairs[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {1, 3}, {2, 0}, {3, 1}};
  int k = 0;
  for (const auto& p : pairs)
    new fifo_buffer<int>(("ch" + std::to_string(k++)).c_str(), 4, names[p.first], names[p.second]);
  // The name is given without extension, so the drawing goes to file.tex. With a full path the
  // result does not depend on the working directory of the program.
  sketch_report.set_file_name(file);
  sketch_report.enable();
  sc_start(SC_ZERO_TIME);
}

// Returns the out and in angle of each channel line in file order, two numbers per channel. Other
// lines are passed over, and a missing file gives an empty result, which the size checks of the
// caller turn into a failure.
std::vector<int> angles_in(const std::string& path) {
  std::vector<int> angles;
  for (const std::string& line : lines_of(read_file(path))) {
    std::smatch parts;
    if (!std::regex_match(line, parts, channel_line)) continue;
    EXPECT_EQ(parts[2], "fifo_buffer_style");
    angles.push_back(std::stoi(parts[3]));
    angles.push_back(std::stoi(parts[4]));
  }
  return angles;
}

std::string own_executable() {
  char path[PATH_MAX];
  // readlink does not end the text with a zero byte, so the string is built from the returned
  // length. A failure returns -1 and gives an empty string. The link holds an absolute path, which
  // remains valid after scratch_dir has changed the working directory.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}
}  // namespace

// Every channel gets fresh angles, and a program started in another second
// draws other ones. The test runs itself twice as a fresh program: the
// generator is seeded when the library is loaded.
TEST(SketchDrawing, BendAnglesAreFreshPerChannelAndPerRun) {
  // The variable marks a run started by this same test. Such a run draws into the given file and
  // returns here; without the return it would start further copies of itself.
  if (const char* file = std::getenv("ZEMLO_SKETCH_ANGLES_FILE")) {
    ZEMLO_ISOLATED({ draw_eight_channels(file); });
    return;
  }
  scratch_dir dir;
  const std::string exe = own_executable();
  ASSERT_FALSE(exe.empty());
  // Starts one fresh program through the shell, with the variable set for that command alone and
  // the filter limited to this test. For "first" the drawing is written to first.tex and the
  // output to first.log, both in the scratch directory. The result is 0 when the started test run
  // passes.
  auto run = [&](const std::string& file) {
    const std::string command = "ZEMLO_SKETCH_ANGLES_FILE=" + dir.path + "/" + file + " " + exe +
                                " --gtest_filter=SketchDrawing.BendAnglesAreFreshPerChannelAndPerRun > " + dir.path +
                                "/" + file + ".log 2>&1";
    return std::system(command.c_str());
  };
  ASSERT_EQ(run("first"), 0) << read_file(dir.path + "/first.log");
  // A little over one second, so that the two programs cannot start within the same second, in
  // which they could draw the same angles.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_EQ(run("second"), 0) << read_file(dir.path + "/second.log");

  const std::vector<int> first = angles_in(dir.path + "/first.tex");
  const std::vector<int> second = angles_in(dir.path + "/second.tex");
  // Eight channels with two angles each make 16. The exact count matters for the comparison below:
  // two empty or cut lists would say nothing about the angles.
  ASSERT_EQ(first.size(), 16u) << read_file(dir.path + "/first.tex");
  ASSERT_EQ(second.size(), 16u);
  for (int a : first) EXPECT_LT(a, 360);
  EXPECT_GT(std::set<int>(first.begin(), first.end()).size(), 1u) << "every channel drawn with the same angle";
  // The lists are compared as a whole, so single angles may agree between the runs as long as one
  // position differs.
  EXPECT_NE(first, second) << "two runs drew the same angles";
}

// Extends the whole model with the cases most likely to upset LaTeX: a name that needs escaping,
// and a hand-made path that makes TeX expand the through-point style, which the drawing itself
// does not use. With -halt-on-error the first error ends pdflatex with a nonzero code, and
// nonstopmode keeps it from waiting for input.
TEST(SketchDocument, CompilesWithLatex) {
  ZEMLO_NEED_PDFLATEX("the sketch is not compiled");
  // pdflatex runs in the scratch directory, so its log and auxiliary files vanish together with
  // the sketch. The size of the PDF is checked as well as the exit code, so that a run without
  // output does not count as success.
  ZEMLO_ISOLATED({
    scratch_dir dir;
    zt::capture_reports(false);
    whole_model m;
    task("x_1_y");
    pe("lonely")->connect(network("far"));
    sketch_report.set_file_name("sketch");
    sketch_report.enable();
    // The through-point style is defined for hand-made additions like this.
    sketch_report.add_content("\\draw (10,-6) to[through point={(11,-5)}] (12,-6);\n");
    sc_start(SC_ZERO_TIME);
    const int rc = std::system("pdflatex -interaction=nonstopmode -halt-on-error sketch.tex > latex.log 2>&1");
    EXPECT_EQ(rc, 0) << read_file("latex.log");
    struct stat pdf;
    ASSERT_EQ(stat("sketch.pdf", &pdf), 0);
    EXPECT_GT(pdf.st_size, 0);
  });
}
