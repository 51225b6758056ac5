// Scheduler traces: the VCD trace of scheduler and task states through the
// kernel, the TikZ timing-diagram skeleton, and the pictures of the run
// (Gantt chart, timeline trace) drawn by the schedule recorder.
#include <fstream>

#include "report.h"
#include "schedule_recorder.h"
#include "scheduler.h"
#include "task_info.h"

namespace zemlo {

using namespace sc_core;

// The name goes through a local variable because the overload takes a non-const reference, which
// cannot bind to a temporary. A scheduler named top.cpu0 gets the base name top.cpu0_trace.
void scheduler::trace_utilizations() {
  std::string trace_name = std::string(name()) + "_trace";
  trace_utilizations(trace_name);
}

// Call this before the simulation starts, since the kernel takes no new signals into a VCD trace
// after that. Assign the tasks first too: the task set is walked once here, so a task added later
// has no signal in the trace.
void scheduler::trace_utilizations(std::string& scheduler_trace_file_name_par) {
  scheduler_trace_file_name = scheduler_trace_file_name_par;
  // The kernel appends .vcd to the name it is given, so the stored name carries no extension.
  scheduler_trace_file = sc_create_vcd_trace_file(scheduler_trace_file_name.c_str());
  sc_write_comment(scheduler_trace_file,
                   "File created by ZemLO library.\n"
                   " System-level performance analysis of embedded real-time software.\n"
                   " ZemLO developers.");
  sc_write_comment(scheduler_trace_file,
                   std::string("Tracing options used include to trace") + " Task State signals, " +
                       " Scheduler signals ");
  sc_trace(scheduler_trace_file, state_signal, name());
  // A scheduler without a task set still gets its own state traced.
  if (tasks_assigned != nullptr)
    for (auto& entry : *tasks_assigned)
      sc_trace(scheduler_trace_file, entry.second->state_signal, entry.second->name());
}

void scheduler::trace_gantt(const std::string& svg_file_name, const std::string& model_name) {
  // Outside elaboration the request is dropped before it reaches the shared recorder.
  if (!elaborating_or_report("trace_gantt()")) return;
  schedule_recorder::instance().show_in_gantt_chart(this, svg_file_name, model_name);
}

void scheduler::trace_timeline(const std::string& json_file_name) {
  if (!elaborating_or_report("trace_timeline()")) return;
  schedule_recorder::instance().show_in_timeline_trace(this, json_file_name);
}

void scheduler::check_tikz_tracing_times(const sc_time& start, const sc_time& end) {
  // An empty interval is refused as well as a reversed one: 5 ms to 5 ms is an error, 5 ms to 6 ms
  // passes.
  if (start >= end)
    ZEMLO_ERROR_ABOUT(this, report_id::output, "Start time should be lesser than end time in the TIKZ tracing configuration of scheduler " +
                          std::string(name()) + "\n");
}

void scheduler::set_tikz_trace_gap(const sc_time& start, const sc_time& end) {
  // Checked first, so that the error is raised before the stored bounds change.
  check_tikz_tracing_times(start, end);
  ttikz_start_trace_time = start;
  ttikz_end_trace_time = end;
}

void scheduler::tikz_trace_utilizations() {
  std::string trace_name = std::string(name()) + "_trace";
  tikz_trace_utilizations(trace_name);
}

// The text is a fixed skeleton that depends neither on the tasks nor on the stored start and end
// times. An existing file of the same name is replaced.
void scheduler::tikz_trace_utilizations(std::string& ttikz_file_name_par) {
  ttikz_file_name = ttikz_file_name_par + ".tex";
  tikz_trace_file = new std::ofstream(ttikz_file_name.c_str(), std::ios::out | std::ios::trunc);
  static const char* const lines[] = {
      "\\documentclass[a4paper,10pt]{article}",
      "\\usepackage{tikz}",
      "\\usepackage{verbatim}",
      "\\usepackage[margin=15mm]{geometry}",
      "\\usetikzlibrary{shapes,arrows,fit,calc,positioning}",
      "\\begin{document}",
      "File created by ZemLO library",
      "",
      // Attribution: four lines, each of the first three followed by an empty one.
      "ZemLO: system-level performance analysis of embedded real-time software.",
      "",
      "Scheduler timing diagram.",
      "",
      "ZemLO developers.",
      "",
      "Simulated on the SystemC kernel.",
      "",
      "",
      "Tracing options enabled for the trace production:",
      "",
      " - Task State signals ",
      "",
      " - Scheduler signals ",
      "",
      "",
      "",
      "\\begin{tikzpicture}[xscale=1,transform shape]",
      "\\draw [-latex](-0.5,0) coordinate(dd)-- (0,0) coordinate (O1) -- (17,0)coordinate(ff) node[above]{$t$};",
      "\\draw [dashed,thick] (O1) -- (0,1) coordinate(T1) -- (0,3) coordinate(S2) -- (0,5) coordinate(e3) -- "
      "++(0,1)coordinate(ff2);",
      "\\draw [thick] (dd|-T1) node[above]{T1}-- (T1-|ff);",
      " ",
      "\\end{tikzpicture}",
      "\\end{document}",
      "",
  };
  // std::endl flushes after each line, so the skeleton reaches the file while the stream stays
  // open.
  for (const char* line : lines) *tikz_trace_file << line << std::endl;
}

}  // namespace zemlo
