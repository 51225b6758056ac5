// Scheduler metrics, standard-output reports, and the VCD and TikZ traces.
#include "harness.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "pdflatex.h"

using namespace sc_core;
using namespace zemlo;
using zt::ms;

namespace {
// A file that cannot be opened gives an empty string, not an exception, so a missing trace shows
// up as a failed comparison in the test that reads it.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The parts of a VCD file the traces rely on: comments, variables and, per
// variable, the value changes in time order.
struct vcd_file {
  // The words of a comment are joined by single spaces, so line breaks and repeated blanks of the
  // file are not kept.
  std::vector<std::string> comments;
  // Value changes carry only the short identifier code, so this map must be filled from the
  // declarations before the first change is read.
  std::map<std::string, std::string> name_of_id;
  std::map<std::string, int> width_of_name;
  // Times are raw counts of the file's time unit. The timescale is not read, so a test has to know
  // the resolution it compares with.
  std::map<std::string, std::vector<std::pair<unsigned long long, unsigned>>> changes;  // name -> (time, value)
};

// Reads the text word by word, so line structure does not matter, and words that fit no branch are
// skipped. For example, after a variable a was declared with code !, the words "#1000000000
// b1000101 !" add the pair (1000000000, 69) to the changes of a, and 69 is the character 'E'.
vcd_file parse_vcd(const std::string& text) {
  vcd_file vcd;
  std::stringstream ss(text);
  std::string tok;
  unsigned long long now = 0;
  while (ss >> tok) {
    if (tok == "$comment") {
      // Everything up to $end is consumed here, so that a comment word starting with # or b is not
      // taken for a time or a value.
      std::string body, w;
      while (ss >> w && w != "$end") body += (body.empty() ? "" : " ") + w;
      vcd.comments.push_back(body);
    } else if (tok == "$var") {
      std::string type, id, name, end;
      int width;
      // Five fields are read whatever they hold. If a bit range stands between the name and $end,
      // it lands in the last field and the main loop then skips $end.
      ss >> type >> width >> id >> name >> end;
      vcd.name_of_id[id] = name;
      vcd.width_of_name[name] = width;
    } else if (tok[0] == '#') {
      // The time stays in force for every change that follows, until the next # word.
      now = std::stoull(tok.substr(1));
    } else if (tok[0] == 'b') {
      std::string id;
      ss >> id;
      // Drops the leading b and reads the rest in base 2. A value that begins with x or z has no
      // binary digit to convert and makes stoul throw. A code that was never declared is filed
      // under an empty name.
      vcd.changes[vcd.name_of_id[id]].push_back({now, static_cast<unsigned>(std::stoul(tok.substr(1), nullptr, 2))});
    }
  }
  return vcd;
}
}  // namespace

// a runs 3 ms and b 6 ms of a run stopped at 10 ms, with two completed
// scheduling passes of 0.5 ms (the third starts at the limit).
TEST(Utilization, TaskSchedulerAndPlatform) {
  // The passes run from 0 to 0.5 and from 3.5 to 4, a from 0.5 to 3.5 and b from 4 to 10. Over 10
  // ms that gives a 3/10, b 6/10 and the scheduler 1/10. The platform figure is the tasks' share
  // plus the scheduler's, which here fills the whole run.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    task_info_t* a = zt::make_task("a", [] { consume(ms(3)); });
    task_info_t* b = zt::make_task("b", [] { consume(ms(6)); });
    a->set_priority(1);
    b->set_priority(2);
    scheduler* s =
        zt::on_pe(new scheduler(zt::taskset_of({a, b}), "s", ms(10), false, NON_PREEMPTIVE, STATIC_PRIORITIES));
    s->set_scheduling_time(ms(0.5));
    set_global_simulation_time_limit(ms(10));
    sc_start();
    ASSERT_EQ(sc_time_stamp(), ms(10));
    EXPECT_DOUBLE_EQ(s->get_task_utilization("a"), 0.3);
    EXPECT_DOUBLE_EQ(s->get_task_utilization("b"), 0.6);
    EXPECT_DOUBLE_EQ(s->get_tasks_utilization(), 0.9);
    EXPECT_DOUBLE_EQ(s->get_scheduler_utilization(), 0.1);
    EXPECT_DOUBLE_EQ(s->get_platform_utilization(), 1.0);
    EXPECT_TRUE(zt::texts(SC_WARNING).empty());
  });
}

