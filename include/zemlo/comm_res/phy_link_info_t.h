// A physical link between two processing elements with its figures.
#ifndef ZEMLO_PHY_LINK_INFO_T_H
#define ZEMLO_PHY_LINK_INFO_T_H

#include "link_info_t.h"
#include "link_t.h"

namespace zemlo {

// Joins the two ends of a physical link and its figures in one object. Both bases are virtual, so
// a class derived from this one must initialise link_t itself or get an unnamed, unresolved link.
class phy_link_info_t : public virtual link_t<processing_element*>, public virtual link_info_t {
 public:
  explicit phy_link_info_t(const char* name) : link_t<processing_element*>(name) {}
  phy_link_info_t(const char* name, phy_link_t plink) : link_t<processing_element*>(name, plink.src, plink.dest) {}
  phy_link_info_t(const char* name, phy_address src, phy_address dest)
      : link_t<processing_element*>(name, src, dest) {}
  // The ends stay null until resolve_bind_by_name looks the names up.
  phy_link_info_t(const char* name, const char* src_name, const char* dest_name)
      : link_t<processing_element*>(name, src_name, dest_name) {}
};

}  // namespace zemlo

#endif
