// The logic links carried by one physical link, in mapping order.
#ifndef ZEMLO_MAPPED_LLINKS_T_H
#define ZEMLO_MAPPED_LLINKS_T_H

#include <vector>

#include "link_t.h"

namespace zemlo {

typedef std::vector<logic_link_t> llinks_vector_t;

class mapped_llinks_t {
 public:
  llinks_vector_t llinks_table;

  mapped_llinks_t() {}
  explicit mapped_llinks_t(const phy_link_t&) {}
  void assign(logic_link_t& llink) { llinks_table.push_back(llink); }
  unsigned int get_number_llinks() const { return static_cast<unsigned int>(llinks_table.size()); }
};

}  // namespace zemlo

#endif
