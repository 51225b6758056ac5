#include "gantt_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace zemlo {

// ================================================================ the rows

void gantt_rows::reset(size_t n) {
  rows.assign(n, row_t());
  cell = 0;
  latest = 0;
  n_stored = 0;
}

namespace {
// Appends a stretch of one kind, as a longer last stretch when that one is
// of the kind and ends where the new one begins. True for a new entry.
bool append_stretch(std::vector<gantt_rows::segment_t>& segs, schedule_tick_t from, schedule_tick_t to,
                    unsigned kind) {
  if (!segs.empty() && segs.back().kind == static_cast<int>(kind) && segs.back().to == from) {
    segs.back().to = to;
    segs.back().amount[kind] += to - from;
    return false;
  }
  gantt_rows::segment_t s{from, to, {0, 0, 0, 0}, static_cast<int>(kind)};
  s.amount[kind] = to - from;
  segs.push_back(s);
  return true;
}
}  // namespace

void gantt_rows::add(unsigned row, schedule_tick_t from, schedule_tick_t to, unsigned kind) {
  std::vector<segment_t>& segs = rows[row].segments;
  if (!segs.empty() && from < segs.back().to) {
    segment_t& last = segs.back();
    // A merged cell reaches to its end: what falls in it is counted there.
    if (last.kind < 0) last.amount[kind] += std::min(to, last.to) - from;
    from = last.to;
  }
  if (to <= from) return;
  latest = std::max(latest, to);
  if (append_stretch(segs, from, to, kind)) count_one();
}

// A deadline may lie far ahead of the run: marks do not tell how long it is.
void gantt_rows::add_mark(unsigned row, schedule_tick_t at, schedule_mark_t mark) {
  rows[row].marks.push_back({at, mark});
  ++rows[row].added[mark];
  count_one();
}

void gantt_rows::count_one() {
  if (++n_stored > budget()) merge();
}

size_t gantt_rows::budget() const { return budget_per_row * std::max<size_t>(rows.size(), 4); }

// The cell grows with the run, to a fraction of the run seen so far, and
// stays a power of two (so that the cells of earlier merges each fall in
// one new cell); it doubles again while the merge leaves less than half
// the budget free.
void gantt_rows::merge() {
  schedule_tick_t next = std::max<schedule_tick_t>(cell, 1);
  while (next < latest / cells + 1) next *= 2;
  for (;;) {
    cell = next;
    n_stored = 0;
    for (row_t& r : rows) {
      r.segments = merged(r.segments);
      r.marks = thinned(std::move(r.marks));
      n_stored += r.segments.size() + r.marks.size();
    }
    if (n_stored <= budget() / 2) return;
    next *= 2;
  }
}

std::vector<gantt_rows::segment_t> gantt_rows::merged(const std::vector<segment_t>& segments) const {
  const schedule_tick_t q = cell;
  std::vector<segment_t> out;
  // Time of a kind inside the cell that starts at c.
  auto into_cell = [&out, q](schedule_tick_t c, unsigned kind, schedule_tick_t amount) {
    if (out.empty() || out.back().kind >= 0 || out.back().from != c) out.push_back({c, c + q, {0, 0, 0, 0}, -1});
    out.back().amount[kind] += amount;
  };
  for (const segment_t& s : segments) {
    if (s.kind < 0) {  // a cell of an earlier merge
      for (unsigned k = 0; k < kinds; ++k)
        if (s.amount[k] != 0) into_cell(s.from - s.from % q, k, s.amount[k]);
      continue;
    }
    const unsigned k = static_cast<unsigned>(s.kind);
    schedule_tick_t a = s.from;
    const schedule_tick_t b = s.to;
    const schedule_tick_t first_cell = a - a % q;
    if (b - first_cell <= q) {
      into_cell(first_cell, k, b - a);
      continue;
    }
    if (a != first_cell) {
      into_cell(first_cell, k, first_cell + q - a);
      a = first_cell + q;
    }
    const schedule_tick_t last_cell = b - b % q;
    if (last_cell > a) append_stretch(out, a, last_cell, k);
    if (b > last_cell) into_cell(last_cell, k, b - last_cell);
  }

  // A cell filled by one kind is a stretch of that kind.
  std::vector<segment_t> result;
  for (const segment_t& s : out) {
    int kind = s.kind;
    for (unsigned k = 0; kind < 0 && k < kinds; ++k)
      if (s.amount[k] == s.to - s.from) kind = static_cast<int>(k);
    if (kind >= 0)
      append_stretch(result, s.from, s.to, static_cast<unsigned>(kind));
    else
      result.push_back(s);
  }
  return result;
}

