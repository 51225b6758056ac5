// Records what the schedulers did, for pictures of the run: per task the
// stretches in each state, its releases, absolute deadlines and missed
// deadlines; per scheduler its scheduling time ('S'); per channel carried
// by a bus or network its transfers. One recorder serves every output (the
// Gantt chart in SVG, the timeline trace in trace-event JSON); each output
// shows the rows of the schedulers that asked for it, and is written when
// the simulation ends, or, for a run that ran out of events and was never
// stopped, when the program exits.
//
// The recorder subscribes to the run's stream (run_stream.h) of the tasks,
// schedulers and channels it shows: a run without pictures pays one test per
// change on the paths every job takes, and a run with them no process.
#ifndef ZEMLO_SCHEDULE_RECORDER_H
#define ZEMLO_SCHEDULE_RECORDER_H

#include <systemc>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "run_stream.h"
#include "zemlo_types.h"

namespace zemlo {

// Times of the recording, in the kernel's time resolution.
typedef sc_core::sc_time::value_type schedule_tick_t;

enum schedule_row_kind_t { SCHEDULING_ROW, TASK_ROW, TRANSFER_ROW };
enum schedule_mark_t { RELEASE_MARK, DEADLINE_MARK, MISSED_DEADLINE_MARK };

// One row of the pictures. Rows come grouped: the scheduling row and the
// task rows of each scheduler, schedulers grouped by processing element,
// then one group per bus or network with a row per channel it carries.
struct schedule_row_t {
  schedule_row_kind_t kind;
  std::string name;       // the task's, the scheduler's or the channel's
  std::string host;       // processing element, or bus or network
  std::string host_kind;  // "processing element", "TDMA bus" or "network"
  std::string scheduler;  // scheduler of the row (none for a channel)
  int colour;             // the task's colour (a channel's is its writer's), -1 for none
};

// An output of the recorder: sees the intervals and marks of its rows, in
// the order the simulation makes them (intervals of one row in time order,
// marks in any order), and is written at the end.
class schedule_output {
 public:
  explicit schedule_output(const std::string& file) : file_name(file) {}
  virtual ~schedule_output() = default;
  const std::string& file() const { return file_name; }
  // What the output is, for messages ("Gantt chart", "timeline trace").
  virtual const char* what() const = 0;

  // Opens the file for writing, with a stream buffer of that size (0: the
  // library's); false with the reason when it cannot.
  bool open(std::string& fault, size_t buffer_size = 0);
  // The rows it shows, at the start of simulation (row numbers below index
  // them), and the model's name.
  virtual void start(const std::vector<const schedule_row_t*>& rows, const std::string& model_name) = 0;
  // A stretch of a row in one state: a task state letter, 'S' for a
  // scheduler's scheduling time, 'T' for a transfer.
  virtual void interval(unsigned row, schedule_tick_t from, schedule_tick_t to, char state) = 0;
  virtual void mark(unsigned row, schedule_tick_t at, schedule_mark_t mark) = 0;
  // The end of the run; writes the output. False, with the reason, when
  // the file could not be written.
  virtual bool finish(schedule_tick_t end, std::string& fault) = 0;

 private:
  std::string file_name;
  std::vector<char> buffer;  // declared before the stream, which writes into it until it closes

 protected:
  std::ofstream out;
  // Closes the file; false with the reason when something was not written.
  bool close(std::string& fault);
};

class schedule_recorder : public sc_core::sc_module, private run_subscriber {
 public:
  // The recorder of the process, created at the first request.
  static schedule_recorder& instance();

  // The scheduler's rows are shown by the output of that file (a Gantt
  // chart, or a timeline trace), which the first request opens. False,
  // after an error naming the scheduler, when the file cannot be written or
  // is already another kind of output. model_name, when not empty, names
  // the model in the output.
  bool show_in_gantt_chart(scheduler* s, const std::string& file, const std::string& model_name);
  bool show_in_timeline_trace(scheduler* s, const std::string& file);


 private:
  // An output with the schedulers it shows.
  struct output_entry {
    std::unique_ptr<schedule_output> output;
    std::vector<scheduler*> schedulers;
    std::vector<unsigned> rows;  // recorder rows it shows, in order
    std::vector<int> local;      // recorder row -> its row in the output, -1 when not shown
  };
  // What a row shows now: the stretch being drawn and the outputs.
  struct live_row {
    schedule_row_t row;
    task_info_t* task = nullptr;    // of a task row
    scheduler* sched = nullptr;     // of a scheduling row
    logic_link_info_t* link = nullptr;  // of a transfer row
    char state = 0;                 // open state, 0 for none
    schedule_tick_t since = 0;      // since when
    schedule_tick_t until = 0;      // end of a transfer in progress
    std::vector<unsigned> outputs;  // indexes of the outputs showing it
  };

  std::vector<output_entry> outputs;
  std::vector<live_row> rows;
  std::string model;
  bool finished = false;

  schedule_recorder();
  bool add_request(scheduler* s, const std::string& file, const char* what, size_t buffer_size,
                   const std::function<schedule_output*()>& make);
  void build_rows();
  std::vector<unsigned> outputs_showing(const std::vector<scheduler*>& any_of) const;
  void add_row(schedule_row_t row, std::vector<unsigned> shown_by);
  std::vector<task_info_t*> add_processor_rows(const std::vector<scheduler*>& schedulers);
  void add_transfer_rows(const std::vector<task_info_t*>& shown_tasks);
  void index_rows_by_output();
  // Writes the outputs once; the faults are errors, or, at the exit of the
  // program (where an error could not be thrown), warnings.
  void finish(bool at_exit);
  static void finish_at_exit();
  void watch_rows();
  // The stream of the rows' elements (the tag is the row).
  void state_committed(unsigned row, char state) override { state_changed(row, state); }
  void released(unsigned row) override;
  void job_ended(unsigned) override {}
  void deadline_missed(unsigned row, const sc_core::sc_time& deadline) override;
  void transfer_started(unsigned row, const sc_core::sc_time& delay) override;
  // The state of a task or scheduler row committed now ('S' is the
  // scheduler's scheduling time).
  void state_changed(unsigned row, char state);
  void close_interval(unsigned row, schedule_tick_t now);
  // A job released then; its absolute deadline follows from the task's.
  void released(unsigned row, schedule_tick_t at);
  void emit_interval(unsigned row, schedule_tick_t from, schedule_tick_t to, char state);
  void emit_mark(unsigned row, schedule_tick_t at, schedule_mark_t mark);

  void start_of_simulation() override;
  void end_of_simulation() override;
};

}  // namespace zemlo

#endif
