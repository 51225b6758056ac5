// A kernel signal that shows a field of the model's runtime state.
//
// The runtime keeps its state in plain fields; the signal is written only
// once something observes it: a process sensitive to it, a waiter on its
// events, a picture or a trace. Until then, reading it reads the field (so
// sc_trace, which keeps the reference read() gives, follows the field too),
// and a change costs one test.
#ifndef ZEMLO_OBSERVED_SIGNAL_H
#define ZEMLO_OBSERVED_SIGNAL_H

#include <systemc>

namespace zemlo {

template <class T>
class observed_signal_base : public sc_core::sc_signal<T> {
 public:
  // The field the signal shows; it must outlive the signal.
  void show(const T* field) { field_ = field; }
  // Called with the field's new value whenever it changes.
  void publish(const T& v) {
    if (!observed_) return;
    if (this->m_new_val == v) return;
    this->m_new_val = v;
    // A change committed in the update phase takes effect in it, as the
    // kernel's own update would.
    if (sc_core::sc_get_curr_simcontext()->update_phase())
      this->update();
    else
      this->request_update();
  }

  const T& read() const override { return observed_ || field_ == nullptr ? this->m_cur_val : *field_; }
  const sc_core::sc_event& value_changed_event() const override {
    observe();
    return sc_core::sc_signal<T>::value_changed_event();
  }
  const sc_core::sc_event& default_event() const override { return value_changed_event(); }

 protected:
  // From now on the signal is written; it starts from the field's value.
  void observe() const {
    if (observed_) return;
    observed_ = true;
    auto* self = const_cast<observed_signal_base*>(this);
    if (field_ != nullptr) self->m_cur_val = self->m_new_val = *field_;
  }

 private:
  const T* field_ = nullptr;
  mutable bool observed_ = false;
};

template <class T>
class observed_signal : public observed_signal_base<T> {};

template <>
class observed_signal<bool> : public observed_signal_base<bool> {
 public:
  const sc_core::sc_event& posedge_event() const override {
    observe();
    return sc_core::sc_signal<bool>::posedge_event();
  }
  const sc_core::sc_event& negedge_event() const override {
    observe();
    return sc_core::sc_signal<bool>::negedge_event();
  }
};

}  // namespace zemlo

#endif
