#include "sketch.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>

#include "comm_res/buses/tdma_bus.h"
#include "comm_res/phy_comm_res_t.h"
#include "global_elements.h"
#include "processing_element.h"
#include "report.h"
#include "scheduler.h"
#include "task_info.h"

namespace zemlo {

using namespace sc_core;

namespace {

// Characters that TeX gives a meaning of its own even in math mode.
const char* const tex_specials = "\\{}$&#%~";

bool is_tex_special(char c) { return c != '\0' && std::strchr(tex_specials, c) != nullptr; }

// Labels are typeset in math mode, where '_' and '^' attach the next
// character as a script. True when the name typesets there as it stands: no
// TeX special character, no script without its argument, and no second
// script of the same kind on one base (TeX stops with "Double subscript").
bool typesets_in_math_mode(const std::string& s) {
  bool has_sub = false, has_sup = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (is_tex_special(c)) return false;
    if (c == '_' || c == '^') {
      bool& seen = c == '_' ? has_sub : has_sup;
      if (seen) return false;
      if (i + 1 == s.size()) return false;
      const char arg = s[i + 1];
      if (arg == '_' || arg == '^' || is_tex_special(arg)) return false;
      seen = true;
      ++i;
    } else {
      has_sub = has_sup = false;
    }
  }
  return true;
}

// The element's name as its label: unchanged when math mode can typeset it,
// otherwise with every special character written literally, so that one odd
// name does not stop the whole document from compiling.
std::string math_label(const std::string& name) {
  if (typesets_in_math_mode(name)) return name;
  std::string out;
  for (char c : name) {
    switch (c) {
      case '_': case '{': case '}': case '$': case '&': case '#': case '%':
        out += '\\';
        out += c;
        break;
      case '^': out += "\\mbox{\\textasciicircum}"; break;
      case '~': out += "\\mbox{\\textasciitilde}"; break;
      case '\\': out += "\\backslash{}"; break;
      default: out += c;
    }
  }
  return out;
}

// A TikZ node name for an element name: letters, digits, "_" and the
// hierarchy separator "/" stay, every other character (TeX specials among them) is
// written as "-" and its two hex digits, so distinct names stay distinct.
std::string node_id(const std::string& name) {
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '_') {
      out += c;
    } else {
      out += '-';
      out += hex[u >> 4];
      out += hex[u & 15];
    }
  }
  return out;
}

}  // namespace

sketch_report_t sketch_report;

sketch_report_t::sketch_report_t() : sc_module(sc_module_name("system_sketch")), sketch_file(nullptr) {
  sketch_file_name = std::string(name()) + ".tex";
  init();
  task_records_wanted = &sketch_enabled;
}

void sketch_report_t::init() {
  sketch_enabled = false;
  srand(static_cast<unsigned int>(time(NULL)));
}

void sketch_report_t::set_file_name(std::string name) {
  if (sketch_enabled) {
    ZEMLO_WARNING(report_id::output, "The system sketch file name " + name +
                  " is ignored: the sketch is already enabled and written to " + sketch_file_name + ".");
    return;
  }
  sketch_file_name = name + ".tex";
}

void sketch_report_t::enable() {
  // Enabled once only: a second opening would truncate what is written.
  if (sketch_enabled) return;
  const int too_late = SC_END_OF_ELABORATION | SC_START_OF_SIMULATION | SC_RUNNING | SC_PAUSED | SC_STOPPED |
                       SC_END_OF_SIMULATION;
  if ((sc_get_status() & too_late) != 0) {
    ZEMLO_WARNING(report_id::output, "The system sketch has to be enabled before the end of elaboration. The sketch " +
                  sketch_file_name + " is not written.");
    return;
  }
  std::ofstream* file = new std::ofstream(sketch_file_name.c_str(), std::ios::out | std::ios::trunc);
  if (!file->is_open()) {
    delete file;
    ZEMLO_WARNING(report_id::output, "The system sketch file " + sketch_file_name +
                  " cannot be opened for writing. The sketch is not written.");
    return;
  }
  sketch_file = file;
  sketch_enabled = true;
  write_header();
}

