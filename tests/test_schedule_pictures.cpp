// Pictures of a run: the Gantt chart (read back from its SVG through its
// time axis, as a reader would) and the timeline trace, for scheduling
// time, missed deadlines and bus transfers; the bounded recording of long
// runs; and the refused requests. The rate-monotonic example's schedule is
// checked, and its chart rendered, by check_schedule_pictures.py.
#include "harness.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <random>
#include <regex>
#include <set>

#include "outputs/gantt_chart.h"

using namespace sc_core;
using namespace zemlo;
using zt::ms;
using zt::us;

namespace {

std::string temp_path(const std::string& name) { return "/tmp/zemlo_pictures_" + std::to_string(getpid()) + "_" + name; }

typedef std::vector<std::pair<double, double>> stretches_t;  // in ms

// A Gantt chart as read back: pixels to milliseconds from the axis ticks,
// and per row its bars and arrows.
struct chart_t {
  std::string svg;
  double x0 = 0, px_per_ms = 0;

  explicit chart_t(const std::string& path) : svg(zt::read_file(path)) {
    static const std::map<std::string, double> unit_ms = {{"s", 1e3}, {"ms", 1}, {"\u00b5s", 1e-3}, {"ns", 1e-6}};
    static const std::regex tick("<text class=\"tick\" x=\"([-0-9.]+)\"[^>]*>([0-9.]+)(?: (\\S+))?</text>");
    double last_x = 0, last_ms = 0;
    for (std::sregex_iterator m(svg.begin(), svg.end(), tick), end; m != end; ++m) {
      const double x = std::stod((*m)[1]);
      if ((*m)[2] == "0" && !(*m)[3].matched) x0 = x;
      else {
        last_x = x;
        last_ms = std::stod((*m)[2]) * unit_ms.at((*m)[3]);
      }
    }
    EXPECT_GT(last_ms, 0) << "no time axis in " << path;
    if (last_ms > 0) px_per_ms = (last_x - x0) / last_ms;
  }

  double to_ms(double x) const { return std::round((x - x0) / px_per_ms * 1000) / 1000; }

  // The text of a row (kind "task", "scheduling" or "transfers"); "" when none.
  std::string row(const std::string& kind, const std::string& name) const {
    const std::string head = "<g class=\"" + kind + "\" data-name=\"" + name + "\">";
    const size_t at = svg.find(head);
    if (at == std::string::npos) return "";
    return svg.substr(at, svg.find("</g>", at) - at);
  }
  // Bars of a row whose first class is cls: "e" executing, "r" ready,
  // "b" blocked, "w" held idle, "s" scheduling.
  stretches_t bars(const std::string& row_text, const std::string& cls) const {
    static const std::regex rect("<rect class=\"(\\w+)[^\"]*\"[^>]*? x=\"([-0-9.]+)\" y=\"[-0-9.]+\" width=\"([0-9.]+)\"");
    stretches_t out;
    for (std::sregex_iterator m(row_text.begin(), row_text.end(), rect), end; m != end; ++m)
      if ((*m)[1] == cls) {
        const double x = std::stod((*m)[2]);
        out.push_back({to_ms(x), to_ms(x + std::stod((*m)[3]))});
      }
    return out;
  }
  std::vector<double> arrows(const std::string& row_text, const std::string& symbol) const {
    static const std::regex use("<use xlink:href=\"#(\\w+)\" x=\"([-0-9.]+)\"");
    std::vector<double> out;
    for (std::sregex_iterator m(row_text.begin(), row_text.end(), use), end; m != end; ++m)
      if ((*m)[1] == symbol) out.push_back(to_ms(std::stod((*m)[2])));
    return out;
  }
};

// Complete events of the timeline trace of one name, as (ts, dur) in us.
std::vector<std::pair<std::string, std::string>> timeline_events(const std::string& json, const std::string& name) {
  const std::regex event("\\{\"name\":\"" + name + "\",\"ph\":\"[Xi]\",\"pid\":\\d+,\"tid\":\\d+,\"ts\":([0-9.]+)(?:,\"dur\":([0-9.]+))?");
  std::vector<std::pair<std::string, std::string>> out;
  for (std::sregex_iterator m(json.begin(), json.end(), event), end; m != end; ++m) out.push_back({(*m)[1], (*m)[2]});
  return out;
}

}  // namespace