// One mark of each kind per cell.
std::vector<gantt_rows::mark_entry> gantt_rows::thinned(std::vector<mark_entry> marks) const {
  std::sort(marks.begin(), marks.end(), [](const mark_entry& x, const mark_entry& y) {
    return x.mark != y.mark ? x.mark < y.mark : x.at < y.at;
  });
  std::vector<mark_entry> kept;
  for (const mark_entry& m : marks)
    if (kept.empty() || kept.back().mark != m.mark || kept.back().at / cell != m.at / cell) kept.push_back(m);
  return kept;
}

// ================================================================ the chart

namespace {

// Task colours, without red (which marks missed deadlines).
const char* const palette[] = {"#4e79a7", "#f28e2b", "#59a14f", "#b07aa1", "#76b7b2",
                               "#edc948", "#9c755f", "#ff9da7", "#bab0ac", "#1f9e89"};
const unsigned palette_size = sizeof(palette) / sizeof(palette[0]);
const char* const no_writer_colour = "#999999";  // a channel whose writer is not shown
const char* const scheduling_colour = "#444444";
const char* const miss_colour = "#d62728";
const char* const legend_colour = "#8a96a3";

// Geometry, in pixels.
const int title_height = 84;  // title, span and legend above the rows
const int group_height = 24;  // header of a processing element, bus or network
const int task_height = 32;   // room for a deadline arrow above the bar and a release arrow below
const int task_bar_top = 10;
const int task_bar_height = 14;
const int thin_height = 22;  // scheduling and transfer rows
const int thin_bar_top = 5;
const int thin_bar_height = 12;
const int right_margin = 40;
const double char_width = 7.0;  // of a 12 px label, generously
const size_t longest_label = 30;
const double arrow_merge_px = 4;      // arrows of a kind closer than this are one
const double densest_arrows_px = 8;   // releases or deadlines closer on average are left out
const double crowded_arrows_px = 8;   // arrow heads (6 px wide) closer than this blur: ticks instead
const int legend_top = 66;            // the first line of the legend
const int legend_line_height = 18;

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Control characters cannot appear in XML 1.0.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
    }
  }
  return out;
}

// A coordinate with at most two decimals.
std::string px(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

std::string label_of(const std::string& name) {
  if (name.size() <= longest_label) return name;
  return name.substr(0, longest_label - 1) + "\u2026";
}

unsigned kind_of(schedule_row_kind_t row, char state) {
  if (row != TASK_ROW) return 0;
  switch (state) {
    case 'E': return 0;
    case 'R': return 1;
    case 'W': return 3;
    default: return 2;  // 'C', 'X'
  }
}

// ---------------------------------------------------------------- time axis

struct time_unit {
  double seconds;
  const char* name;
};
const time_unit units[] = {{1, "s"}, {1e-3, "ms"}, {1e-6, "\u00b5s"}, {1e-9, "ns"}, {1e-12, "ps"}, {1e-15, "fs"}};

// The largest unit not above a time.
const time_unit& unit_for(double seconds) {
  for (const time_unit& u : units)
    if (seconds >= u.seconds * (1 - 1e-9)) return u;
  return units[sizeof(units) / sizeof(units[0]) - 1];
}

std::string time_text(double seconds, const time_unit& u) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.6g", seconds / u.seconds);
  return std::string(buf) + " " + u.name;
}
std::string time_text(double seconds) { return seconds == 0 ? "0 s" : time_text(seconds, unit_for(seconds)); }

