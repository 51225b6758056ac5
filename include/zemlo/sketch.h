// The system sketch: an optional LaTeX/TikZ document that draws the whole
// model. Model elements hand themselves to the one global writer before the
// end of elaboration; the writer draws them at the end of elaboration.
#ifndef ZEMLO_SKETCH_H
#define ZEMLO_SKETCH_H

#include <systemc>

#include <fstream>
#include <string>

#include "global_elements.h"
#include "link_t.h"
#include "zemlo_types.h"

namespace zemlo {

class sketch_report_t : public sc_core::sc_module {
 public:
  sketch_report_t();

  // Name of the document without its ".tex"; only effective before enable().
  void set_file_name(std::string name);
  const std::string& get_file_name() const { return sketch_file_name; }
  // Creates the document and writes its header at once.
  void enable();
  bool& is_enabled() { return sketch_enabled; }
  // Raw text into the document, with no line end.
  void add_content(std::string text);

  // The sketch draws the elements the model records (record_element in
  // global_elements.h); these old names append to the same lists, tasks and
  // schedulers whether or not the sketch is enabled, as they always did.
  [[deprecated("use zemlo::record_element")]] void draw(task_info_t* task) {
    if (task != nullptr) tasks.push_back(task);
  }
  [[deprecated("use zemlo::record_element")]] void draw(scheduler* sched) {
    if (sched != nullptr) scheds.push_back(sched);
  }
  [[deprecated("use zemlo::record_element")]] void draw(processing_element* pe) { record_element(pe); }
  [[deprecated("use zemlo::record_element")]] void draw(phy_comm_res_t* res) { record_element(res); }
  [[deprecated("use zemlo::record_element")]] void draw(tdma_bus* bus) { record_element(bus); }
  [[deprecated("use zemlo::record_channel_kind")]] void draw(logic_link_t llink, std::string type) {
    record_channel_kind(llink, type);
  }

 private:
  std::ofstream* sketch_file;
  std::string sketch_file_name;
  bool sketch_enabled;

  void init();
  void write_header();
  void insert_TO_tikz_macro();
  void end_of_elaboration() override;
  void actual_draw();
  void write_tail();
  void dot_by_slash(std::string& str_par);
  unsigned int calculate_out_angle();
  unsigned int calculate_in_angle();
  // One line of the document, ended and flushed.
  void write_line(const std::string& line);
};

extern sketch_report_t sketch_report;

}  // namespace zemlo

#endif