// A non-preemptive scheduler spending 0.5 ms per decision: a runs 3 ms, b
// 6 ms; the scheduling stretches have their own row.
TEST(ScheduleChart, SchedulingTimeHasItsRow) {
  const std::string svg = temp_path("scheduling.svg"), json = temp_path("scheduling.json");
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    task_info_t* a = zt::make_task("a", [] { consume(ms(3)); });
    task_info_t* b = zt::make_task("b", [] { consume(ms(6)); });
    a->set_priority(1);
    b->set_priority(2);
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({a, b}), "s", ms(10), false, NON_PREEMPTIVE));
    s->set_scheduling_time(ms(0.5));
    s->trace_gantt(svg, "two tasks");
    s->trace_timeline(json);
    set_global_simulation_time_limit(ms(10));
    sc_start();
  });
  const chart_t chart(svg);
  EXPECT_EQ(chart.bars(chart.row("scheduling", "s"), "s"), (stretches_t{{0, 0.5}, {3.5, 4}}));
  EXPECT_EQ(chart.bars(chart.row("task", "a"), "e"), (stretches_t{{0.5, 3.5}}));
  EXPECT_EQ(chart.bars(chart.row("task", "b"), "r"), (stretches_t{{0, 4}}));
  EXPECT_EQ(chart.bars(chart.row("task", "b"), "e"), (stretches_t{{4, 10}}));
  EXPECT_NE(chart.svg.find(">two tasks</text>"), std::string::npos);
  EXPECT_NE(chart.svg.find(">simulated from 0 s to 10 ms; 1 pixel = 10 \u00b5s</text>"), std::string::npos);
  const std::string trace = zt::read_file(json);
  EXPECT_EQ(timeline_events(trace, "scheduling"),
            (std::vector<std::pair<std::string, std::string>>{{"0", "500"}, {"3500", "500"}}));
  EXPECT_EQ(timeline_events(trace, "executing"),
            (std::vector<std::pair<std::string, std::string>>{{"500", "3000"}, {"4000", "6000"}}));
  std::remove(svg.c_str());
  std::remove(json.c_str());
}

// a (3 ms every 4 ms) leaves b (2 ms every 5 ms) too little: b's jobs end at
// 8 and 16 ms, past their deadlines at 5 and 10 ms, and its third job is
// unfinished when the run ends at 17 ms, past its deadline at 15 ms: the three
// are drawn red and traced as misses.
TEST(ScheduleChart, MissedDeadlinesAreRed) {
  const std::string svg = temp_path("misses.svg"), json = temp_path("misses.json");
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    task_info_t* a = zt::periodic_task("a", ms(3), ms(4));
    task_info_t* b = zt::periodic_task("b", ms(2), ms(5));
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({a, b}), "s"));
    s->set_rate_monotonic();
    s->trace_gantt(svg);
    s->trace_timeline(json);
    set_global_simulation_time_limit(ms(17));
    sc_start();
    EXPECT_TRUE(b->miss_deadline());
  });
  const chart_t chart(svg);
  EXPECT_EQ(chart.arrows(chart.row("task", "b"), "missed"), (std::vector<double>{5, 10, 15}));
  EXPECT_TRUE(chart.arrows(chart.row("task", "a"), "missed").empty());
  EXPECT_EQ(chart.arrows(chart.row("task", "b"), "release"), (std::vector<double>{0, 5, 10, 15}));
  EXPECT_EQ(chart.bars(chart.row("task", "b"), "e"), (stretches_t{{3, 4}, {7, 8}, {11, 12}, {15, 16}}));
  EXPECT_EQ(timeline_events(zt::read_file(json), "deadline missed"),
            (std::vector<std::pair<std::string, std::string>>{{"5000", ""}, {"10000", ""}, {"15000", ""}}));
  std::remove(svg.c_str());
  std::remove(json.c_str());
}

