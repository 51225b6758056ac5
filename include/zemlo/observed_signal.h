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
#include <type_traits>

namespace zemlo {

template <class T>
class observed_signal_base : public sc_core::sc_signal<T> {
 public:
  observed_signal_base() = default;
  // Named by its owner: a name the kernel generates costs each run's
  // elaboration a few thousand instructions a signal.
  explicit observed_signal_base(const char* name) : sc_core::sc_signal<T>(name) {}

  // The field the signal shows; it must outlive the signal. `any_observed`,
  // if given, is set once the signal is observed: its owner tests that one
  // flag of its own before publishing, instead of reaching into each signal.
  void show(const T* field, bool* any_observed = nullptr) {
    field_ = field;
    any_observed_ = any_observed;
  }
  // Called with the field's new value whenever it changes.
  void publish(const T& v) {
    if (!observed_) return;
    // A change committed in the update phase takes effect in it, as the
    // kernel's own update would.
    if (sc_core::sc_get_curr_simcontext()->update_phase()) {
      publish_in_update(v);
      return;
    }
    if (this->m_new_val == v) return;
    note_delta_start();
    this->m_new_val = v;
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
    if (any_observed_ != nullptr) *any_observed_ = true;
    auto* self = const_cast<observed_signal_base*>(this);
    if (field_ != nullptr) self->m_cur_val = self->m_new_val = *field_;
  }

 private:
  // The value and change stamp the signal had when the delta cycle began,
  // recorded at its first change in it.
  void note_delta_start() {
    const sc_dt::uint64 delta = sc_core::sc_delta_count();
    if (delta == delta_) return;
    delta_ = delta;
    value_at_delta_start_ = this->m_cur_val;
    stamp_at_delta_start_ = this->m_change_stamp;
  }

  // The field may change more than once in one delta cycle, in its
  // evaluation and its update phases (a pass shown 'S' then 'I', a task
  // withdrawn and granted again): the events notified for the next delta
  // cycle follow the change from the delta cycle's start, as one update
  // would.
  void publish_in_update(const T& v) {
    note_delta_start();
    if (v == this->m_cur_val) {
      this->m_new_val = v;
      return;
    }
    if (this->m_cur_val != value_at_delta_start_) cancel_notified_changes();
    this->m_new_val = v;
    if (v == value_at_delta_start_) {
      this->m_cur_val = v;
      this->m_change_stamp = stamp_at_delta_start_;
      return;
    }
    this->update();
  }

  void cancel_notified_changes() {
    if (this->m_change_event_p != nullptr) this->m_change_event_p->cancel();
    if constexpr (std::is_same_v<T, bool>) {
      if (this->m_posedge_event_p != nullptr) this->m_posedge_event_p->cancel();
      if (this->m_negedge_event_p != nullptr) this->m_negedge_event_p->cancel();
    }
  }

  sc_dt::uint64 delta_ = ~sc_dt::uint64(0);
  T value_at_delta_start_{};
  sc_dt::uint64 stamp_at_delta_start_ = 0;
  const T* field_ = nullptr;
  bool* any_observed_ = nullptr;
  mutable bool observed_ = false;
};

template <class T>
class observed_signal : public observed_signal_base<T> {
 public:
  using observed_signal_base<T>::observed_signal_base;
};

template <>
class observed_signal<bool> : public observed_signal_base<bool> {
 public:
  using observed_signal_base<bool>::observed_signal_base;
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
