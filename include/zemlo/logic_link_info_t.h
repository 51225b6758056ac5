// The logic link of a channel with its figures; every one registers itself.
#ifndef ZEMLO_LOGIC_LINK_INFO_T_H
#define ZEMLO_LOGIC_LINK_INFO_T_H

#include "link_info_t.h"
#include "link_t.h"
#include "run_stream.h"

namespace zemlo {

class logic_link_info_t : public link_t<task_info_t*>, public link_info_t {
 public:
  explicit logic_link_info_t(const char* name);
  logic_link_info_t(const char* name, logic_link_t llink);
  logic_link_info_t(const char* name, logic_address src, logic_address dest);
  logic_link_info_t(const char* name, const char* src_name, const char* dest_name);

  // A transfer of the channel between two processing elements starts now
  // and lasts delay (shown by the pictures of the run that show it).
  void transfer_started(const sc_core::sc_time& delay) {
    stream.transfer_started(delay);
  }

 protected:
  // The resource that carries the channel's transfers between two processing
  // elements, once the channel is mapped; null for a channel inside one.
  phy_comm_res_t* carried_by = nullptr;

 private:
  friend class schedule_recorder;
  run_stream_t stream;

  void register_link(const char* name);
};

}  // namespace zemlo

#endif