// Over 40 ms (25 px a millisecond) a's deadlines fall 0.1 ms (2.5 px)
// before its next releases: its arrow heads would touch, so its releases
// and deadlines are ticks. b's deadline is its next release, one arrow above
// the bar and one below: arrows. The legend shows both forms.
TEST(ScheduleChart, CrowdedReleasesAndDeadlinesAreTicks) {
  const std::string svg = temp_path("ticks.svg");
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    task_info_t* a = zt::periodic_task("a", ms(1), ms(4));
    a->set_Deadline(ms(3.9));
    task_info_t* b = zt::periodic_task("b", ms(1), ms(5));
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({a, b}), "s"));
    s->set_rate_monotonic();
    s->trace_gantt(svg);
    set_global_simulation_time_limit(ms(40));
    sc_start();
  });
  const chart_t chart(svg);
  std::vector<double> every_4, every_4_less, every_5;
  for (int k = 0; k <= 10; ++k) every_4.push_back(4 * k);
  for (int k = 0; k < 10; ++k) every_4_less.push_back(4 * k + 3.9);
  for (int k = 0; k <= 8; ++k) every_5.push_back(5 * k);
  const std::string a = chart.row("task", "a"), b = chart.row("task", "b");
  EXPECT_EQ(chart.arrows(a, "release_tick"), every_4);
  EXPECT_EQ(chart.arrows(a, "deadline_tick"), every_4_less);
  EXPECT_TRUE(chart.arrows(a, "release").empty());
  EXPECT_TRUE(chart.arrows(a, "deadline").empty());
  EXPECT_EQ(chart.arrows(b, "release"), every_5);
  EXPECT_EQ(chart.arrows(b, "deadline"), std::vector<double>(every_5.begin() + 1, every_5.end()));
  EXPECT_TRUE(chart.arrows(b, "release_tick").empty());
  // The legend (above the first row): each mark with both of its forms.
  const std::string legend = chart.svg.substr(0, chart.svg.find("<g class=\"task\""));
  for (const char* form : {"#release\"", "#release_tick\"", "#deadline\"", "#deadline_tick\""})
    EXPECT_NE(legend.find(form), std::string::npos) << form;
  std::remove(svg.c_str());
}

// A token of 250 bits crosses the TDMA bus in 75 us (two 10 us slots of 100
// bits in a 40 us cycle for the writer's PE), whether the writer waits for
// it or hands it to its PE's network interface; two schedulers share one
// chart, where the bus has a row per channel in the writer's colour.
TEST(ScheduleChart, BusTransfersHaveARowPerChannel) {
  for (const bool netif : {false, true}) {
    SCOPED_TRACE(netif ? "through the network interface" : "the writer waits");
    const std::string svg = temp_path("bus.svg"), json = temp_path("bus.json");
    ZEMLO_ISOLATED({
      zt::capture_reports(true);
      auto* link = new fifo_buffer<int>("link", 4, "writer", "reader");
      link->set_message_size(250);
      task_info_t* w = zt::make_task("writer", [link] {
        for (;;) {
          consume(ms(1));
          link->write(1);
          wait_period();
        }
      });
      w->set_Period(ms(2));
      task_info_t* r = zt::make_task("reader", [link] {
        for (;;) {
          link->read();
          consume(ms(0.1));
        }
      });
      auto* pe1 = new processing_element("pe1");
      auto* pe2 = new processing_element("pe2");
      if (netif) pe1->set_has_netif();
      auto* bus = new tdma_bus(4, us(10), 100, us(40), SC_ZERO_TIME, "bus");
      pe1->connect(bus);
      pe2->connect(bus);
      bus->allocate_channels(pe1, 2);
      bus->allocate_channels(pe2, 1);
      auto* s1 = new scheduler(zt::taskset_of({w}), "s1");
      auto* s2 = new scheduler(zt::taskset_of({r}), "s2");
      s1->map_to(pe1);
      s2->map_to(pe2);
      s1->trace_gantt(svg);
      s2->trace_gantt(svg);
      s1->trace_timeline(json);
      set_global_simulation_time_limit(ms(6.5));
      sc_start();
    });
    const chart_t chart(svg);
    const std::string transfers = chart.row("transfers", "link");
    EXPECT_EQ(chart.bars(transfers, "e"), (stretches_t{{1, 1.075}, {3, 3.075}, {5, 5.075}}));
    EXPECT_NE(transfers.find("class=\"e c0\""), std::string::npos) << "the writer's colour: " << transfers;
    EXPECT_NE(chart.svg.find(">bus (TDMA bus): transfers per channel</text>"), std::string::npos);
    EXPECT_NE(chart.svg.find(">transfer (colour of the writing task)</text>"), std::string::npos);
    EXPECT_EQ(chart.bars(chart.row("task", "reader"), "e"), (stretches_t{{1.075, 1.175}, {3.075, 3.175}, {5.075, 5.175}}));
    EXPECT_LT(chart.svg.find("data-name=\"writer\""), chart.svg.find("data-name=\"reader\""));
    // The trace asked for by s1 holds the channel its writer writes, not the reader.
    const std::string trace = zt::read_file(json);
    EXPECT_EQ(timeline_events(trace, "transfer"),
              (std::vector<std::pair<std::string, std::string>>{{"1000", "75"}, {"3000", "75"}, {"5000", "75"}}));
    EXPECT_EQ(trace.find("\"name\":\"reader\""), std::string::npos);
    std::remove(svg.c_str());
    std::remove(json.c_str());
  }
}