// Ticks of the axis: 1, 2 or 5 times a power of ten, about eight of them
// over a span of at least one time step.
double tick_step(double span_seconds) {
  const double raw = std::max(span_seconds, sc_core::sc_get_time_resolution().to_seconds()) / 8;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (m * magnitude >= raw * (1 - 1e-9)) return m * magnitude;
  return 10 * magnitude;
}

// ---------------------------------------------------------------- bars and arrows

// A bar of the chart: a stretch of one kind, or, where stretches narrower
// than a pixel were merged, the share of execution there (level 1 to 8 of
// 8, drawn as the bar's height).
struct bar_t {
  schedule_tick_t from, to;
  unsigned kind;
  unsigned level;
};

// The bars of a row between start and end: stretches of a pixel or more
// as they are; the narrower ones are summed per pixel column, which is
// drawn as one bar (clipped to the exact bars beside it).
std::vector<bar_t> bars_of(const std::vector<gantt_rows::segment_t>& segments, schedule_tick_t start,
                           schedule_tick_t end, double ticks_per_px) {
  std::vector<bar_t> bars;
  auto draw = [&bars](const bar_t& b) {
    if (b.to <= b.from) return;
    if (!bars.empty() && bars.back().kind == b.kind && bars.back().level == b.level && bars.back().to == b.from)
      bars.back().to = b.to;
    else
      bars.push_back(b);
  };
  auto column_start = [start, ticks_per_px](long long k) {
    return start + static_cast<schedule_tick_t>(std::llround(static_cast<double>(k) * ticks_per_px));
  };
  // The column being summed.
  long long column = -1;
  schedule_tick_t drawn_to = start;  // end of the last bar drawn
  double amount[gantt_rows::kinds] = {0, 0, 0, 0};
  auto flush = [&](schedule_tick_t until) {
    if (column < 0) return;
    const schedule_tick_t from = std::max(column_start(column), drawn_to);
    const schedule_tick_t to = std::min(column_start(column + 1), until);
    column = -1;
    if (to <= from) return;
    unsigned kind = 0;
    while (kind + 1 < gantt_rows::kinds && amount[kind] == 0) ++kind;
    unsigned level = 8;
    if (kind == 0) level = static_cast<unsigned>(std::lround(std::min(1.0, amount[0] / static_cast<double>(to - from)) * 8));
    draw({from, to, kind, std::max(1u, std::min(8u, level))});
    drawn_to = to;
  };
  for (const gantt_rows::segment_t& s : segments) {
    const schedule_tick_t from = std::max(s.from, start), to = std::min(s.to, end);
    if (to <= from) continue;
    if (s.kind >= 0 && static_cast<double>(to - from) >= ticks_per_px) {
      flush(from);
      draw({from, to, static_cast<unsigned>(s.kind), 8});
      drawn_to = to;
      continue;
    }
    // Each kind's time, spread over the columns the stretch covers.
    const double length = static_cast<double>(s.to - s.from);
    for (schedule_tick_t a = from; a < to;) {
      const long long k = static_cast<long long>(static_cast<double>(a - start) / ticks_per_px);
      const schedule_tick_t b = std::min(to, std::max(column_start(k + 1), a + 1));
      if (k != column) {
        flush(end);
        column = k;
        std::fill(amount, amount + gantt_rows::kinds, 0.0);
      }
      const double share = static_cast<double>(b - a) / length;
      for (unsigned kind = 0; kind < gantt_rows::kinds; ++kind) amount[kind] += share * static_cast<double>(s.amount[kind]);
      a = b;
    }
  }
  flush(end);
  return bars;
}

struct arrow_t {
  double x;
  schedule_mark_t mark;
  schedule_tick_t at;
};

// Releases and deadlines are drawn as ticks in a row where two of them
// would put their arrow heads side by side: two of a kind, or a release
// and a deadline at different times (at the same time they are a job's end
// and the next one's start, one above the bar and one below it).
bool crowded(const std::vector<arrow_t>& arrows) {
  std::vector<const arrow_t*> marks;
  for (const arrow_t& a : arrows)
    if (a.mark != MISSED_DEADLINE_MARK) marks.push_back(&a);
  std::sort(marks.begin(), marks.end(), [](const arrow_t* a, const arrow_t* b) { return a->x < b->x; });
  for (size_t i = 0; i < marks.size(); ++i)
    for (size_t j = i + 1; j < marks.size() && marks[j]->x - marks[i]->x < crowded_arrows_px; ++j)
      if (marks[i]->mark == marks[j]->mark || marks[i]->at != marks[j]->at) return true;
  return false;
}