// Each figure asked for before the start is 0.0 with a warning. The task "other" exists in the
// model but belongs to s2, so s answers 0.0 with an error instead. Four queries therefore leave
// three warnings and one error: for a foreign task the phase is not reported as well.
TEST(Utilization, BeforeStartAndUnknownTasks) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    task_info_t* a = zt::make_task("a", [] { consume(ms(1)); });
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({a}), "s"));
    new scheduler(zt::taskset_of({zt::make_task("other", [] {})}), "s2");
    EXPECT_EQ(s->get_task_utilization("a"), 0.0);
    EXPECT_EQ(s->get_tasks_utilization(), 0.0);
    EXPECT_EQ(s->get_scheduler_utilization(), 0.0);
    EXPECT_EQ(s->get_task_utilization("other"), 0.0);
    EXPECT_EQ(zt::texts(SC_WARNING),
              (std::vector<std::string>{
                  "Utilization retrieved before simulation start. 0.0 will be reported for task a utilization.",
                  "All tasks utilization retrieved before simulation start",
                  "Scheduler utilization retrieved before simulation start"}));
    EXPECT_EQ(zt::texts(SC_ERROR), std::vector<std::string>{"other is not a task assigned to scheduler s."});
  });
}

// A limit of zero ends the run before the task's 1 ms can pass, so simulated time is still 0 at
// the end. This is reported as a warning, not as an error.
TEST(Utilization, EndOfSimulationAtTimeZeroWarns) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    task_info_t* a = zt::make_task("a", [] { consume(ms(1)); });
    zt::on_pe(new scheduler(zt::taskset_of({a}), "s"));
    set_global_simulation_time_limit(SC_ZERO_TIME);
    sc_start();
    EXPECT_TRUE(zt::has_report(SC_WARNING, "ZemLO/scheduler", "End of simulation at 0s. Is it an untimed model?"));
  });
}

// hog takes the processor first and cannot be preempted, so when the limit stops the run at 5 ms,
// b and c have not executed at all. hog has not finished its 100 ms either, but it has run and so
// is not starved. Asking too early or for an unknown name returns false with an error, so false
// alone does not prove that a task ran. b is asked about twice, by name and with the whole set,
// yet is warned of once.
TEST(Starvation, PerTaskAndWholeSet) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    task_info_t* hog = zt::make_task("hog", [] { consume(ms(100)); });
    task_info_t* b = zt::make_task("b", [] { consume(ms(1)); });
    task_info_t* c = zt::make_task("c", [] { consume(ms(1)); });
    hog->set_priority(1);
    b->set_priority(2);
    c->set_priority(3);
    static scheduler* s;
    s = zt::on_pe(new scheduler(zt::taskset_of({hog, b, c}), "s", ms(10), false, NON_PREEMPTIVE, STATIC_PRIORITIES));
    EXPECT_FALSE(s->assess_starvation("b"));
    EXPECT_EQ(zt::texts(SC_ERROR),
              std::vector<std::string>{"asses starvations methods can be called only at the end of the simulation."});
    set_global_simulation_time_limit(ms(5));
    sc_start(ms(200));
    EXPECT_TRUE(s->assess_starvation("b"));
    EXPECT_FALSE(s->assess_starvation("hog"));
    EXPECT_FALSE(s->assess_starvation("zz"));
    EXPECT_TRUE(s->assess_starvation());
    EXPECT_EQ(zt::texts(SC_WARNING), (std::vector<std::string>{"b starved,", "c starved,"}));
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/scheduler", "zz is not a task assigned to scheduler s."));
  });
  // With no task assigned there is nothing to starve or be late, so both queries answer false even
  // though no simulation has run.
  ZEMLO_ISOLATED({
    scheduler* s = zt::on_pe(new scheduler(new taskset_by_name_t(), "s"));
    EXPECT_FALSE(s->assess_starvation());
    EXPECT_FALSE(s->miss_deadlines());
  });
}