// 10^5 jobs: stretches under a pixel are merged, so the chart stays small,
// with at most a bar per pixel between the exact ones.
TEST(ScheduleChart, LongRunStaysLight) {
  const std::string svg = temp_path("long.svg");
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    // Jobs of three periodic tasks per 12 us: 6.
    task_info_t* a = zt::periodic_task("a", us(1), us(4));
    task_info_t* b = zt::periodic_task("b", us(2), us(6));
    task_info_t* c = zt::periodic_task("c", us(3), us(12));
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({a, b, c}), "s"));
    s->set_rate_monotonic();
    s->trace_gantt(svg);
    set_global_simulation_time_limit(us(12) * (100000 / 6));
    sc_start();
  });
  struct stat st;
  ASSERT_EQ(stat(svg.c_str(), &st), 0);
  EXPECT_LT(st.st_size, 1 << 20);
  const chart_t chart(svg);
  EXPECT_NE(chart.svg.find("narrower stretches merged: bar height = share of execution"), std::string::npos);
  for (const char* task : {"a", "b", "c"}) {
    const std::string row = chart.row("task", task);
    EXPECT_FALSE(chart.bars(row, "e").empty()) << task;
    EXPECT_LE(chart.bars(row, "e").size() + chart.bars(row, "r").size() + chart.bars(row, "w").size(),
              2 * gantt_chart::plot_width) << task;
  }
  std::remove(svg.c_str());
}

// The recording of a row: exact while it is small; past its budget, cells
// of a power-of-two width, in order, each kind's time kept to the step, and
// a mark of a kind in every cell that had one.
TEST(GanttRows, MergingBoundsMemoryAndKeepsTimes) {
  gantt_rows rows;
  rows.reset(2);
  rows.add(0, 0, 10, 0);
  rows.add(0, 10, 15, 0);  // continues the stretch
  rows.add(0, 20, 25, 1);
  rows.add_mark(0, 20, RELEASE_MARK);
  rows.add_mark(1, 1000000000000000, DEADLINE_MARK);  // far ahead: the run is not that long
  EXPECT_EQ(rows.quantum(), 0u);
  ASSERT_EQ(rows.segments(0).size(), 2u);
  EXPECT_EQ(rows.segments(0)[0].to, 15u);
  EXPECT_EQ(rows.segments(0)[1].kind, 1);

  std::mt19937_64 random(7);
  schedule_tick_t total[2][gantt_rows::kinds] = {};
  total[0][0] = 15;
  total[0][1] = 5;
  schedule_tick_t now = 25;
  std::vector<std::pair<schedule_tick_t, int>> marked[2] = {{{20, RELEASE_MARK}}, {{1000000000000000, DEADLINE_MARK}}};
  for (int i = 0; i < 1000000; ++i) {
    const unsigned row = i % 2, kind = random() % gantt_rows::kinds;
    const schedule_tick_t from = now + random() % 3, to = from + 1 + random() % 500;
    rows.add(row, from, to, kind);
    total[row][kind] += to - from;
    if (random() % 4 == 0) {
      const int mark = static_cast<int>(random() % 3);
      rows.add_mark(row, from, static_cast<schedule_mark_t>(mark));
      marked[row].push_back({from, mark});
    }
    now = to;
  }
  const schedule_tick_t q = rows.quantum();
  EXPECT_GT(q, 0u);
  EXPECT_EQ(q & (q - 1), 0u) << "a power of two";
  EXPECT_LE(q, 2 * (now / gantt_rows::cells + 1)) << "a fraction of the run";
  EXPECT_LE(rows.stored(), gantt_rows::budget_per_row * 4);
  EXPECT_LT(rows.stored(), marked[0].size() + marked[1].size());
  for (unsigned row = 0; row < 2; ++row) {
    schedule_tick_t kept[gantt_rows::kinds] = {};
    schedule_tick_t last_end = 0;
    for (const gantt_rows::segment_t& s : rows.segments(row)) {
      EXPECT_LT(s.from, s.to);
      EXPECT_LE(last_end, s.from);
      last_end = s.to;
      if (s.kind < 0) EXPECT_TRUE(s.from % q == 0 && s.to - s.from == q);
      for (unsigned k = 0; k < gantt_rows::kinds; ++k) kept[k] += s.amount[k];
    }
    for (unsigned k = 0; k < gantt_rows::kinds; ++k) EXPECT_EQ(kept[k], total[row][k]) << "row " << row << " kind " << k;
    // Every cell that had a mark of a kind still has one.
    std::set<std::pair<int, schedule_tick_t>> kept_cells;
    for (const gantt_rows::mark_entry& m : rows.marks(row)) kept_cells.insert({m.mark, m.at / q});
    std::set<std::pair<int, schedule_tick_t>> marked_cells;
    for (const auto& m : marked[row]) marked_cells.insert({m.second, m.first / q});
    EXPECT_EQ(kept_cells, marked_cells);
  }
}

