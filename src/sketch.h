// The system sketch: an optional LaTeX/TikZ document that draws the whole
// model. Model elements hand themselves to the one global writer before the
// end of elaboration; the writer draws them at the end of elaboration.
#ifndef ZEMLO_SKETCH_H
#define ZEMLO_SKETCH_H

#include <systemc>

#include <fstream>
#include <string>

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

  // Recording of the model elements to draw; done whether or not the sketch
  // is enabled.
  void draw(task_info_t* task);
  void draw(scheduler* sched);
  void draw(processing_element* pe);
  void draw(phy_comm_res_t* res);
  void draw(tdma_bus* bus);
  // The kind of the channel carried by a logic link; a later record for the
  // same link replaces the kind.
  void draw(logic_link_t llink, std::string type);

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
