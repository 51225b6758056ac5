/*
 * Keeps, for each physical link of a communication resource, the container of logical links mapped
 * onto it, and registers the resource by name at construction and again before the end of
 * elaboration.
 */
#include "comm_res/phy_comm_res_t.h"

#include "global_elements.h"

namespace zemlo {

using namespace sc_core;

phy_comm_res_t::phy_comm_res_t(sc_module_name name) : comm_res<processing_element*>(name) {
  phy_commres_by_name[std::string(this->name())] = this;
}

void phy_comm_res_t::map(logic_link_t& llink, phy_link_t& plink) {
  auto it = plinks_llinks_table.find(plink);
  if (it == plinks_llinks_table.end()) {
    // The table stores a pointer, so a later call with an equal link finds this same container and
    // adds to it.
    mapped_llinks_t* carried = new mapped_llinks_t();
    carried->assign(llink);
    plinks_llinks_table[plink] = carried;
  } else if (it->second->get_number_llinks() > 0) {
    it->second->assign(llink);
  } else {
    ZEMLO_ERROR_ABOUT(this, report_id::platform, std::string("In communication resource ") + name() + "\n" +
                " Unexpected situation. Physical link (" + plink.src->name() + "," + plink.dest->name() +
                " ) entry found in the table for association" + " of Physical and Logical links, without any "
                "associated logical link.");
  }
}

void phy_comm_res_t::before_end_of_elaboration() { record_element(this); }

unsigned int phy_comm_res_t::number_of_llinks(phy_link_t plink) {
  // find is used so that asking about an unmapped link adds no entry.
  auto it = plinks_llinks_table.find(plink);
  return it == plinks_llinks_table.end() ? 0 : it->second->get_number_llinks();
}

}  // namespace zemlo