void sketch_report_t::add_content(std::string text) {
  if (sketch_file == nullptr) return;
  *sketch_file << text;
  sketch_file->flush();
}

void sketch_report_t::write_line(const std::string& line) { add_content(line + "\n"); }

void sketch_report_t::write_header() {
  write_line("\\documentclass[a4paper,10pt]{article}");
  write_line("\\usepackage{tikz}");
  write_line("\\usepackage{verbatim}");
  write_line("\\usepackage[margin=15mm]{geometry}");
  write_line("\\usetikzlibrary{shapes,arrows,fit,calc,positioning}");
  insert_TO_tikz_macro();
  write_line("\\begin{document}");

  write_line("File created by ZemLO library");
  write_line("");
  write_line("Author: the ZemLO team");
  write_line("");
  write_line("Institution: ZemLO project");
  write_line("");
  write_line("Year: 2026");
  write_line("");
  write_line("Copyright (c) ZemLO developers. All rights reserved.");
  write_line("");

  write_line(std::string("ZemLO library compilation date: ") + __DATE__ + " at " + __TIME__ + ".");
  write_line("");
  write_line("");

  const time_t now = time(NULL);
  // asctime ends its text with a line end of its own.
  add_content(std::string("Sketch Creation: ") + asctime(gmtime(&now)));
  write_line("");
  write_line("");

  write_line("Sketch options enabled:");
  write_line("");
  write_line("\\hfill");
  write_line("");
  write_line("");

  write_line("\\tikzstyle{task_style}=[circle, thick, draw=orange!80, fill=orange!25]");
  write_line("\\tikzstyle{logic_link_style} = [->, >=latex', shorten >=1pt]");
  write_line("\\tikzstyle{fifo_buffer_style} = [->, >=latex', shorten >=1pt, thick]");
  write_line(
      "\\tikzstyle{task_map_arrow} = [dashed, ->, draw=orange!80, fill=orange!80, >=latex', shorten >=1pt, thick]");
  write_line("\\tikzstyle{sched_style} = [rectangle, draw=red!80, fill=red!20, rounded corners, thick]");
  write_line("\\tikzstyle{sched_map_arrow} = [dashed, ->, draw=red!80, fill=red!80, >=latex', shorten >=1pt, thick]");
  write_line("\\tikzstyle{pe_style} = [rectangle, draw=blue!50, fill=blue!20, thick]");
  write_line("\\tikzstyle{phy_commres_style} = [cloud, draw=blue!50, fill=blue!10, thick]");
  write_line("\\tikzstyle{tdma_bus_style} = [rectangle, draw=blue!50, fill=blue!10, thick]");
  write_line("\\tikzstyle{platform_conn_style} = [blue!50, >=latex', shorten >=1pt]");
  write_line("\\begin{tikzpicture}");
}

