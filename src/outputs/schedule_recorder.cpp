#include "schedule_recorder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "comm_res/buses/tdma_bus.h"
#include "gantt_chart.h"
#include "global_elements.h"
#include "logic_link_info_t.h"
#include "processing_element.h"
#include "report.h"
#include "scheduler.h"
#include "task_info.h"
#include "timeline_trace.h"

namespace zemlo {

using namespace sc_core;

namespace {
schedule_tick_t now_tick() { return simulated_time().value(); }

// States drawn as stretches. A task's 'I' (waiting for the release without
// the processor) and 'F' (finished) leave its row empty; a scheduler's row
// shows its scheduling time only.
bool drawn_state(schedule_row_kind_t row, char state) {
  if (row == SCHEDULING_ROW) return state == 'S';
  return state != 0 && std::strchr("REWCX", state) != nullptr;
}

template <class T>
bool contains(const std::vector<T>& v, const T& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}
template <class T>
void add_once(std::vector<T>& v, const T& x) {
  if (!contains(v, x)) v.push_back(x);
}

// The tasks of a scheduler in the order a reader expects: by priority, or
// in the order of the static schedule; the others by name.
std::vector<task_info_t*> tasks_in_reading_order(scheduler* s) {
  std::vector<task_info_t*> order;
  if (s->get_policy() == STATIC_PRIORITIES)
    order = s->get_tasks_by_priority();
  else if (s->get_policy() == STATIC_SCHEDULING)
    for (task_info_t* t : s->get_static_schedule()) add_once(order, t);
  if (s->get_allocated_taskset() != nullptr)
    for (auto& entry : *s->get_allocated_taskset()) add_once(order, entry.second);
  return order;
}

std::string program_name() {
  if (sc_argc() < 1 || sc_argv()[0] == nullptr) return "model";
  const std::string path = sc_argv()[0];
  return path.substr(path.find_last_of('/') + 1);
}
}  // namespace

bool schedule_output::open(std::string& fault, size_t buffer_size) {
  if (buffer_size != 0) {
    buffer.resize(buffer_size);
    out.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  }
  errno = 0;
  out.open(file_name, std::ios::out | std::ios::trunc);
  if (out.is_open()) return true;
  fault = errno != 0 ? std::strerror(errno) : "it cannot be opened";
  return false;
}

bool schedule_output::close(std::string& fault) {
  errno = 0;
  out.close();
  if (!out.fail()) return true;
  fault = errno != 0 ? std::strerror(errno) : "the write failed";
  return false;
}

schedule_recorder::schedule_recorder() : sc_module(sc_module_name("schedule_recorder")) {}

schedule_recorder& schedule_recorder::instance() {
  // Like every element of a model, it lives as long as the process.
  static schedule_recorder* recorder = [] {
    schedule_recorder* r = new schedule_recorder();
    std::atexit(finish_at_exit);
    return r;
  }();
  return *recorder;
}

// The kernel ends a simulation (and calls end_of_simulation) only when it
// is stopped; a run that ran out of events is only paused.
void schedule_recorder::finish_at_exit() {
  if (simulation_started()) instance().finish(true);
}

bool schedule_recorder::show_in_gantt_chart(scheduler* s, const std::string& file, const std::string& model_name) {
  if (model.empty()) model = model_name;
  return add_request(s, file, "Gantt chart", 0, [&file] { return new gantt_chart(file); });
}

bool schedule_recorder::show_in_timeline_trace(scheduler* s, const std::string& file) {
  // Its events are small and many.
  return add_request(s, file, "timeline trace", 1 << 20, [&file] { return new timeline_trace(file); });
}

bool schedule_recorder::add_request(scheduler* s, const std::string& file, const char* what, size_t buffer_size,
                                    const std::function<schedule_output*()>& make) {
  for (output_entry& e : outputs) {
    if (e.output->file() != file) continue;
    if (std::strcmp(e.output->what(), what) != 0) {
      ZEMLO_ERROR(report_id::output, "Scheduler " + std::string(s->name()) + ": the file '" + file + "' cannot hold a " + what +
                  ": it already holds the " + e.output->what() + " of the run.");
      return false;
    }
    add_once(e.schedulers, s);
    return true;
  }
  std::unique_ptr<schedule_output> output(make());
  std::string fault;
  if (!output->open(fault, buffer_size)) {
    ZEMLO_ERROR(report_id::output, "Scheduler " + std::string(s->name()) + ": cannot write the " + what + " '" + file + "': " + fault +
                ".");
    return false;
  }
  outputs.push_back(output_entry());
  outputs.back().output = std::move(output);
  outputs.back().schedulers.push_back(s);
  return true;
}

void schedule_recorder::start_of_simulation() {
  build_rows();
  if (model.empty()) model = program_name();
  for (output_entry& e : outputs) {
    std::vector<const schedule_row_t*> shown;
    for (unsigned r : e.rows) shown.push_back(&rows[r].row);
    e.output->start(shown, model);
  }
  watch_rows();
}

// Subscribes to the stream of each row's element, from its present state
// (and, for a periodic task, its first job) on.
void schedule_recorder::watch_rows() {
  for (unsigned r = 0; r < rows.size(); ++r) {
    if (task_info_t* t = rows[r].task) {
      t->stream.subscribe(this, r);
      state_changed(r, static_cast<char>(t->state_signal.read()));
      if (t->is_periodic() && t->get_period() != SC_ZERO_TIME) released(r, 0);
    } else if (scheduler* s = rows[r].sched) {
      s->stream.subscribe(this, r);
      state_changed(r, static_cast<char>(s->state_signal.read()));
    } else if (rows[r].link != nullptr) {
      rows[r].link->stream.subscribe(this, r);
    }
  }
}

// Rows of every scheduler asked for, grouped by processing element (in the
// order of the requests), then a group per bus or network with a row per
// channel to or from a task shown.
void schedule_recorder::build_rows() {
  std::vector<scheduler*> schedulers;
  for (output_entry& e : outputs)
    for (scheduler* s : e.schedulers) add_once(schedulers, s);
  const std::vector<task_info_t*> shown_tasks = add_processor_rows(schedulers);
  add_transfer_rows(shown_tasks);
  index_rows_by_output();
}

// Which outputs show the rows of any of these schedulers.
std::vector<unsigned> schedule_recorder::outputs_showing(const std::vector<scheduler*>& any_of) const {
  std::vector<unsigned> shown_by;
  for (unsigned o = 0; o < outputs.size(); ++o)
    for (scheduler* s : any_of)
      if (s != nullptr && contains(outputs[o].schedulers, s)) {
        shown_by.push_back(o);
        break;
      }
  return shown_by;
}

void schedule_recorder::add_row(schedule_row_t row, std::vector<unsigned> shown_by) {
  rows.push_back(live_row());
  rows.back().row = std::move(row);
  rows.back().outputs = std::move(shown_by);
}

// Per processing element, each of its schedulers' row and its tasks' rows;
// the tasks shown, in the order of their rows (a task's colour is its place
// there).
std::vector<task_info_t*> schedule_recorder::add_processor_rows(const std::vector<scheduler*>& schedulers) {
  std::vector<processing_element*> pes;
  for (scheduler* s : schedulers) add_once(pes, s->get_PE());
  std::vector<task_info_t*> shown_tasks;
  for (processing_element* pe : pes) {
    const std::string host = pe != nullptr ? pe->name() : "";
    for (scheduler* s : schedulers) {
      if (s->get_PE() != pe) continue;
      const std::vector<unsigned> shown_by = outputs_showing({s});
      add_row({SCHEDULING_ROW, s->name(), host, "processing element", s->name(), -1}, shown_by);
      rows.back().sched = s;
      for (task_info_t* t : tasks_in_reading_order(s)) {
        const int colour = static_cast<int>(shown_tasks.size());
        add_row({TASK_ROW, t->name(), host, "processing element", s->name(), colour}, shown_by);
        rows.back().task = t;
        shown_tasks.push_back(t);
      }
    }
  }
  return shown_tasks;
}

// Per bus or network, a row per channel it carries to or from a task shown,
// in the colour of the writing task when that is shown.
void schedule_recorder::add_transfer_rows(const std::vector<task_info_t*>& shown_tasks) {
  std::vector<phy_comm_res_t*> carriers;
  std::vector<logic_link_info_t*> channels;
  for (logic_link_info_t* link : sys_conn) {
    if (link->carried_by == nullptr) continue;
    if (!contains(shown_tasks, link->src) && !contains(shown_tasks, link->dest)) continue;
    add_once(carriers, link->carried_by);
    channels.push_back(link);
  }
  auto scheduler_of = [](task_info_t* t) { return t != nullptr ? t->get_scheduler() : nullptr; };
  for (phy_comm_res_t* res : carriers) {
    const char* kind = dynamic_cast<tdma_bus*>(res) != nullptr ? "TDMA bus" : "network";
    for (logic_link_info_t* link : channels) {
      if (link->carried_by != res) continue;
      const auto writer = std::find(shown_tasks.begin(), shown_tasks.end(), link->src);
      const int colour = writer != shown_tasks.end() ? static_cast<int>(writer - shown_tasks.begin()) : -1;
      add_row({TRANSFER_ROW, link->get_link_name(), res->name(), kind, "", colour},
              outputs_showing({scheduler_of(link->src), scheduler_of(link->dest)}));
      rows.back().link = link;
    }
  }
}

// Each output's rows, and where each recorder row stands in it.
void schedule_recorder::index_rows_by_output() {
  for (unsigned r = 0; r < rows.size(); ++r)
    for (unsigned o : rows[r].outputs) outputs[o].rows.push_back(r);
  for (output_entry& e : outputs) {
    e.local.assign(rows.size(), -1);
    for (unsigned i = 0; i < e.rows.size(); ++i) e.local[e.rows[i]] = static_cast<int>(i);
  }
}

void schedule_recorder::emit_interval(unsigned row, schedule_tick_t from, schedule_tick_t to, char state) {
  if (to <= from) return;
  for (unsigned o : rows[row].outputs) outputs[o].output->interval(outputs[o].local[row], from, to, state);
}

void schedule_recorder::emit_mark(unsigned row, schedule_tick_t at, schedule_mark_t mark) {
  for (unsigned o : rows[row].outputs) outputs[o].output->mark(outputs[o].local[row], at, mark);
}

// Ends the stretch a row is drawing: a task's state, or a transfer, which
// ends when its delay is over or at the latest now.
void schedule_recorder::close_interval(unsigned row, schedule_tick_t now) {
  live_row& r = rows[row];
  if (r.row.kind == TRANSFER_ROW) {
    if (r.state == 'T') emit_interval(row, r.since, std::min(r.until, now), 'T');
  } else if (drawn_state(r.row.kind, r.state)) {
    emit_interval(row, r.since, now, r.state);
  }
  r.state = 0;
}

void schedule_recorder::state_changed(unsigned row, char state) {
  const schedule_tick_t now = now_tick();
  close_interval(row, now);
  rows[row].state = state;
  rows[row].since = now;
}

// Job k of a task is released at k periods and due a relative deadline
// later (the period when none is set), whenever it runs.
void schedule_recorder::released(unsigned row, schedule_tick_t at) {
  task_info_t* t = rows[row].task;
  const sc_time& relative = t->get_deadline() != SC_ZERO_TIME ? t->get_deadline() : t->get_period();
  emit_mark(row, at, RELEASE_MARK);
  if (relative.value() <= sc_max_time().value() - at) emit_mark(row, at + relative.value(), DEADLINE_MARK);
}

void schedule_recorder::released(unsigned row) { released(row, now_tick()); }

void schedule_recorder::deadline_missed(unsigned row, const sc_time& deadline) {
  emit_mark(row, deadline.value(), MISSED_DEADLINE_MARK);
}

// A channel's transfers follow one another (its writer, or its PE's network
// interface, waits for each), so the row holds one at a time.
void schedule_recorder::transfer_started(unsigned row, const sc_time& delay) {
  const schedule_tick_t now = now_tick();
  close_interval(row, now);
  live_row& r = rows[row];
  r.state = 'T';
  r.since = now;
  r.until = (simulated_time() + delay).value();
}

void schedule_recorder::end_of_simulation() { finish(false); }

void schedule_recorder::finish(bool at_exit) {
  if (finished) return;
  finished = true;
  // A job the run leaves unfinished past its deadline is late: its task says
  // so (once) before the rows close, whichever module ends first.
  for (live_row& r : rows)
    if (r.task != nullptr) r.task->settle_unfinished_job();
  const schedule_tick_t end = now_tick();
  for (unsigned r = 0; r < rows.size(); ++r) close_interval(r, end);
  std::string faults;
  for (output_entry& e : outputs) {
    std::string fault;
    if (e.output->finish(end, fault))
      continue;
    faults += std::string(faults.empty() ? "" : " ") + "Cannot write the " + e.output->what() + " '" +
              e.output->file() + "': " + fault + ".";
  }
  if (faults.empty()) return;
  if (at_exit)
    ZEMLO_WARNING(report_id::output, faults);
  else
    ZEMLO_ERROR(report_id::output, faults);
}

}  // namespace zemlo
