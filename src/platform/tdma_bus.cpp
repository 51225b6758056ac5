#include "comm_res/buses/tdma_bus.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>

#include "global_elements.h"
#include "report.h"

namespace zemlo {

using namespace sc_core;

namespace {

// Bandwidths and bit counts are kept as unsigned 32-bit numbers; a real
// value outside that range saturates instead of being undefined.
unsigned int to_unsigned(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<unsigned int>::max()))
    return std::numeric_limits<unsigned int>::max();
  return static_cast<unsigned int>(value);
}

unsigned int saturated(std::uint64_t value) {
  return value > std::numeric_limits<unsigned int>::max() ? std::numeric_limits<unsigned int>::max()
                                                           : static_cast<unsigned int>(value);
}

// Bits per period as bits per second, truncated. Worked out on the kernel's
// integer time values: going through seconds as a real drops a bit per second
// off exact results (128 bits per 40 us came out as 3199999).
unsigned int bits_per_second(unsigned int bits, const sc_time& period) {
  if (period == SC_ZERO_TIME) return 0;
  __extension__ typedef unsigned __int128 wide_t;  // bits x ticks per second exceeds 64 bits
  const wide_t ticks_per_second = sc_time(1, SC_SEC).value();
  const wide_t bps = bits * ticks_per_second / period.value();
  return bps > std::numeric_limits<unsigned int>::max() ? std::numeric_limits<unsigned int>::max()
                                                         : static_cast<unsigned int>(bps);
}

// Payload bits of a slot from its capacity and payload rate, truncated. A
// rate given in decimal is only approximated by a real: a product that falls
// a rounding error short of a whole number (100 x 0.29) is that number.
unsigned int payload_from_rate(unsigned int capacity, double rate) {
  double product = capacity * rate;
  const double nearest = std::round(product);
  if (std::fabs(product - nearest) <= 1e-9 * std::max(1.0, nearest)) product = nearest;
  return to_unsigned(product);
}

std::string element_name(const processing_element* pe) { return pe != nullptr ? pe->name() : "NULL"; }

// ceil(num / den) for den > 0.
unsigned int ceil_div(unsigned int num, unsigned int den) { return num / den + (num % den != 0 ? 1 : 0); }

}  // namespace

tdma_bus::tdma_bus(sc_module_name name) : phy_comm_res_t(name) { init_params(); }

tdma_bus::tdma_bus(unsigned int n_channels_par, sc_time slot_time_par, double ch_payload_bits_par,
                   sc_time cycle_time_par, sc_time guard_time_par, sc_module_name name)
    : phy_comm_res_t(name) {
  init_params();
  n_channels = n_channels_par;
  slot_time = slot_time_par;
  ch_payload_bits = to_unsigned(ch_payload_bits_par);
  cycle_time = cycle_time_par;
  guard_time = guard_time_par;
}

void tdma_bus::init_params() {
  n_channels = 0;
  slot_time = SC_ZERO_TIME;
  channel_capacity = 0;
  guard_time = SC_ZERO_TIME;
  cycle_time = SC_ZERO_TIME;
  ch_payload_bits = 0;
  ch_payload_rate = 0.0;
  channel_BW = 0;
  channel_eBW = 0;
  eBW = 0;
  tx_delay = SC_ZERO_TIME;
  n_allocated_channels = 0;
  accuracy_level = 0;
  channel_allocation_table.clear();
  no_delay = SC_ZERO_TIME;
  // Delays grow with the message size: one record per link and size.
  set_connections_message_size_invariant(false);
}

void tdma_bus::set_accuracy_level(accuracy_level_t level) {
  check_call_before_sim_start("set_accuracy_level");
  accuracy_level = level;
}

unsigned int tdma_bus::get_allocated_channels(phy_address src) const {
  auto it = channel_allocation_table.find(src);
  return it == channel_allocation_table.end() ? 0 : it->second;
}