// The arrows of a row: one of a kind per few pixels; releases and
// deadlines so dense that they would only blur the row are left out
// (dense is true then); missed deadlines always stay.
std::vector<arrow_t> arrows_of(const gantt_rows& store, unsigned row, schedule_tick_t start, schedule_tick_t end,
                               const std::function<double(schedule_tick_t)>& x, bool& dense) {
  std::vector<gantt_rows::mark_entry> marks = store.marks(row);
  std::sort(marks.begin(), marks.end(), [](const gantt_rows::mark_entry& a, const gantt_rows::mark_entry& b) {
    return a.mark != b.mark ? a.mark < b.mark : a.at < b.at;
  });
  std::vector<arrow_t> arrows;
  for (const gantt_rows::mark_entry& m : marks) {
    if (m.at < start || m.at > end) continue;
    const double mx = x(m.at);
    if (!arrows.empty() && arrows.back().mark == m.mark && mx - arrows.back().x < arrow_merge_px) continue;
    arrows.push_back({mx, m.mark, m.at});
  }
  std::vector<arrow_t> kept;
  for (schedule_mark_t kind : {RELEASE_MARK, DEADLINE_MARK, MISSED_DEADLINE_MARK}) {
    if (kind != MISSED_DEADLINE_MARK && store.marks_added(row, kind) * densest_arrows_px > gantt_chart::plot_width) {
      dense = true;
      continue;
    }
    for (const arrow_t& a : arrows)
      if (a.mark == kind) kept.push_back(a);
  }
  return kept;
}

// ---------------------------------------------------------------- the page

// A row as drawn, or the header of a group of rows.
struct placed_row {
  int top;
  int height;
  bool header;
  const schedule_row_t* row;
  std::vector<bar_t> bars;
  std::vector<arrow_t> arrows;
  bool ticks;  // releases and deadlines as ticks
};

class svg_page {
 public:
  std::ostringstream s;
  int left = 0;  // of the time axis
  int width = 0, height = 0;
  schedule_tick_t start = 0, end = 0;
  double scale = 0;  // pixels per tick

  double x(schedule_tick_t t) const { return left + static_cast<double>(t - start) * scale; }

  void text(double at_x, double at_y, const std::string& cls, const std::string& content,
            const char* anchor = nullptr) {
    s << "<text class=\"" << cls << "\" x=\"" << px(at_x) << "\" y=\"" << px(at_y) << "\"";
    if (anchor != nullptr) s << " text-anchor=\"" << anchor << "\"";
    s << ">" << escaped(content) << "</text>\n";
  }
  void rect(double x0, double y0, double w, double h, const std::string& attributes) {
    s << "<rect " << attributes << " x=\"" << px(x0) << "\" y=\"" << px(y0) << "\" width=\"" << px(w)
      << "\" height=\"" << px(h) << "\"/>\n";
  }
  void line(double x1, double y1, double x2, double y2, const char* cls) {
    s << "<line class=\"" << cls << "\" x1=\"" << px(x1) << "\" y1=\"" << px(y1) << "\" x2=\"" << px(x2)
      << "\" y2=\"" << px(y2) << "\"/>\n";
  }
  void use(const char* symbol, double at_x, double at_y) {
    s << "<use xlink:href=\"#" << symbol << "\" x=\"" << px(at_x) << "\" y=\"" << px(at_y) << "\"/>\n";
  }

