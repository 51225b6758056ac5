// The timeline trace of a run in the trace-event JSON format that Perfetto
// and chrome://tracing open: a process per processing element (and per bus
// or network), a thread per task (and per scheduler, and per channel
// carried), a complete event per stretch in a task state, instant events
// for releases and missed deadlines. Events are written as the run makes
// them, so memory does not grow with the run.
#ifndef ZEMLO_TIMELINE_TRACE_H
#define ZEMLO_TIMELINE_TRACE_H

#include <string>
#include <vector>

#include "schedule_recorder.h"

namespace zemlo {

class timeline_trace : public schedule_output {
 public:
  explicit timeline_trace(const std::string& file) : schedule_output(file) {}
  const char* what() const override { return "timeline trace"; }
  void start(const std::vector<const schedule_row_t*>& rows, const std::string& model_name) override;
  void interval(unsigned row, schedule_tick_t from, schedule_tick_t to, char state) override;
  void mark(unsigned row, schedule_tick_t at, schedule_mark_t mark) override;
  bool finish(schedule_tick_t end, std::string& fault) override;

 private:
  std::vector<unsigned> process_of;  // per row
  unsigned femtoseconds_per_tick = 1000;

  // Microseconds, exact, as the format's timestamps are.
  std::string microseconds(schedule_tick_t t) const;
  void event_head(const char* name, const char* phase, unsigned row, schedule_tick_t at);
};

}  // namespace zemlo

#endif