void tdma_bus::allocate_channels(phy_address src, unsigned int required_channels) {
  // A new allocation to a sender replaces its earlier one, in the table and
  // in the count of allocated slots alike.
  const std::uint64_t previous = get_allocated_channels(src);
  const std::uint64_t total = std::uint64_t(n_allocated_channels) - previous + required_channels;
  if (total > n_channels) {
    std::ostringstream msg;
    msg << "Trying to assign " << required_channels << " transmission channels (slots) to sender physical address (PE) "
        << element_name(src);
    ZEMLO_ERROR_ABOUT(this, report_id::platform, msg.str());
  }
  channel_allocation_table[src] = required_channels;
  n_allocated_channels = saturated(total);
}

unsigned int tdma_bus::effective_channel_BW_now() {
  if (channel_eBW != 0) return channel_eBW;
  unsigned int payload = ch_payload_bits;
  if (payload == 0 && ch_payload_rate != 0.0) payload = payload_from_rate(channel_capacity, ch_payload_rate);
  return bits_per_second(payload, cycle_time);
}

unsigned int tdma_bus::allocate_BW(phy_address src, unsigned int required_bps) {
  // Senders usually ask for bandwidth during elaboration, before the bus has
  // derived its own; the configuration at hand gives the same figure.
  const unsigned int per_channel = effective_channel_BW_now();
  if (per_channel == 0) {
    std::ostringstream msg;
    msg << "Allocating " << required_bps << " bps to sender physical address (PE) " << element_name(src)
        << " in TDMA bus " << name()
        << ": the effective bandwidth of a channel is 0 (check the slot payload and the cycle time). No slot "
           "allocated.";
    ZEMLO_ERROR_ABOUT(this, report_id::platform, msg.str());
    return 0;
  }
  // Integer division truncates like the quotient of reals; an exact multiple
  // still gets one slot more.
  const std::uint64_t slots = std::uint64_t(required_bps) / per_channel + 1;
  const unsigned int granted_slots = saturated(slots);
  allocate_channels(src, granted_slots);
  return saturated(std::uint64_t(per_channel) * granted_slots);
}

void tdma_bus::before_end_of_elaboration() {
  if (n_channels == 0)
    ZEMLO_ERROR_ABOUT(this, report_id::platform, std::string("Mandatory attribute, ") + "number of channels " + "not configured in TDMA bus " + name());
  if (slot_time == SC_ZERO_TIME)
    ZEMLO_ERROR_ABOUT(this, report_id::platform, std::string("Mandatory attribute, ") + "slot_time " + "not configured in TDMA bus " + name());

  // The payload of a slot is given directly, or as a rate of its capacity.
  const bool rate_given = ch_payload_rate != 0.0;
  if (ch_payload_bits == 0) {
    if (!rate_given || channel_capacity == 0) {
      ZEMLO_ERROR_ABOUT(this, report_id::platform, std::string("Payload bits of the slot has not been configured, and remaining data from the "
                              "configuration of bus  ") +
                  "\"" + name() +
                  " do not allow to extract the it from the current configuration of the tdma bus.");
    } else {
      ch_payload_bits = payload_from_rate(channel_capacity, ch_payload_rate);
    }
  } else if (rate_given && channel_capacity != 0) {
    const double calc = static_cast<double>(ch_payload_bits) / channel_capacity;
    const double relative_diff = calc > ch_payload_rate ? (calc - ch_payload_rate) / ch_payload_rate
                                                        : (ch_payload_rate - calc) / calc;
    if (relative_diff > 0.001)
      ZEMLO_ERROR_ABOUT(this, report_id::platform, std::string("Inconsistent configuration for TDMA bus ") + "\"" + name() + "\"" + "." + "\n" +
                  " The payload of the channel has been configured by two means in an inconsistent way, taking "
                  "into account channel capacity.");
  }

  // A zero cycle time gives zero bandwidths; it is reported below.
  channel_BW = bits_per_second(channel_capacity, cycle_time);
  channel_eBW = bits_per_second(ch_payload_bits, cycle_time);
  eBW = saturated(std::uint64_t(channel_eBW) * n_channels);

  if (n_allocated_channels > n_channels) {
    std::ostringstream msg;
    msg << n_allocated_channels << " channels allocated, to channel" << name() << ", which has a capacity of "
        << n_channels << ".";
    ZEMLO_ERROR_ABOUT(this, report_id::platform, msg.str());
  }

  if (cycle_time < static_cast<double>(n_channels) * (slot_time + guard_time)) {
    std::ostringstream msg;
    msg << "The cycle time " << cycle_time.to_string() << " of the TDMA bus " << "\"" << name() << "\""
        << " is smaller than the time required by its " << n_channels << " slots, a time slot of "
        << slot_time.to_string() << ", and an additional guard of " << guard_time.to_string();
    ZEMLO_ERROR_ABOUT(this, report_id::platform, msg.str());
  }

  // Recorded as a bus only, never as a generic resource: the generic
  // resource's own recording is deliberately not run.
  record_element(this);
}