  void prologue(unsigned colours);
  // Legend entries for what the chart shows, a bit each: the kinds of
  // stretch of a task (bits 0 to 3, as bar_t::kind), then these.
  static constexpr unsigned SHOWN_SCHEDULING = 4, SHOWN_TRANSFER = 5, SHOWN_RELEASE = 6, SHOWN_DEADLINE = 7,
                            SHOWN_MISSED = 8, SHOWN_RELEASE_TICK = 9, SHOWN_DEADLINE_TICK = 10;
  static unsigned shown_bit(const placed_row& p, const bar_t& b) {
    return p.row->kind == SCHEDULING_ROW ? SHOWN_SCHEDULING : p.row->kind == TRANSFER_ROW ? SHOWN_TRANSFER : b.kind;
  }
  static unsigned shown_bit(const placed_row& p, const arrow_t& a) {
    if (a.mark == MISSED_DEADLINE_MARK) return SHOWN_MISSED;
    if (p.ticks) return a.mark == RELEASE_MARK ? SHOWN_RELEASE_TICK : SHOWN_DEADLINE_TICK;
    return a.mark == RELEASE_MARK ? SHOWN_RELEASE : SHOWN_DEADLINE;
  }
  // Lays out (and with draw, draws) the legend, wrapped to the page's
  // width; returns its number of lines.
  int legend(unsigned shown, bool draw);
  void time_axis(int top, int axis_y);
  void draw(const placed_row& p);
};

void svg_page::prologue(unsigned colours) {
  s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" << width
    << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << " " << height << "\">\n"
    << "<style>\n"
    << "text{font-family:'DejaVu Sans',Verdana,Arial,sans-serif;font-size:12px;fill:#222}\n"
    << ".title{font-size:16px;font-weight:bold}.span{fill:#555}.group{font-weight:bold}"
    << ".sched{font-style:italic;fill:#555}.tick{font-size:11px;fill:#444}\n"
    << ".r{fill-opacity:0.3}.w{fill:none;stroke-width:1;stroke-opacity:0.7;stroke-dasharray:3 2}.s{fill:" << scheduling_colour
    << "}\n.grid{stroke:#e2e2e2}.axis{stroke:#444}.stripe{fill:#f5f6f8}"
    << ".miss{stroke:" << miss_colour << ";stroke-width:1.5;stroke-dasharray:3 2}"
    << ".mark{stroke:#333;stroke-width:1}\n";
  for (unsigned c = 0; c < colours; ++c) s << ".c" << c << "{fill:" << palette[c] << "}";
  s << ".cn{fill:" << no_writer_colour << "}.lg{fill:" << legend_colour << "}\n</style>\n";

  // Arrows (tip at the origin), ticks, and a hatching per colour for
  // blocked stretches: thin, light stripes, so that a row blocked most of
  // the time does not outweigh the execution on it.
  s << "<defs>\n"
    << "<path id=\"release\" d=\"M0 7V2M-3 4L0 0L3 4Z\" fill=\"#333\" stroke=\"#333\"/>\n"
    << "<path id=\"deadline\" d=\"M0 -7V-2M-3 -4L0 0L3 -4Z\" fill=\"#333\" stroke=\"#333\"/>\n"
    << "<path id=\"missed\" d=\"M0 -9V-2M-4 -5L0 0L4 -5Z\" fill=\"" << miss_colour << "\" stroke=\"" << miss_colour
    << "\" stroke-width=\"1.5\"/>\n"
    << "<path id=\"release_tick\" class=\"mark\" d=\"M0 0V6\"/>\n"
    << "<path id=\"deadline_tick\" class=\"mark\" d=\"M0 0V-6\"/>\n";
  auto hatching = [this](const std::string& id, const char* colour) {
    s << "<pattern id=\"" << id << "\" width=\"5\" height=\"5\" patternUnits=\"userSpaceOnUse\" "
      << "patternTransform=\"rotate(45)\"><rect width=\"1.5\" height=\"5\" fill=\"" << colour
      << "\" fill-opacity=\"0.6\"/></pattern>\n";
  };
  for (unsigned c = 0; c < colours; ++c) hatching("h" + std::to_string(c), palette[c]);
  hatching("hn", no_writer_colour);
  hatching("hl", legend_colour);
  s << "</defs>\n<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
}

