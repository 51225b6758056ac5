// A communication resource with time-division multiple access: each cycle
// holds a fixed number of static channels (slots), and every sending
// processing element owns some of them. From the slot configuration the bus
// derives its bandwidths and, per physical link and message size, the
// worst-case point-to-point delay of a message.
#ifndef ZEMLO_TDMA_BUS_H
#define ZEMLO_TDMA_BUS_H

#include <systemc>

#include <map>

#include "comm_res/phy_comm_res_t.h"

namespace zemlo {

// Delay model: 0 charges the last slot only for the part the message fills,
// 1 charges it whole, 2 counts whole cycles only.
typedef int accuracy_level_t;

typedef std::map<processing_element*, unsigned int> channel_allocation_table_t;

class tdma_bus : public phy_comm_res_t {
 public:
  explicit tdma_bus(sc_core::sc_module_name name);
  tdma_bus(unsigned int n_channels, sc_core::sc_time slot_time, double ch_payload_bits, sc_core::sc_time cycle_time,
           sc_core::sc_time guard_time, sc_core::sc_module_name name);
  virtual ~tdma_bus() {}

  // Configuration, without phase checks.
  void set_n_channels(unsigned int n) { n_channels = n; }
  unsigned int get_n_channels() { return n_channels; }
  void set_slot_time(sc_core::sc_time t) { slot_time = t; }
  sc_core::sc_time& get_slot_time() { return slot_time; }
  void set_channel_capacity(unsigned int bits) { channel_capacity = bits; }
  unsigned int get_channel_capacity() { return channel_capacity; }
  void set_channel_payload_rate(double rate) { ch_payload_rate = rate; }
  double& get_channel_payload_rate() { return ch_payload_rate; }
  void set_channel_payload_bits(unsigned int bits) { ch_payload_bits = bits; }
  unsigned int& get_channel_payload_bits() { return ch_payload_bits; }
  void set_guard_time(sc_core::sc_time t) { guard_time = t; }
  sc_core::sc_time& get_guard_time() { return guard_time; }
  void set_cycle_time(sc_core::sc_time t) { cycle_time = t; }
  sc_core::sc_time& get_cycle_time() { return cycle_time; }
  void set_tx_delay(sc_core::sc_time t) { tx_delay = t; }
  sc_core::sc_time& get_tx_delay() { return tx_delay; }

  // Derived before the end of elaboration.
  unsigned int& get_channel_BW() { return channel_BW; }
  unsigned int& get_channel_eBW() { return channel_eBW; }
  unsigned int& get_eBW() { return eBW; }

  void set_accuracy_level(accuracy_level_t level);
  accuracy_level_t& get_accuracy_level() { return accuracy_level; }

  // Slots per cycle given to a sender; a later allocation to the same sender
  // replaces its earlier one.
  void allocate_channels(phy_address src, unsigned int required_channels);
  // Allocates enough slots for the bandwidth (always one more than an exact
  // fit) and returns the bandwidth granted, 0 when nothing could be allocated.
  unsigned int allocate_BW(phy_address src, unsigned int required_bps);
  // Slots allocated to one sender (0 when it has none), and over all senders.
  unsigned int get_allocated_channels(phy_address src) const;
  unsigned int get_n_allocated_channels() const { return n_allocated_channels; }

  void report_bus_configuration();

  // Worst-case delay of a message of msg_size bits from a sender owning
  // slots_allocated slots per cycle, at each accuracy level.
  sc_core::sc_time calculate_MaxP2Pdelay_L0(unsigned int msg_size, unsigned int slots_allocated);
  sc_core::sc_time calculate_MaxP2Pdelay_L1(unsigned int msg_size, unsigned int slots_allocated);
  sc_core::sc_time calculate_MaxP2Pdelay_L2(unsigned int msg_size, unsigned int slots_allocated);

  // The value setters and the other getters stay those of the generic
  // resource; the compute-and-set hooks and the delay getters are the bus's.
  using phy_comm_res_t::get_MaxP2Pdelay;
  using phy_comm_res_t::set_MaxP2Pdelay;
  void set_MaxP2Pdelay(phy_address src, phy_address dest, unsigned int msg_size) override;
  void set_MaxP2Pdelay(phy_link_t& plink, unsigned int msg_size) override;
  sc_core::sc_time& get_MaxP2Pdelay(phy_address src, phy_address dest, unsigned int msg_size) override;
  sc_core::sc_time& get_MaxP2Pdelay(phy_link_t& plink, unsigned int msg_size) override;

 protected:
  void before_end_of_elaboration() override;

 private:
  unsigned int n_channels;
  sc_core::sc_time slot_time;
  unsigned int channel_capacity;
  sc_core::sc_time guard_time;
  sc_core::sc_time cycle_time;
  unsigned int ch_payload_bits;
  double ch_payload_rate;
  unsigned int channel_BW;
  unsigned int channel_eBW;
  unsigned int eBW;
  sc_core::sc_time tx_delay;
  unsigned int n_allocated_channels;
  accuracy_level_t accuracy_level;
  channel_allocation_table_t channel_allocation_table;

  // Answer of get_MaxP2Pdelay when no delay could be computed; reset to zero
  // on every such answer, since callers get it by reference.
  sc_core::sc_time no_delay;

  void init_params();
  sc_core::sc_time calculate_MaxP2Pdelay(unsigned int msg_size, unsigned int slots_allocated);
  // False, after reporting, when the payload per slot or the slots allocated
  // are zero and so no delay can be computed.
  bool delay_computable(unsigned int msg_size, unsigned int slots_allocated);
  // Longest wait from a message's arrival to the start of one of the
  // sender's slots; zero when the configuration leaves no room for it.
  sc_core::sc_time max_offset_delay(unsigned int slots_allocated);
  // The effective bandwidth of one channel, derived from the configuration
  // as it stands when the elaboration has not derived it yet.
  unsigned int effective_channel_BW_now();
  sc_core::sc_time& delay_unavailable();
  // Links with a null end can be neither looked up nor stored: reported.
  bool check_resolved(const phy_link_t& plink);
};

}  // namespace zemlo

#endif
