// Bandwidth and delay figures of one link for one message size.
#ifndef ZEMLO_LINK_INFO_T_H
#define ZEMLO_LINK_INFO_T_H

#include <systemc>

#include <string>

#include "report.h"

namespace zemlo {

// Holds the minimum, current and average bandwidth and the maximum, current and average delay of a
// link. Setters overwrite a figure without checking it, and getters return references, so a caller
// can also change the record through them.
class link_info_t {
 public:
  // A bandwidth of -1 means not set. Delays start at zero, the default of sc_time, so an unset
  // delay cannot be told from a real delay of zero.
  link_info_t() : MinBW(-1.0), CurrentBW(-1.0), AvgBW(-1.0) {}
  virtual ~link_info_t() {}

  // The message size is accepted and ignored: one record describes one size.
  void setMinBW(double bw, int) { MinBW = bw; }
  void setCurrentBW(double bw, int) { CurrentBW = bw; }
  void setAvgBW(double bw, int) { AvgBW = bw; }
  void setMaxP2Pdelay(sc_core::sc_time t, int) { MaxP2Pdelay = t; }
  void setCurrentP2Pdelay(sc_core::sc_time t, int) { CurrentP2Pdelay = t; }
  void setAvgP2Pdelay(sc_core::sc_time t, int) { AvgP2Pdelay = t; }

  double& getMinBW() { return MinBW; }
  double& getCurrentBW() { return CurrentBW; }
  double& getAvgBW() { return AvgBW; }
  // The unnamed size argument does not select anything; one delay is returned for all sizes.
  sc_core::sc_time& getMaxP2Pdelay(unsigned) { return MaxP2Pdelay; }
  sc_core::sc_time& getCurrentP2Pdelay(unsigned) { return CurrentP2Pdelay; }
  sc_core::sc_time& getAvgP2Pdelay(unsigned) { return AvgP2Pdelay; }

 private:
  double MinBW;
  sc_core::sc_time MaxP2Pdelay;
  double CurrentBW;
  sc_core::sc_time CurrentP2Pdelay;
  double AvgBW;
  sc_core::sc_time AvgP2Pdelay;

  void report_warning(std::string call) { ZEMLO_WARNING(report_id::channel, serviced_by_base(call)); }
  void report_error(std::string call) { ZEMLO_ERROR(report_id::channel, serviced_by_base(call)); }
  static std::string serviced_by_base(const std::string& call) {
    return "The call to " + call +
           " was serviced by the link_info_t base class, and not by the specific communication resource.";
  }
};

}  // namespace zemlo

#endif
