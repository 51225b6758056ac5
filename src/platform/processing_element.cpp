/*
 * Holds the clock period, CPI, bus attachment and optional network interface of a processing
 * element. The clock, CPI and interface setters first pass a phase check that reports an error
 * once simulation has started.
 */
#include "processing_element.h"

#include "comm_res/phy_comm_res_t.h"
#include "global_elements.h"
#include "network_interface.h"
#include "report.h"

namespace zemlo {

using namespace sc_core;

processing_element::processing_element(sc_module_name name)
    : sc_module(name),
      clock_period_ns(20),
      cpi(1),
      bound_comm_res_p(nullptr),
      netif_p(nullptr) {
  PEref_by_name[std::string(this->name())] = this;
}

void processing_element::report_setter_phase(const char* operation) {
  if (simulation_started())
    ZEMLO_ERROR_ABOUT(this, report_id::platform, std::string(operation) + ", called for PE " + name() + ", has to be called before simulation start.");
}

void processing_element::set_clock_period_ns(unsigned int period_ns) {
  report_setter_phase("set_clock_period_ns");
  clock_period_ns = period_ns;
}

void processing_element::set_CPI(unsigned int cpi_par) {
  report_setter_phase("set_CPI");
  cpi = cpi_par;
}

void processing_element::connect(phy_comm_res_t* res) {
  // The tie is made in both directions: the PE keeps the resource pointer and the resource is told
  // of the PE.
  bound_comm_res_p = res;
  res->plug(this);
}

void processing_element::set_has_netif() {
  report_setter_phase("set_has_netif");
  // The interface derives its name from the PE, so a PE called cpu0 gets cpu0_netif.
  netif_p = new network_interface((std::string(name()) + "_netif").c_str(), this);
}

void processing_element::before_end_of_elaboration() { record_element(this); }

network_interface* processing_element::get_netif() {
  if (netif_p == nullptr)
    ZEMLO_ERROR_ABOUT(this, report_id::platform, std::string("Trying to access network interface of PE ") + name() +
                " throw a NULL pointer. Ensure that has_netif for such PE before accessing it.");
  return netif_p;
}

}  // namespace zemlo
