// The logic link of a channel with its figures; every one registers itself.
#ifndef ZEMLO_LOGIC_LINK_INFO_T_H
#define ZEMLO_LOGIC_LINK_INFO_T_H

#include "link_info_t.h"
#include "link_t.h"

namespace zemlo {

class logic_link_info_t : public link_t<task_info_t*>, public link_info_t {
 public:
  explicit logic_link_info_t(const char* name);
  logic_link_info_t(const char* name, logic_link_t llink);
  logic_link_info_t(const char* name, logic_address src, logic_address dest);
  logic_link_info_t(const char* name, const char* src_name, const char* dest_name);

 private:
  void register_link(const char* name);
};

}  // namespace zemlo

#endif