// A "to path" style whose Bezier curve passes through the given point: the
// controls are solved from the point's projection on the start-target line
// (t) and its distance to it (h). Point coordinates come in pt; 0.0351...
// turns them into cm, the unit of the relative controls.
void sketch_report_t::insert_TO_tikz_macro() {
  write_line("\\usetikzlibrary{calc}");
  write_line("\\makeatletter");
  write_line("\\tikzset{");
  write_line("  through point/.style={");
  write_line("    to path={%");
  write_line("      \\pgfextra{%");
  write_line("        \\tikz@scan@one@point\\pgfutil@firstofone(\\tikztostart)\\relax");
  write_line("        \\pgfmathsetmacro{\\pt@sx}{\\pgf@x * 0.03514598035}%");
  write_line("        \\pgfmathsetmacro{\\pt@sy}{\\pgf@y * 0.03514598035}%");
  write_line("        \\tikz@scan@one@point\\pgfutil@firstofone#1\\relax");
  write_line("        \\pgfmathsetmacro{\\pt@ax}{\\pgf@x * 0.03514598035 - \\pt@sx}%");
  write_line("        \\pgfmathsetmacro{\\pt@ay}{\\pgf@y * 0.03514598035 - \\pt@sy}%");
  write_line("        \\tikz@scan@one@point\\pgfutil@firstofone(\\tikztotarget)\\relax");
  write_line("        \\pgfmathsetmacro{\\pt@ex}{\\pgf@x * 0.03514598035 - \\pt@sx}%");
  write_line("        \\pgfmathsetmacro{\\pt@ey}{\\pgf@y * 0.03514598035 - \\pt@sy}%");
  write_line("        \\pgfmathsetmacro{\\pt@len}{\\pt@ex*\\pt@ex+\\pt@ey*\\pt@ey}%");
  write_line("        \\pgfmathsetmacro{\\pt@t}{(\\pt@ax*\\pt@ex+\\pt@ay*\\pt@ey)/\\pt@len}%");
  write_line("        \\pgfmathsetmacro{\\pt@t}{(\\pt@t>.5) ? 1-\\pt@t : \\pt@t}%");
  write_line("        \\pgfmathsetmacro{\\pt@h}{(\\pt@ax*\\pt@ey-\\pt@ay*\\pt@ex)/\\pt@len}%");
  write_line("        \\pgfmathsetmacro{\\pt@y}{\\pt@h/(3*\\pt@t*(1-\\pt@t))}%");
  write_line("      }");
  write_line("      (\\tikztostart) .. controls +(\\pt@t*\\pt@ex+\\pt@y*\\pt@ey, \\pt@t*\\pt@ey-\\pt@y*\\pt@ex) and "
             "+(-\\pt@t*\\pt@ex+\\pt@y*\\pt@ey, -\\pt@t*\\pt@ey-\\pt@y*\\pt@ex) .. (\\tikztotarget)");
  write_line("    }");
  write_line("  }");
  write_line("}");
  write_line("\\makeatother");
}

void sketch_report_t::end_of_elaboration() {
  if (!sketch_enabled) return;
  actual_draw();
  write_tail();
}

void sketch_report_t::dot_by_slash(std::string& str_par) {
  for (char& c : str_par)
    if (c == '.') c = '/';
}

unsigned int sketch_report_t::calculate_out_angle() { return static_cast<unsigned int>(rand() % 360); }

unsigned int sketch_report_t::calculate_in_angle() { return static_cast<unsigned int>(rand() % 360); }

