// What every communication resource has: the processing elements plugged
// into it and, per physical link, its figures per message size. The property
// setters and getters are virtual so that a concrete resource (the TDMA bus)
// computes the figures it derives from its own configuration.
#ifndef ZEMLO_COMM_RES_H
#define ZEMLO_COMM_RES_H

#include <systemc>

#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "global_elements.h"
#include "link_info_t.h"
#include "link_t.h"
#include "report.h"

namespace zemlo {

// Keeps the elements plugged into a communication resource and, for each link added, its figures
// per message size. A link enters the table through add_link without figures, and set_properties
// gives it a map from size to record when it has none. The value setters fetch the record with
// get_properties, create one if there is none, change it and store it back. The getters read the
// record for size 1 and fall back on default figures kept per link. Records are held by pointer,
// so one handed in stays shared with its caller.
typedef std::map<unsigned int, link_info_t*> link_info_by_msg_size_t;

// Declares, for one link property, the value setters (by the two elements and
// by link), the compute-and-set hooks and the getters.
#define ZEMLO_COMM_RES_PROPERTY(P, T, READ)                                                      \
  virtual void set_##P(address_type src, address_type dest, T value, unsigned int msg_size) {    \
    link_type link("", src, dest);                                                               \
    set_##P(link, value, msg_size);                                                              \
  }                                                                                              \
  virtual void set_##P(link_type& link, T value, unsigned int msg_size) {                        \
    link_info_t* record = get_properties(link, msg_size);                                        \
    if (record == nullptr) record = owned_record();                                              \
    record->set##P(value, 1);                                                                    \
    set_properties(link, record, msg_size);                                                      \
  }                                                                                              \
  virtual void set_##P(address_type, address_type, unsigned int) {}                             \
  virtual void set_##P(link_type&, unsigned int) {}                                              \
  virtual T& get_##P(address_type src, address_type dest, unsigned int msg_size) {               \
    static_cast<void>(msg_size); /* the bandwidth records take no size */                        \
    link_type link("", src, dest);                                                               \
    return readable_record(link, get_properties(link, 1)).get##P READ;                           \
  }                                                                                              \
  virtual T& get_##P(link_type& link, unsigned int msg_size) {                                   \
    static_cast<void>(msg_size);                                                                 \
    return readable_record(link, get_properties(link, 1)).get##P READ;                           \
  }

template <class address_type>
class comm_res : public sc_core::sc_module {
 public:
  typedef link_t<address_type> link_type;
  typedef std::vector<address_type> connected_elements_t;
  // Equality and hash of a link use its two ends and leave out link_name. A temporary link built
  // with an empty name therefore finds the entry of a link added under another name.
  typedef std::unordered_map<link_type, link_info_by_msg_size_t*> links_table_t;

  double BW_limit;
  unsigned int connections_limit;
  // Either this flag or dimension_time_invariant makes plug report an element added after
  // simulation start. The second starts as true, so clearing this one alone does not permit late
  // plugging.
  bool time_invariant;
  bool dimension_time_invariant;
  // Checked by set_properties, and so by the value setters that end in it. time_invariant does not
  // imply it.
  bool connections_time_invariant;
  bool connections_message_size_invariant;

  explicit comm_res(sc_core::sc_module_name name)
      : sc_core::sc_module(name),
        BW_limit(-1.0),
        connections_limit(0),
        time_invariant(false),
        dimension_time_invariant(true),
        connections_time_invariant(false),
        connections_message_size_invariant(true) {
    // The simulation status is a phase bit, so one mask accepts the three elaboration phases;
    // construction in another phase, such as while running, is reported.
    const int elaborating =
        sc_core::SC_ELABORATION | sc_core::SC_BEFORE_END_OF_ELABORATION | sc_core::SC_END_OF_ELABORATION;
    if ((sc_core::sc_get_status() & elaborating) == 0)
      ZEMLO_ERROR_ABOUT(this, report_id::platform, "A generic platform communication resource (generic network) can be created only at the elaboration ");
  }
  virtual ~comm_res() {}

  // With either flag set, the name is read to build the message even before simulation starts, so
  // the element must not be null. Duplicates are kept: plugging one element twice counts as two
  // connected elements.
  address_type plug(address_type element) {
    if (time_invariant || dimension_time_invariant)
      check_time_invariance(("a new connection of the element " + std::string(element->name())).c_str());
    connected_elements.push_back(element);
    return element;
  }

  // The null map marks a link that is known but has no figures: has_link is true for it and
  // get_properties returns null without reporting. Adding a link again puts it back in that state,
  // so links are added before their figures are set.
  void add_link(link_type link) { links_table[link] = nullptr; }
  void add_link(address_type src, address_type dest) { add_link(link_type("", src, dest)); }

  // Null covers two cases: a link that was never added, which is reported, and a known link
  // without a record for this size, which is not, so that the setters can create one.
  link_info_t* get_properties(link_type& link, unsigned int msg_size) {
    auto it = links_table.find(link);
    if (it == links_table.end()) {
      std::ostringstream msg;
      msg << "Physical Link " << link << " not found in communication resource " << name();
      ZEMLO_ERROR_ABOUT(this, report_id::platform, msg.str());
      return nullptr;
    }
    if (it->second == nullptr) return nullptr;
    auto rec = it->second->find(msg_size);
    return rec == it->second->end() ? nullptr : rec->second;
  }
  link_info_t* get_properties(address_type src, address_type dest, unsigned int msg_size) {
    link_type link("", src, dest);
    return get_properties(link, msg_size);
  }