int svg_page::legend(unsigned shown, bool draw) {
  struct entry_t {
    unsigned bit;
    std::string label;
    double swatch_width;
    std::function<void(double, double)> swatch;  // at its left end and the line's middle
  };
  auto box = [this](const std::string& attributes, double h = 10) {
    return [this, attributes, h](double at, double y) { rect(at, y - h / 2 - 1, 14, h, attributes); };
  };
  auto both = [this, shown](unsigned arrow_bit, const char* arrow, unsigned tick_bit, const char* tick, double dy) {
    return [this, shown, arrow_bit, arrow, tick_bit, tick, dy](double at, double y) {
      if (shown & (1u << arrow_bit)) {
        use(arrow, at + 7, y + dy);
        at += 14;
      }
      if (shown & (1u << tick_bit)) use(tick, at + 4, y + dy);
    };
  };
  auto marks_width = [shown](unsigned arrow_bit, unsigned tick_bit) {
    return ((shown >> arrow_bit) & 1) * 14.0 + ((shown >> tick_bit) & 1) * 8.0;
  };
  const entry_t entries[] = {
      {0, "executing (E)", 14, box("class=\"lg\"")},
      {1, "ready (R)", 14, box("class=\"lg r\"")},
      {2, "blocked (C X)", 14, box("fill=\"url(#hl)\"")},
      {3, "idle, holding the processor (W)", 14, box("class=\"w\" stroke=\"" + std::string(legend_colour) + "\"", 5)},
      {SHOWN_SCHEDULING, "scheduling (S)", 14, box("class=\"s\"")},
      {SHOWN_TRANSFER, "transfer (colour of the writing task)", 14, box("class=\"lg\"", 8)},
      {SHOWN_RELEASE, "release", marks_width(SHOWN_RELEASE, SHOWN_RELEASE_TICK),
       both(SHOWN_RELEASE, "release", SHOWN_RELEASE_TICK, "release_tick", -5)},
      {SHOWN_DEADLINE, "deadline", marks_width(SHOWN_DEADLINE, SHOWN_DEADLINE_TICK),
       both(SHOWN_DEADLINE, "deadline", SHOWN_DEADLINE_TICK, "deadline_tick", 5)},
      {SHOWN_MISSED, "missed deadline", 14, [this](double at, double y) { use("missed", at + 7, y + 5); }},
  };
  const unsigned tick_bits = 1u << SHOWN_RELEASE_TICK | 1u << SHOWN_DEADLINE_TICK;
  // A release or deadline entry stands for its arrows and its ticks.
  const unsigned listed = shown | (shown & tick_bits) >> (SHOWN_RELEASE_TICK - SHOWN_RELEASE);
  double lx = 12;
  int lines = 1;
  for (const entry_t& e : entries) {
    if ((listed & (1u << e.bit)) == 0) continue;
    const double w = e.swatch_width + 6 + e.label.size() * 6.6 + 18;
    if (lx > 12 && lx + w > width - 12) {
      lx = 12;
      ++lines;
    }
    const double ly = legend_top + (lines - 1) * legend_line_height;
    if (draw) {
      e.swatch(lx, ly);
      text(lx + e.swatch_width + 6, ly + 4, "legend", e.label);
    }
    lx += w;
  }
  return lines;
}

void svg_page::time_axis(int top, int axis_y) {
  const double second = sc_core::sc_get_time_resolution().to_seconds();
  const double span_seconds = static_cast<double>(std::max<schedule_tick_t>(end - start, 1)) * second;
  const double step = tick_step(span_seconds);
  const time_unit& unit = unit_for(step);
  s << "<g class=\"time-axis\">\n";
  for (int k = 0; k < 100; ++k) {
    const double at_seconds = k * step;
    if (at_seconds > span_seconds * (1 + 1e-9)) break;
    const double tx = left + at_seconds / span_seconds * gantt_chart::plot_width;
    line(tx, top, tx, axis_y, "grid");
    line(tx, axis_y, tx, axis_y + 5, "axis");
    text(tx, axis_y + 18, "tick", k == 0 ? "0" : time_text(at_seconds, unit), "middle");
  }
  line(left, axis_y, left + gantt_chart::plot_width, axis_y, "axis");
  s << "</g>\n";
}

