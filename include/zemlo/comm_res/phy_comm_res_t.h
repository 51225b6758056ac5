// The communication resource the rest of the system handles: the generic
// network, and the base of the TDMA bus. It knows which logic links
// (channels) each physical link carries.
#ifndef ZEMLO_PHY_COMM_RES_T_H
#define ZEMLO_PHY_COMM_RES_T_H

#include <map>

#include "comm_res/comm_res.h"
#include "mapped_llinks_t.h"
#include "processing_element.h"

namespace zemlo {

typedef std::map<phy_link_t, mapped_llinks_t*> plinks_llinks_table_t;

class phy_comm_res_t : public comm_res<processing_element*> {
 public:
  explicit phy_comm_res_t(sc_core::sc_module_name name);
  virtual ~phy_comm_res_t() {}

  void map(logic_link_t& llink, phy_link_t& plink);
  unsigned int number_of_llinks(phy_link_t plink);

 protected:
  plinks_llinks_table_t plinks_llinks_table;

  void before_end_of_elaboration() override;
};

}  // namespace zemlo

#endif