namespace {

// The picture as it is drawn: the document's lines, the node name of an
// element, the bend of a channel's arrow, and the elements drawn as nodes.
// Arrows are drawn only between nodes of the picture: a reference to a node
// that does not exist (an unresolved channel end, an environment task)
// would stop the document from compiling.
struct picture_t {
  std::function<void(const std::string&)> line;
  std::function<std::string(const sc_object*)> id_of;
  std::function<std::string()> bend;
  std::set<const sc_object*> drawn;
};

// One row of nodes; the first is placed below the given reference (or
// nowhere), the next ones right of their predecessor. Returns the first.
template <class list_t>
const sc_object* draw_node_row(picture_t& picture, const list_t& list, const std::string& style,
                               const sc_object* below, bool blank_before_label) {
  const sc_object* first = nullptr;
  const sc_object* previous = nullptr;
  for (const auto* element : list) {
    if (element == nullptr) continue;
    std::string placed = style;
    bool blank = false;
    if (previous != nullptr) {
      placed += ", right=of " + picture.id_of(previous);
    } else if (below != nullptr) {
      placed += ", below=of " + picture.id_of(below);
      blank = blank_before_label;
    }
    picture.line("\\node (" + picture.id_of(element) + ") [" + placed + "] {$" + (blank ? " " : "") +
                 math_label(element->name()) + "$};");
    picture.drawn.insert(element);
    if (first == nullptr) first = element;
    previous = element;
  }
  return first;
}

// The tasks, their schedulers below, the processing elements below those,
// and both rows of communication resources below the same reference.
void draw_node_rows(picture_t& picture) {
  const sc_object* first_task = draw_node_row(picture, tasks, "task_style", nullptr, false);
  const sc_object* first_sched = draw_node_row(picture, scheds, "sched_style", first_task, false);
  picture.line("");
  const sc_object* pe_ref = first_sched != nullptr ? first_sched : first_task;
  const sc_object* first_pe = draw_node_row(picture, pes, "pe_style", pe_ref, pe_ref == first_task);
  picture.line("");
  const sc_object* res_ref = first_pe != nullptr ? first_pe : pe_ref;
  draw_node_row(picture, phy_commres_set, "phy_commres_style", res_ref, res_ref == first_task);
  draw_node_row(picture, tdma_buses, "tdma_bus_style", res_ref, res_ref == first_task);
}

// An arrow per channel, from its writer to its reader.
void draw_channel_arrows(picture_t& picture) {
  for (const auto& entry : sys_conn_types) {
    const logic_link_t& link = entry.first;
    if (picture.drawn.count(link.src) == 0 || picture.drawn.count(link.dest) == 0) continue;
    std::string style = "fifo_buffer_style";
    if (entry.second != "fifo_buffer") {
      style = "logic_link_style";
      ZEMLO_WARNING(report_id::output, "Drawing of system-level channel of type" + entry.second +
                    "not supported. Default logic link representation will be used for them.");
    }
    picture.line("\\draw (" + picture.id_of(link.src) + ") [" + style + "] " + picture.bend() + " (" +
                 picture.id_of(link.dest) + ");");
  }
}

// An arrow from each task to the scheduler it is mapped to.
void draw_task_mappings(picture_t& picture) {
  for (scheduler* sched : scheds) {
    if (picture.drawn.count(sched) == 0 || sched->get_allocated_taskset() == nullptr) continue;
    for (const auto& entry : *sched->get_allocated_taskset())
      if (picture.drawn.count(entry.second) != 0)
        picture.line("\\draw (" + picture.id_of(entry.second) + ".south) [task_map_arrow] -- (" +
                     picture.id_of(sched) + ".north);");
  }
}

// An arrow from each scheduler to its processing element.
void draw_scheduler_mappings(picture_t& picture) {
  for (scheduler* sched : scheds) {
    if (picture.drawn.count(sched) == 0 || picture.drawn.count(sched->get_PE()) == 0) continue;
    picture.line("\\draw (" + picture.id_of(sched) + ".south) [sched_map_arrow] -- (" +
                 picture.id_of(sched->get_PE()) + ".north);");
  }
}

// A line from each processing element to the communication resource it is
// connected to.
void draw_platform_connections(picture_t& picture) {
  for (processing_element* pe : pes) {
    if (picture.drawn.count(pe) == 0) continue;
    phy_comm_res_t* res = pe->get_connected_comm_res();
    if (res == nullptr || picture.drawn.count(res) == 0) continue;
    picture.line("\\draw (" + picture.id_of(pe) + ".south) [platform_conn_style] -- (" + picture.id_of(res) +
                 ".north);");
  }
}

}  // namespace

void sketch_report_t::actual_draw() {
  picture_t picture;
  picture.line = [this](const std::string& line) { write_line(line); };
  picture.id_of = [this](const sc_object* element) {
    std::string id = element->name();
    dot_by_slash(id);
    return node_id(id);
  };
  picture.bend = [this] {
    const unsigned int out_angle = calculate_out_angle();
    const unsigned int in_angle = calculate_in_angle();
    return "to[out=" + std::to_string(out_angle) + ",in=" + std::to_string(in_angle) + "]";
  };
  draw_node_rows(picture);
  draw_channel_arrows(picture);
  draw_task_mappings(picture);
  write_line("");
  draw_scheduler_mappings(picture);
  write_line("");
  if (!phy_commres_set.empty() || !tdma_buses.empty()) draw_platform_connections(picture);
}

void sketch_report_t::write_tail() {
  write_line(" ");
  write_line("\\end{tikzpicture}");
  write_line("\\end{document}");
  write_line("");
}

}  // namespace zemlo