void svg_page::draw(const placed_row& p) {
  const schedule_row_t& r = *p.row;
  if (p.header) {
    std::string header = r.host + " (" + r.host_kind + ")";
    header += r.kind == TRANSFER_ROW ? ": transfers per channel" : ", scheduler " + r.scheduler;
    line(0, p.top, width, p.top, "grid");
    text(12, p.top + 17, "group", header);
    return;
  }
  const char* row_class = r.kind == TASK_ROW ? "task" : r.kind == SCHEDULING_ROW ? "scheduling" : "transfers";
  s << "<g class=\"" << row_class << "\" data-name=\"" << escaped(r.name) << "\">\n";
  const bool task = r.kind == TASK_ROW;
  const int bar_top = p.top + (task ? task_bar_top : thin_bar_top);
  const int bar_height = task ? task_bar_height : thin_bar_height;
  text(left - 10, bar_top + bar_height / 2.0 + 4, r.kind == SCHEDULING_ROW ? "sched" : "label",
       r.kind == SCHEDULING_ROW ? "scheduling" : label_of(r.name), "end");

  const std::string colour = r.colour < 0 ? "n" : std::to_string(static_cast<unsigned>(r.colour) % palette_size);
  const char* colour_value = r.colour < 0 ? no_writer_colour : palette[static_cast<unsigned>(r.colour) % palette_size];
  for (const bar_t& b : p.bars) {
    std::string attributes;
    if (r.kind == SCHEDULING_ROW)
      attributes = "class=\"s\"";
    else if (b.kind == 0)
      attributes = "class=\"e c" + colour + "\"";
    else if (b.kind == 1)
      attributes = "class=\"r c" + colour + "\"";
    else if (b.kind == 2)
      attributes = "class=\"b\" fill=\"url(#h" + colour + ")\"";
    else
      attributes = "class=\"w\" stroke=\"" + std::string(colour_value) + "\"";
    if (b.kind == 3) {
      // Idle: a low outline in the middle of the row, no bar.
      rect(x(b.from), bar_top + bar_height / 2.0 - 2.5, x(b.to) - x(b.from), 5, attributes);
      continue;
    }
    const double h = bar_height * b.level / 8.0;
    rect(x(b.from), bar_top + bar_height - h, x(b.to) - x(b.from), h, attributes);
  }
  for (const arrow_t& a : p.arrows) {
    switch (a.mark) {
      case RELEASE_MARK: use(p.ticks ? "release_tick" : "release", a.x, bar_top + bar_height); break;
      case DEADLINE_MARK: use(p.ticks ? "deadline_tick" : "deadline", a.x, bar_top); break;
      case MISSED_DEADLINE_MARK:
        line(a.x, bar_top, a.x, p.top + p.height, "miss");
        use("missed", a.x, bar_top);
        break;
    }
  }
  s << "</g>\n";
}

// The page's width and time scale: labels on the left, as wide as the
// longest needs, and the time axis from 0 to end_tick. The time steps a
// pixel spans.
double size_page(svg_page& page, const std::vector<const schedule_row_t*>& rows, schedule_tick_t end_tick) {
  size_t widest = 10;
  for (const schedule_row_t* r : rows) widest = std::max(widest, label_of(r->name).size());
  page.left = std::max(110, static_cast<int>(widest * char_width) + 24);
  page.width = page.left + static_cast<int>(gantt_chart::plot_width) + right_margin;
  page.start = 0;
  page.end = end_tick;
  const schedule_tick_t span = std::max<schedule_tick_t>(end_tick - page.start, 1);
  page.scale = static_cast<double>(gantt_chart::plot_width) / static_cast<double>(span);
  return static_cast<double>(span) / gantt_chart::plot_width;
}

// The rows placed on the page, and what the title and the legend say of
// them.
struct row_layout_t {
  std::vector<placed_row> placed;
  int bottom = title_height;  // below the last row, before the legend moves them
  bool merged = false;        // some bars show a share of a merged stretch
  bool dense = false;         // some releases and deadlines left out
  unsigned shown = 0;         // bits of the kinds of bar and mark shown
};