// No deadline is set, so the period serves as one. fast runs from 0 to 1 and from 4 to 5, which
// leaves slow 1 to 4 and 5 to 7: its first job ends at 7 ms, past the 6 ms of its period. The same
// report is printed before the run, where it must name no task. The figures for slow are taken
// from the task itself, so the comparison checks the layout of the report, and the last line
// checks that the value exceeds the period.
TEST(Reports, DeadlinesAndResponseTimesOnStandardOutput) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    task_info_t* fast = new task_info_t("fast", zt::periodic_body, SYSTEM_TASK);
    fast->set_WCET(ms(1));
    fast->set_Period(ms(4));
    task_info_t* slow = new task_info_t("slow", zt::periodic_body, SYSTEM_TASK);
    slow->set_WCET(ms(5));
    slow->set_Period(ms(6));
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({fast, slow}), "s"));
    s->set_rate_monotonic();
    const std::string banner = "******************************************************* \n";
    EXPECT_EQ(zt::capture_stdout([&] { s->report_miss_deadlines(); }),
              banner + " Miss Deadlines report\n Scheduler s\n" + banner + "No assigned task has miss deadlines.\n");
    set_global_simulation_time_limit(ms(24));
    zt::capture_stdout([] { sc_start(); });
    EXPECT_TRUE(s->miss_deadlines());
    EXPECT_EQ(zt::capture_stdout([&] { s->report_miss_deadlines(); }),
              banner + " Miss Deadlines report\n Scheduler s\n" + banner + " Task slow has miss deadlines.\n");
    // slow: 5 ms of work with 2 ms of fast's in every 6 ms window is late.
    EXPECT_EQ(zt::capture_stdout([&] { s->report_response_times(); }),
              banner + " Response times report\n Scheduler s\n" + banner + " R_max(fast) = 1 ms at 0 s\n R_max(slow) = " +
                  slow->worst_case_response_time().to_string() + " at " +
                  slow->location_of_worst_case_response_time().to_string() + "\n");
    EXPECT_GT(slow->worst_case_response_time(), ms(6));
  });
}

// A task without a period has no response time: the report names it and
// goes on with the periodic ones, with no error (which would end the model).
// Rate monotonic puts the alarm, of no period, first: its 1 ms at 0 delays
// sensor (1 ms) to 2 ms and control (2 ms, after both) to 4 ms.
TEST(Reports, ResponseTimesNameTheTasksWithoutAPeriod) {
  // The set is built as sensor, alarm, control, but the report lists the tasks by name. Both worst
  // cases belong to the jobs released at 0, the only ones that alarm delays, since it runs once.
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    task_info_t* alarm = zt::make_task("alarm", [] { consume(ms(1)); });
    task_info_t* control = zt::periodic_task("control", ms(2), ms(6));
    task_info_t* sensor = zt::periodic_task("sensor", ms(1), ms(4));
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({sensor, alarm, control}), "s"));
    s->set_rate_monotonic();
    set_global_simulation_time_limit(ms(24));
    zt::capture_stdout([] { sc_start(); });
    const std::string banner = "******************************************************* \n";
    EXPECT_EQ(zt::capture_stdout([&] { s->report_response_times(); }),
              banner + " Response times report\n Scheduler s\n" + banner +
                  " R_max(alarm): none, the task has no period\n"
                  " R_max(control) = 4 ms at 0 s\n"
                  " R_max(sensor) = 2 ms at 0 s\n");
    EXPECT_TRUE(zt::texts(SC_ERROR).empty());
  });
}

// States are traced as character codes, which is why each variable is 8 bits wide and changes are
// compared with letters. b is passed first, so a leading at 0 shows that the period decides and
// not the order in the set. a executes from 0 to 1 ms and b takes over at 1 ms, which is
// 1000000000 in picoseconds. The old file is removed first, so that a trace left by an earlier run
// cannot satisfy the checks.
TEST(VcdTrace, SchedulerAndTaskStates) {
  ZEMLO_ISOLATED({
    task_info_t* a = new task_info_t("a", zt::periodic_body, SYSTEM_TASK);
    a->set_WCET(ms(1));
    a->set_Period(ms(4));
    task_info_t* b = new task_info_t("b", zt::periodic_body, SYSTEM_TASK);
    b->set_WCET(ms(1));
    b->set_Period(ms(8));
    std::remove("cpu0_trace.vcd");
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({b, a}), "cpu0"));
    s->set_rate_monotonic();
    s->trace_utilizations();
    set_global_simulation_time_limit(ms(8));
    const std::string out = zt::capture_stdout([] { sc_start(); });
    EXPECT_NE(out.find("cpu0\n"), std::string::npos);
    const vcd_file vcd = parse_vcd(read_file("cpu0_trace.vcd"));
    // Our two comments, in order (the kernel writes one of its own too).
    size_t ours = 0;
    while (ours < vcd.comments.size() && vcd.comments[ours].rfind("File created by ZemLO library.", 0) != 0) ++ours;
    ASSERT_LT(ours + 1, vcd.comments.size());
    EXPECT_EQ(vcd.comments[ours + 1], "Tracing options used include to trace Task State signals, Scheduler signals");
    EXPECT_EQ(vcd.width_of_name, (std::map<std::string, int>{{"cpu0", 8}, {"a", 8}, {"b", 8}}));
    // a runs first (shorter period), b from 1 ms. The trace keeps the last
    // value of each time step, so a's 'R' at 0 collapses into its 'E'.
    const auto& a_changes = vcd.changes.at("a");
    ASSERT_GE(a_changes.size(), 2u);
    EXPECT_EQ(a_changes[0], std::make_pair(0ull, static_cast<unsigned>('E')));
    EXPECT_EQ(a_changes[1], std::make_pair(1000000000ull, static_cast<unsigned>('I')));
    bool b_executes_at_1ms = false;
    for (const auto& ch : vcd.changes.at("b"))
      if (ch.second == 'E' && ch.first == 1000000000ull) b_executes_at_1ms = true;  // ps resolution
    EXPECT_TRUE(b_executes_at_1ms);
    bool scheduler_idle_seen = false;
    for (const auto& ch : vcd.changes.at("cpu0")) scheduler_idle_seen |= ch.second == 'I';
    EXPECT_TRUE(scheduler_idle_seen);
  });
}

