// Events for task bodies: without memory (a notification nobody waits for
// is lost) and with memory (remembered until consumed or cleared). The free
// wait functions mark the calling task as waiting on synchronisation.
#ifndef ZEMLO_EVENTS_H
#define ZEMLO_EVENTS_H

#include <systemc>

namespace zemlo {

class memoryless_event : public sc_core::sc_event {
 public:
  memoryless_event() {}
  explicit memoryless_event(const char* name) : sc_core::sc_event(name) {}
  void wait() { sc_core::wait(*this); }
};

class memoryless_event_or_list : public sc_core::sc_event_or_list {
 public:
  memoryless_event_or_list() {}
  memoryless_event_or_list(const sc_core::sc_event_or_list& list) : sc_core::sc_event_or_list(list) {}  // NOLINT
  // Built like the kernel's lists: memoryless_event_or_list l = a | b;
  memoryless_event_or_list(const sc_core::sc_event_or_expr& expr)  // NOLINT
      : sc_core::sc_event_or_list(static_cast<const sc_core::sc_event_or_list&>(expr)) {}
  void wait() { sc_core::wait(*this); }
};

class memoryless_event_and_list : public sc_core::sc_event_and_list {
 public:
  memoryless_event_and_list() {}
  memoryless_event_and_list(const sc_core::sc_event_and_list& list) : sc_core::sc_event_and_list(list) {}  // NOLINT
  memoryless_event_and_list(const sc_core::sc_event_and_expr& expr)  // NOLINT
      : sc_core::sc_event_and_list(static_cast<const sc_core::sc_event_and_list&>(expr)) {}
  void wait() { sc_core::wait(*this); }
};

class registered_event : public sc_core::sc_event {
 public:
  explicit registered_event(bool wait_release_unset_flag_par)
      : flag(false), wait_release_unset_flag(wait_release_unset_flag_par) {}
  void set() {
    flag = true;
    notify(sc_core::SC_ZERO_TIME);
  }
  void unset() { flag = false; }
  bool is_set() const { return flag; }
  void wait() {
    if (!flag) sc_core::wait(*this);
    if (wait_release_unset_flag) unset();
  }

 private:
  bool flag;
  bool wait_release_unset_flag;
};

void wait(memoryless_event& e);
void wait(memoryless_event_or_list& eol);
void wait(memoryless_event_and_list& eal);
void wait(registered_event& re);

}  // namespace zemlo

#endif