// The rows, with a header above each group. A scheduler that spent no
// scheduling time has no row for it.
row_layout_t lay_out_rows(svg_page& page, const std::vector<const schedule_row_t*>& rows, const gantt_rows& store,
                          double ticks_per_px) {
  row_layout_t layout;
  std::vector<placed_row>& placed_rows = layout.placed;
  int& y = layout.bottom;
  std::string group;
  layout.merged = store.quantum() != 0;
  for (unsigned r = 0; r < rows.size(); ++r) {
    if (rows[r]->kind == SCHEDULING_ROW && store.segments(r).empty()) continue;
    const std::string row_group = rows[r]->host + "\n" + rows[r]->scheduler;
    if (placed_rows.empty() || row_group != group) {
      group = row_group;
      placed_rows.push_back({y, group_height, true, rows[r], {}, {}, false});
      y += group_height;
    }
    const int h = rows[r]->kind == TASK_ROW ? task_height : thin_height;
    placed_rows.push_back(
        {y, h, false, rows[r], bars_of(store.segments(r), page.start, page.end, ticks_per_px),
         arrows_of(store, r, page.start, page.end, [&page](schedule_tick_t t) { return page.x(t); }, layout.dense),
         false});
    placed_row& placed = placed_rows.back();
    placed.ticks = crowded(placed.arrows);
    for (const bar_t& b : placed.bars) {
      layout.merged = layout.merged || b.level < 8;
      layout.shown |= 1u << svg_page::shown_bit(placed, b);
    }
    for (const arrow_t& a : placed.arrows) layout.shown |= 1u << svg_page::shown_bit(placed, a);
    y += h;
  }
  return layout;
}

// Title: the model, and the span simulated.
void write_title(svg_page& page, const std::string& model, schedule_tick_t end_tick, double ticks_per_px,
                 const row_layout_t& layout) {
  const double second = sc_core::sc_get_time_resolution().to_seconds();
  page.text(12, 24, "title", model);
  std::string span_line = "simulated from 0 s to " + time_text(static_cast<double>(end_tick) * second);
  if (ticks_per_px > 1) span_line += "; 1 pixel = " + time_text(ticks_per_px * second);
  if (layout.merged) span_line += "; narrower stretches merged: bar height = share of execution";
  if (layout.dense) span_line += "; dense releases and deadlines left out";
  page.text(12, 44, "span", span_line);
}

// The rows, every other one of a group on a stripe.
void draw_rows(svg_page& page, const std::vector<placed_row>& placed_rows) {
  bool stripe = false;
  for (const placed_row& p : placed_rows) {
    stripe = !p.header && !stripe;
    if (stripe) page.rect(0, p.top, page.width, p.height, "class=\"stripe\"");
    page.draw(p);
  }
}

}  // namespace

void gantt_chart::start(const std::vector<const schedule_row_t*>& shown, const std::string& model_name) {
  rows = shown;
  model = model_name;
  store.reset(rows.size());
}

void gantt_chart::interval(unsigned row, schedule_tick_t from, schedule_tick_t to, char state) {
  store.add(row, from, to, kind_of(rows[row]->kind, state));
}

void gantt_chart::mark(unsigned row, schedule_tick_t at, schedule_mark_t m) { store.add_mark(row, at, m); }

bool gantt_chart::finish(schedule_tick_t end_tick, std::string& fault) {
  svg_page page;
  const double ticks_per_px = size_page(page, rows, end_tick);
  row_layout_t layout = lay_out_rows(page, rows, store, ticks_per_px);
  // The rows go below the legend, which takes a line more for each wrap.
  const int legend_below = (page.legend(layout.shown, false) - 1) * legend_line_height;
  for (placed_row& p : layout.placed) p.top += legend_below;
  const int rows_top = title_height + legend_below;
  const int axis_y = layout.bottom + legend_below + 6;
  page.height = axis_y + 34;

  unsigned colours = 0;
  for (const schedule_row_t* r : rows) colours = std::max(colours, static_cast<unsigned>(r->colour + 1));
  page.prologue(std::min(colours, palette_size));
  write_title(page, model, end_tick, ticks_per_px, layout);
  page.legend(layout.shown, true);
  page.time_axis(rows_top, axis_y);
  draw_rows(page, layout.placed);
  page.s << "</svg>\n";

  out << page.s.str();
  return close(fault);
}

}  // namespace zemlo