// The document is written by tikz_trace_utilizations() itself, so it can be read without starting
// the simulation. Rows are counted from 0: 0 to 7 are the head, 17 to 32 the tail, and between
// them only the blank rows are compared, the text of 8, 10, 12 and 14 being left open. The last
// expected row is empty, so the file ends with a blank line. For the window, the start must be
// strictly before the end: 2 to 2 is refused, 1 to 3 is accepted, and one error results.
TEST(TikzTrace, FixedDocumentAndWindowCheck) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    scheduler* s = zt::on_pe(new scheduler(new taskset_by_name_t(), "cpu0"));
    s->tikz_trace_utilizations();
    const std::string doc = read_file("cpu0_trace.tex");
    std::vector<std::string> lines;
    std::stringstream ss(doc);
    for (std::string l; std::getline(ss, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 33u);  // 27 rows, the attribution row being 7 lines
    const std::vector<std::string> head = {"\\documentclass[a4paper,10pt]{article}", "\\usepackage{tikz}",
                                           "\\usepackage{verbatim}", "\\usepackage[margin=15mm]{geometry}",
                                           "\\usetikzlibrary{shapes,arrows,fit,calc,positioning}", "\\begin{document}",
                                           "File created by ZemLO library", ""};
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8), head);
    for (size_t i : {9u, 11u, 13u, 15u, 16u}) EXPECT_EQ(lines[i], "") << i;
    const std::vector<std::string> tail = {
        "Tracing options enabled for the trace production:", "", " - Task State signals ", "",
        " - Scheduler signals ", "", "", "", "\\begin{tikzpicture}[xscale=1,transform shape]",
        "\\draw [-latex](-0.5,0) coordinate(dd)-- (0,0) coordinate (O1) -- (17,0)coordinate(ff) node[above]{$t$};",
        "\\draw [dashed,thick] (O1) -- (0,1) coordinate(T1) -- (0,3) coordinate(S2) -- (0,5) coordinate(e3) -- "
        "++(0,1)coordinate(ff2);",
        "\\draw [thick] (dd|-T1) node[above]{T1}-- (T1-|ff);", " ", "\\end{tikzpicture}", "\\end{document}", ""};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 17, lines.end()), tail);

    s->set_tikz_trace_gap(ms(2), ms(2));
    s->set_tikz_trace_gap(ms(1), ms(3));
    EXPECT_EQ(zt::texts(SC_ERROR),
              std::vector<std::string>{
                  "Start time should be lesser than end time in the TIKZ tracing configuration of scheduler cpu0\n"});
  });
}

// Any old PDF is removed before the compilation, so a non-empty one can only come from this run;
// read_file() gives an empty string if none was produced. The options make pdflatex stop at the
// first error with a non-zero status instead of waiting for input, and the log is shown if that
// happens.
TEST(TikzTrace, CompilesWithLatex) {
  ZEMLO_NEED_PDFLATEX("the TikZ document is not compiled");
  ZEMLO_ISOLATED({
    scheduler* s = zt::on_pe(new scheduler(new taskset_by_name_t(), "latex_cpu"));
    s->tikz_trace_utilizations();
    std::remove("latex_cpu_trace.pdf");
    const int rc = std::system("pdflatex -interaction=nonstopmode -halt-on-error latex_cpu_trace.tex > latex_cpu.log 2>&1");
    EXPECT_EQ(rc, 0) << read_file("latex_cpu.log");
    EXPECT_FALSE(read_file("latex_cpu_trace.pdf").empty());
  });
}