bool tdma_bus::delay_computable(unsigned int msg_size, unsigned int slots_allocated) {
  if (ch_payload_bits != 0 && slots_allocated != 0) return true;
  std::ostringstream msg;
  msg << "TDMA bus " << name() << ": the maximum point-to-point delay of a " << msg_size
      << " bits message cannot be computed, because "
      << (ch_payload_bits == 0 ? "the payload of a slot is 0 bits" : "the sender has no slot allocated")
      << ". A zero delay is taken.";
  ZEMLO_ERROR_ABOUT(this, report_id::platform, msg.str());
  return false;
}

sc_time tdma_bus::max_offset_delay(unsigned int slots_allocated) {
  const sc_time own_slots_after_first = static_cast<double>(slots_allocated - 1) * slot_time;
  // Only an over-allocated or too short cycle (both reported before the end
  // of elaboration) leaves no room; the time type cannot go negative.
  return own_slots_after_first < cycle_time ? cycle_time - own_slots_after_first : SC_ZERO_TIME;
}

sc_time tdma_bus::calculate_MaxP2Pdelay_L0(unsigned int msg_size, unsigned int slots_allocated) {
  if (!delay_computable(msg_size, slots_allocated)) return SC_ZERO_TIME;
  if (msg_size == 0) return SC_ZERO_TIME;  // an empty message takes no slot
  const unsigned int a = slots_allocated;
  const unsigned int n = ceil_div(msg_size, ch_payload_bits);
  const unsigned int k = ceil_div(n, a);
  const unsigned int r = n - (k - 1) * a;
  // Only the part of the last slot that the message fills is charged.
  const double last_slot_fraction = static_cast<double>(msg_size) / ch_payload_bits - static_cast<double>(n - 1);
  return max_offset_delay(a) + static_cast<double>(k - 1) * cycle_time + static_cast<double>(r - 1) * slot_time +
         last_slot_fraction * slot_time;
}

sc_time tdma_bus::calculate_MaxP2Pdelay_L1(unsigned int msg_size, unsigned int slots_allocated) {
  if (!delay_computable(msg_size, slots_allocated)) return SC_ZERO_TIME;
  if (msg_size == 0) return SC_ZERO_TIME;
  const unsigned int a = slots_allocated;
  const unsigned int n = ceil_div(msg_size, ch_payload_bits);
  const unsigned int k = ceil_div(n, a);
  const unsigned int r = n - (k - 1) * a;
  return max_offset_delay(a) + static_cast<double>(k - 1) * cycle_time + static_cast<double>(r) * slot_time;
}

sc_time tdma_bus::calculate_MaxP2Pdelay_L2(unsigned int msg_size, unsigned int slots_allocated) {
  if (!delay_computable(msg_size, slots_allocated)) return SC_ZERO_TIME;
  if (msg_size == 0) return SC_ZERO_TIME;
  const unsigned int n = ceil_div(msg_size, ch_payload_bits);
  const unsigned int k = ceil_div(n, slots_allocated);
  // Whole cycles: the one the message waits in, and those it is sent in.
  return static_cast<double>(k + 1) * cycle_time;
}