// Requests that cannot be served are refused by name, during elaboration.
TEST(ScheduleChart, RefusedRequests) {
  struct refusal {
    const char* what;
    std::function<void(scheduler*)> request;
    std::string error;
  };
  const std::string both = temp_path("both");
  const std::vector<refusal> cases = {
      {"folder that does not exist", [](scheduler* s) { s->trace_gantt("/nonexistent_folder/chart.svg"); },
       "Scheduler s: cannot write the Gantt chart '/nonexistent_folder/chart.svg': No such file or directory."},
      {"a folder", [](scheduler* s) { s->trace_timeline("/tmp"); },
       "Scheduler s: cannot write the timeline trace '/tmp': Is a directory."},
      {"one file for both", [both](scheduler* s) {
         s->trace_gantt(both);
         s->trace_timeline(both);
       }, "Scheduler s: the file '" + both + "' cannot hold a timeline trace: it already holds the "
          "Gantt chart of the run."},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.what);
    ZEMLO_ISOLATED({
      zt::capture_reports(false);
      scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({zt::periodic_task("t", ms(1), ms(2))}), "s"));
      c.request(s);
      EXPECT_EQ(zt::texts(SC_ERROR), std::vector<std::string>{c.error});
    });
  }
  std::remove(both.c_str());
  const std::string late = temp_path("late.svg");
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({zt::periodic_task("t", ms(1), ms(2))}), "s"));
    set_global_simulation_time_limit(ms(1));
    sc_start();
    s->trace_gantt(late);
    EXPECT_EQ(zt::texts(SC_ERROR), std::vector<std::string>{
                                       "Scheduler s: trace_gantt() has to be called at elaboration time (before the "
                                       "sc_start)."});
  });
  struct stat st;
  EXPECT_NE(stat(late.c_str(), &st), 0);
}

// A run stopped at 0 s still has its chart, with an axis of one time step.
TEST(ScheduleChart, RunOfNoTime) {
  const std::string svg = temp_path("no_time.svg");
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({zt::periodic_task("t", ms(1), ms(2))}), "s"));
    s->trace_gantt(svg);
    sc_start(SC_ZERO_TIME);
    sc_stop();
  });
  const std::string chart = zt::read_file(svg);
  EXPECT_NE(chart.find(">simulated from 0 s to 0 s</text>"), std::string::npos) << chart;
  EXPECT_NE(chart.find("</svg>"), std::string::npos);
  EXPECT_LT(chart.size(), 20000u);
  std::remove(svg.c_str());
}

// A run that runs out of events is only paused by the kernel: its pictures
// are written when the program exits.
TEST(ScheduleChart, RunThatRunsOutOfEventsIsDrawnAtExit) {
  const std::string svg = temp_path("paused.svg");
  ZEMLO_ISOLATED({
    const pid_t child = fork();
    if (child == 0) {
      sc_report_handler::set_actions(SC_WARNING, SC_DO_NOTHING);
      scheduler* s = new scheduler(zt::taskset_of({zt::make_task("t", [] { consume(zt::ns(0.5)); })}), "s");
      s->trace_gantt(svg);
      sc_start();
      std::exit(sc_end_of_simulation_invoked() ? 2 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  });
  const std::string chart = zt::read_file(svg);
  EXPECT_NE(chart.find(">simulated from 0 s to 500 ps"), std::string::npos) << chart;
  EXPECT_NE(chart.find("<rect class=\"e c0\""), std::string::npos) << chart;
  std::remove(svg.c_str());
}
