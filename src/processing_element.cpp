/*
 * Builds a processing element with a 20 ns clock and a CPI of 1, registers it by name, and guards
 * both setters with a phase check.
 */
#include "processing_element.h"

#include "global_elements.h"
#include "report.h"

namespace zemlo {

using namespace sc_core;

processing_element::processing_element(sc_module_name name)
    : sc_module(name),
      PE_busy_sig(new sc_signal<bool>(sc_gen_unique_name("PE_busy_sig"))),
      clock_period_ns(20),
      cpi(1),
      bound_comm_res_p(nullptr),
      netif_p(nullptr) {
  PE_busy_sig->write(false);
  PEref_by_name[std::string(this->name())] = this;
}

void processing_element::report_setter_phase(const char* operation) {
  // Under the kernel's default actions an SC_ERROR report throws, so a late setter leaves the old
  // value in place.
  if (simulation_started())
    ZEMLO_ERROR(std::string(operation) + ", called for PE " + name() + ", has to be called before simulation start.");
}

void processing_element::set_clock_period_ns(unsigned int period_ns) {
  report_setter_phase("set_clock_period_ns");
  clock_period_ns = period_ns;
}

void processing_element::set_CPI(unsigned int cpi_par) {
  report_setter_phase("set_CPI");
  cpi = cpi_par;
}

}  // namespace zemlo