  // Stores the pointer, not a copy: later changes to the record show in this link's figures, and
  // the record must live as long as it can be read here. A second call for the same size replaces
  // the pointer.
  void set_properties(link_type& link, link_info_t* link_info, unsigned int msg_size) {
    if (connections_time_invariant) check_time_invariance("set link properties");
    auto it = links_table.find(link);
    // Handles both a link added without figures and one never added; the assignment inserts the
    // latter into the table.
    if (it == links_table.end() || it->second == nullptr) {
      links_table[link] = new link_info_by_msg_size_t{{msg_size, link_info}};
      return;
    }
    link_info_by_msg_size_t& by_size = *it->second;
    by_size[msg_size] = link_info;
    // The record is stored before this check. With figures for 64 bits present, setting 128 makes
    // two entries and is reported, while setting 64 again leaves one and passes. The map is
    // ordered by size, so begin() is the smallest size stored.
    if (connections_message_size_invariant && by_size.size() > 1) {
      std::ostringstream msg;
      msg << "Setting  properties of link " << link << " for at least two message sizes, last " << msg_size
          << " bits, and first  " << by_size.begin()->first << " bits, for communication resource  " << name()
          << ", whose connections have been stated as message size invariant.";
      ZEMLO_ERROR_ABOUT(this, report_id::platform, msg.str());
    }
  }
  void set_properties(address_type src, address_type dest, link_info_t* link_info, unsigned int msg_size) {
    link_type link("", src, dest);
    set_properties(link, link_info, msg_size);
  }

  void set_connections_message_size_invariant(bool v) { connections_message_size_invariant = v; }
  bool& are_connections_message_size_invariant() { return connections_message_size_invariant; }
  bool& are_connections_time_invariant() { return connections_time_invariant; }
  void set_connections_time_invariant(bool v) { connections_time_invariant = v; }
  void set_BW_limit(double bw) { BW_limit = bw; }
  double get_BW_limit() { return BW_limit; }
  void set_connections_limit(unsigned int n) { connections_limit = n; }
  unsigned int get_connections_limit() { return connections_limit; }
  void set_time_invariant(bool v) { time_invariant = v; }
  bool is_time_invariant() { return time_invariant; }
  void set_time_invariant_dimension(bool v) { dimension_time_invariant = v; }
  bool is_time_invariant_dimension() { return dimension_time_invariant; }
  unsigned int get_number_of_connected_elements() { return static_cast<unsigned int>(connected_elements.size()); }
  const connected_elements_t& get_connected_elements() const { return connected_elements; }
  bool has_link(const link_type& link) const { return links_table.count(link) != 0; }

  // In each property the value setter taking two elements calls the virtual one taking a link, so
  // overriding the latter serves both. The getters do not call each other, so a resource that
  // computes a figure overrides both. They look up size 1 whatever size is asked: a request for 64
  // bits returns the figure stored under 1. The setters without a value do nothing unless
  // overridden.
  ZEMLO_COMM_RES_PROPERTY(MinBW, double, ())
  ZEMLO_COMM_RES_PROPERTY(CurrentBW, double, ())
  ZEMLO_COMM_RES_PROPERTY(AvgBW, double, ())
  ZEMLO_COMM_RES_PROPERTY(MaxP2Pdelay, sc_core::sc_time, (msg_size))
  ZEMLO_COMM_RES_PROPERTY(CurrentP2Pdelay, sc_core::sc_time, (msg_size))
  ZEMLO_COMM_RES_PROPERTY(AvgP2Pdelay, sc_core::sc_time, (msg_size))

 protected:
  connected_elements_t connected_elements;
  links_table_t links_table;

  // A record the resource creates and owns.
  link_info_t* owned_record() { return new link_info_t(); }

 private:
  // Figures read for links that have no record under size 1 (a channel
  // between two PEs on a generic network whose delay nobody set): the
  // initial values, with one warning per link.
  std::unordered_map<link_type, link_info_t> unset_records;

  // Getters return references, so a missing record needs storage that outlives the call;
  // references into an unordered_map survive later insertions. The warning is limited to links in
  // the table because get_properties has already reported the unknown ones. A default entry stops
  // being used once a record is set under size 1.
  link_info_t& readable_record(link_type& link, link_info_t* record) {
    if (record != nullptr) return *record;
    auto it = unset_records.find(link);
    if (it != unset_records.end()) return it->second;
    if (links_table.count(link) != 0) {
      std::ostringstream msg;
      msg << "Physical Link " << link << " of communication resource " << name()
          << " has no properties set for message size 1. Its figures are read as not set (zero delays, "
             "bandwidths -1).";
      ZEMLO_WARNING_ABOUT(this, report_id::platform, msg.str());
    }
    return unset_records[link];
  }

  // Before simulation starts nothing is reported, so configuration during elaboration is free even
  // for a time-invariant resource.
  void check_time_invariance(const char* configured_feature) {
    if (simulation_started())
      ZEMLO_ERROR_ABOUT(this, report_id::platform,
                   std::string("Trying to dynamically set ") + configured_feature + " in communication resource " +
                       name() + ", which is time invariant");
  }
};

#undef ZEMLO_COMM_RES_PROPERTY

}  // namespace zemlo

#endif
