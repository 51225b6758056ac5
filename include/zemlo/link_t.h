// An ordered pair (source, destination) of model elements: a logic link
// between tasks or a physical link between processing elements.
#ifndef ZEMLO_LINK_T_H
#define ZEMLO_LINK_T_H

#include <systemc>

#include <functional>
#include <ostream>
#include <string>

#include "report.h"
#include "zemlo_types.h"

namespace zemlo {

// Names a directed connection by the addresses of its two ends, which may be given as pointers or
// first as element names. In the second case resolve_bind_by_name turns the names into pointers
// through get_address_by_elem_name, specialised for tasks and processing elements. Equality,
// ordering and hashing let links serve as keys in ordered and unordered maps; they read only the
// ends, so these must be bound first and stay unchanged while the link is a key.
template <class address_type>
address_type get_address_by_elem_name(std::string name);
template <>
task_info_t* get_address_by_elem_name<task_info_t*>(std::string name);
template <>
processing_element* get_address_by_elem_name<processing_element*>(std::string name);

// The processing element the task runs on; the task must have a scheduler.
processing_element* get_phy_address(task_info_t* task);

template <class address_type>
class link_t {
 public:
  address_type src;
  address_type dest;
  std::string link_name;
  std::string src_elem_name;
  std::string dest_elem_name;

  link_t() { init(); }
  explicit link_t(const char* name) : link_name(name) { init(); }
  // init() clears both ends, so it has to run before they are assigned.
  link_t(const char* name, address_type src_par, address_type dest_par) : link_name(name) {
    init();
    src = src_par;
    dest = dest_par;
  }
  // A null name becomes an empty string, which resolve_bind_by_name treats as not provided;
  // building a std::string from a null pointer would be undefined.
  link_t(const char* name, const char* src_name, const char* dest_name)
      : link_name(name), src_elem_name(src_name ? src_name : ""), dest_elem_name(dest_name ? dest_name : "") {
    init();
  }

  std::string get_link_name() const { return link_name; }
  bool resolved() const { return src != nullptr && dest != nullptr; }
  // Also true while both ends are still null, so it tells something only for a resolved link.
  bool is_intracomm() const { return src == dest; }

  void bind(address_type src_par, address_type dest_par) {
    src = src_par;
    dest = dest_par;
  }
  // Only records the names; an end that already has a pointer keeps it, and resolving skips that
  // end.
  void bind(const char* src_name, const char* dest_name) {
    src_elem_name = src_name ? src_name : "";
    dest_elem_name = dest_name ? dest_name : "";
  }

  bool operator==(const link_t& other) const { return src == other.src && dest == other.dest; }
  bool operator<(const link_t& other) const { return less_than(other); }
  bool less_than(const link_t& other) const {
    // std::less gives a total order even for pointers to unrelated objects, which the built-in <
    // does not promise. The order follows addresses, so it may differ between runs.
    std::less<address_type> before;
    if (src != other.src) return before(src, other.src);
    return before(dest, other.dest);
  }

  void print(std::ostream& os) const {
    os << "(";
    print_end(os, src);
    os << ",";
    print_end(os, dest);
    os << ")";
  }

  void resolve_bind_by_name() {
    if (!resolved()) {
      if (src == nullptr) {
        if (!src_elem_name.empty())
          src = get_address_by_elem_name<address_type>(src_elem_name);
        else
          ZEMLO_WARNING(report_id::channel, "Source address cannot be resolved by the end of elaboration because no source (task) name was "
              "provided to the channel");
      }
      if (dest == nullptr) {
        if (!dest_elem_name.empty())
          dest = get_address_by_elem_name<address_type>(dest_elem_name);
        else
          ZEMLO_WARNING(report_id::channel, "Destination address cannot be resolved by the end of elaboration because no destination (task) name "
              "was provided to the channel");
      }
    }
    // An end that could not be found leads to a warning only, so the link may remain unresolved
    // afterwards.
    check_binding_status();
  }

 private:
  void init() {
    src = nullptr;
    dest = nullptr;
  }
  void check_binding_status() {
    if (!resolved()) ZEMLO_REPORT(sc_core::SC_WARNING, report_id::channel, "Link " + link_name + " not resolved.");
  }
  void print_binding_info() {}

  static void print_end(std::ostream& os, address_type end) {
    if (end == nullptr) {
      os << "NULL(@0)";
      return;
    }
    os << end->name() << "(" << static_cast<const void*>(end) << ")";
  }
};

template <class address_type>
std::ostream& operator<<(std::ostream& os, const link_t<address_type>& link) {
  link.print(os);
  return os;
}

}  // namespace zemlo

namespace std {
// Physical links key unordered maps: hashed on the names of the two ends.
template <class address_type>
struct hash<zemlo::link_t<address_type>> {
  // Both ends must be non-null here. Different pairs may collide, as "a" with "bc" and "ab" with
  // "c" do, and equality on the pointers then separates them.
  size_t operator()(const zemlo::link_t<address_type>& link) const {
    return std::hash<std::string>()(std::string(link.src->name()) + link.dest->name());
  }
};
}  // namespace std

#endif
