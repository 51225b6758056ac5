// A processor of the hardware platform: the figures that turn instruction
// counts into time, and the per-bit delay of transfers between its own tasks.
#ifndef ZEMLO_PROCESSING_ELEMENT_H
#define ZEMLO_PROCESSING_ELEMENT_H

#include <systemc>

#include "zemlo_types.h"

namespace zemlo {

class processing_element : public sc_core::sc_module {
 public:
  explicit processing_element(sc_core::sc_module_name name);
  virtual ~processing_element() {}

  void set_clock_period_ns(unsigned int period_ns);
  unsigned int& get_clock_period_ns() { return clock_period_ns; }
  void set_CPI(unsigned int cpi_par);
  unsigned int& get_CPI() { return cpi; }

  // Transfers between two tasks of this PE: the delay per bit, and the
  // longest delay per bit, and the delays of a message of msg_size bits.
  void set_intra_pe_transfer_delay_per_bit(sc_core::sc_time t) { intra_pe_delay_per_bit = t; }
  void set_intra_pe_max_transfer_delay_per_bit(sc_core::sc_time t) { intra_pe_max_delay_per_bit = t; }
  sc_core::sc_time intra_pe_transfer_delay(unsigned int msg_size) {
    return static_cast<double>(msg_size) * intra_pe_delay_per_bit;
  }
  sc_core::sc_time intra_pe_max_transfer_delay(unsigned int msg_size) {
    return static_cast<double>(msg_size) * intra_pe_max_delay_per_bit;
  }
  [[deprecated("use set_intra_pe_transfer_delay_per_bit")]] void setIntraComP2Pdelay_per_bit(sc_core::sc_time t) {
    set_intra_pe_transfer_delay_per_bit(t);
  }
  [[deprecated("use set_intra_pe_max_transfer_delay_per_bit")]] void setIntraComMaxP2Pdelay_per_bit(
      sc_core::sc_time t) {
    set_intra_pe_max_transfer_delay_per_bit(t);
  }
  [[deprecated("use intra_pe_transfer_delay")]] sc_core::sc_time getIntraComP2Pdelay(unsigned int msg_size) {
    return intra_pe_transfer_delay(msg_size);
  }
  [[deprecated("use intra_pe_max_transfer_delay")]] sc_core::sc_time getIntraComMaxP2Pdelay(unsigned int msg_size) {
    return intra_pe_max_transfer_delay(msg_size);
  }

  // Attachments: the communication resource the PE is plugged into and its
  // optional network interface.
  void connect(phy_comm_res_t* res);
  phy_comm_res_t* get_connected_comm_res() { return bound_comm_res_p; }
  void set_has_netif();
  bool has_netif() const { return netif_p != nullptr; }
  network_interface* get_netif();

 private:
  unsigned int clock_period_ns;
  unsigned int cpi;
  phy_comm_res_t* bound_comm_res_p;
  sc_core::sc_time intra_pe_delay_per_bit;
  sc_core::sc_time intra_pe_max_delay_per_bit;
  network_interface* netif_p;

  void report_setter_phase(const char* operation);
  void before_end_of_elaboration() override;
};

}  // namespace zemlo

#endif