sc_time tdma_bus::calculate_MaxP2Pdelay(unsigned int msg_size, unsigned int slots_allocated) {
  switch (accuracy_level) {
    case 0:
      return calculate_MaxP2Pdelay_L0(msg_size, slots_allocated);
    case 1:
      return calculate_MaxP2Pdelay_L1(msg_size, slots_allocated);
    case 2:
      return calculate_MaxP2Pdelay_L2(msg_size, slots_allocated);
    default:
      ZEMLO_ERROR_ABOUT(this, report_id::platform, std::string("Configuring TDMA bus ") + name() +
                  ": unknown accuracy level. Supported ones range 0(most accurate, slower) to 2(faster-less "
                  "accurate)");
      return SC_ZERO_TIME;
  }
}

void tdma_bus::set_MaxP2Pdelay(phy_address src, phy_address dest, unsigned int msg_size) {
  phy_link_t plink("", src, dest);
  set_MaxP2Pdelay(plink, msg_size);
}

void tdma_bus::set_MaxP2Pdelay(phy_link_t& plink, unsigned int msg_size) {
  if (!check_resolved(plink)) return;
  const unsigned int slots = get_allocated_channels(plink.src);
  if (slots == 0) {
    ZEMLO_ERROR_ABOUT(this, report_id::platform, "No slot allocated for the physical link (" + element_name(plink.src) + "," +
                element_name(plink.dest) + ").");
    return;
  }
  set_MaxP2Pdelay(plink, calculate_MaxP2Pdelay(msg_size, slots), msg_size);
}

sc_time& tdma_bus::get_MaxP2Pdelay(phy_address src, phy_address dest, unsigned int msg_size) {
  phy_link_t plink("", src, dest);
  return get_MaxP2Pdelay(plink, msg_size);
}

bool tdma_bus::check_resolved(const phy_link_t& plink) {
  if (plink.resolved()) return true;
  std::ostringstream msg;
  msg << "Physical link " << plink << " in TDMA bus " << name()
      << " is not resolved: no delay can be computed or stored for it.";
  ZEMLO_ERROR_ABOUT(this, report_id::platform, msg.str());
  return false;
}

sc_time& tdma_bus::delay_unavailable() {
  no_delay = SC_ZERO_TIME;
  return no_delay;
}

sc_time& tdma_bus::get_MaxP2Pdelay(phy_link_t& plink, unsigned int msg_size) {
  if (!check_resolved(plink)) return delay_unavailable();
  link_info_t* record = get_properties(plink, msg_size);
  if (record == nullptr) {
    set_MaxP2Pdelay(plink, msg_size);
    record = get_properties(plink, msg_size);
    if (record == nullptr) {
      std::ostringstream msg;
      msg << "Setting properties of link " << plink << " in TDMA bus " << name() << " failed.";
      ZEMLO_ERROR_ABOUT(this, report_id::platform, msg.str());
      return delay_unavailable();
    }
  }
  return record->getMaxP2Pdelay(msg_size);
}

void tdma_bus::report_bus_configuration() {
  std::ostringstream out;
  const char* const item = "\t\t ";
  out << "TDMA Bus " << name() << " configuration completed: " << '\n';
  out << item << "static channels = " << n_channels << '\n';
  if (channel_capacity != 0) out << item << "static channel capacity (bits) = " << channel_capacity << '\n';
  out << item << "ch. payload_bits = " << ch_payload_bits << '\n';
  if (ch_payload_rate != 0.0)
    out << item << "ch. payload_rate (ch payload bits/channel capacity) = " << ch_payload_rate << '\n';
  out << item << "slot time (static channel)  = " << slot_time << '\n';
  out << item << "guard time (per channel)= " << guard_time << '\n';
  out << item << "cycle time = " << cycle_time << '\n';
  if (channel_BW != 0) out << item << "channel BW (bps) = " << channel_BW << '\n';
  out << item << "channel eBW (bps) = " << channel_eBW << '\n';
  out << item << "bus effective BW (bps)= " << eBW << '\n';
  std::cout << out.str() << std::flush;
}

}  // namespace zemlo
