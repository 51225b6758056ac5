// The Gantt chart of a run, in SVG: a row per task, grouped by scheduler
// and processing element, with its scheduler's scheduling time above, and a
// row per channel a bus or network carries; releases, absolute deadlines
// and missed deadlines as arrows; a time axis, a legend, the model's name
// and the simulated span.
#ifndef ZEMLO_GANTT_CHART_H
#define ZEMLO_GANTT_CHART_H

#include <string>
#include <vector>

#include "schedule_recorder.h"

namespace zemlo {

// The stretches and marks of the chart's rows. They are kept exact until
// they outgrow a budget; then the stretches shorter than a quantum (a power
// of two of time steps, a fraction of a pixel of the chart of the run so
// far) merge into cells of that width, which hold the time of each kind of
// stretch, and the marks keep one of each kind per cell. Memory stays
// bounded however long the run, and a chart of a short run stays exact.
class gantt_rows {
 public:
  // Kinds of stretch: a task executes ('E'), is ready ('R'), is blocked
  // ('C', 'X') or holds the processor idle ('W'); a scheduling or a
  // transfer row has the first kind only.
  static constexpr unsigned kinds = 4;
  // Cells over the run after a merge: twice the chart's width in pixels.
  static constexpr schedule_tick_t cells = 2048;
  // Stretches and marks kept per row before a merge.
  static constexpr size_t budget_per_row = 16384;

  struct segment_t {
    schedule_tick_t from, to;
    schedule_tick_t amount[kinds];  // time of each kind in [from, to)
    int kind;                       // the one kind of a stretch; -1 for a merged cell
  };
  struct mark_entry {
    schedule_tick_t at;
    schedule_mark_t mark;
  };

  void reset(size_t rows);
  // Stretches of a row come in time order; an overlap with the previous one
  // is dropped.
  void add(unsigned row, schedule_tick_t from, schedule_tick_t to, unsigned kind);
  void add_mark(unsigned row, schedule_tick_t at, schedule_mark_t mark);

  const std::vector<segment_t>& segments(unsigned row) const { return rows[row].segments; }
  const std::vector<mark_entry>& marks(unsigned row) const { return rows[row].marks; }
  // Marks of a kind added to a row, before any merge.
  size_t marks_added(unsigned row, schedule_mark_t mark) const { return rows[row].added[mark]; }
  schedule_tick_t quantum() const { return cell; }
  size_t stored() const { return n_stored; }

 private:
  struct row_t {
    std::vector<segment_t> segments;
    std::vector<mark_entry> marks;
    size_t added[3] = {0, 0, 0};
  };
  std::vector<row_t> rows;
  schedule_tick_t cell = 0;  // width of the merged cells; 0 before the first merge
  schedule_tick_t latest = 0;  // end of the latest stretch
  size_t n_stored = 0;

  void count_one();
  size_t budget() const;
  void merge();
  std::vector<segment_t> merged(const std::vector<segment_t>& segments) const;
  std::vector<mark_entry> thinned(std::vector<mark_entry> marks) const;
};

class gantt_chart : public schedule_output {
 public:
  // Width of the time axis, in pixels.
  static constexpr unsigned plot_width = 1000;

  explicit gantt_chart(const std::string& file) : schedule_output(file) {}
  const char* what() const override { return "Gantt chart"; }
  void start(const std::vector<const schedule_row_t*>& rows, const std::string& model_name) override;
  void interval(unsigned row, schedule_tick_t from, schedule_tick_t to, char state) override;
  void mark(unsigned row, schedule_tick_t at, schedule_mark_t mark) override;
  bool finish(schedule_tick_t end, std::string& fault) override;

 private:
  std::vector<const schedule_row_t*> rows;
  std::string model;
  gantt_rows store;
};

}  // namespace zemlo

#endif
