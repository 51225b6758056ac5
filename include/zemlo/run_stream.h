// The stream of what a run commits, for the outputs that show it: a task's
// or a scheduler's state, a release, the end of a job, a missed deadline, a
// transfer on a channel. An output subscribes to the elements it shows; the
// model publishes to whoever subscribed and knows no output by name. An
// element nobody watches pays one test per change.
#ifndef ZEMLO_RUN_STREAM_H
#define ZEMLO_RUN_STREAM_H

#include <systemc>

namespace zemlo {

class run_subscriber {
 public:
  virtual ~run_subscriber() = default;
  // `tag` is what the subscriber gave the element when it subscribed.
  virtual void state_committed(unsigned tag, char state) = 0;
  virtual void released(unsigned tag) = 0;
  virtual void job_ended(unsigned tag) = 0;
  virtual void deadline_missed(unsigned tag, const sc_core::sc_time& deadline) = 0;
  virtual void transfer_started(unsigned tag, const sc_core::sc_time& delay) = 0;
};

// What an element of the model carries: its subscriber, if any, and its tag.
class run_stream_t {
 public:
  void subscribe(run_subscriber* s, unsigned tag) {
    subscriber_ = s;
    tag_ = tag;
  }
  bool watched() const { return subscriber_ != nullptr; }
  void state_committed(char state) const {
    if (subscriber_ != nullptr) subscriber_->state_committed(tag_, state);
  }
  void released() const {
    if (subscriber_ != nullptr) subscriber_->released(tag_);
  }
  void job_ended() const {
    if (subscriber_ != nullptr) subscriber_->job_ended(tag_);
  }
  void deadline_missed(const sc_core::sc_time& deadline) const {
    if (subscriber_ != nullptr) subscriber_->deadline_missed(tag_, deadline);
  }
  void transfer_started(const sc_core::sc_time& delay) const {
    if (subscriber_ != nullptr) subscriber_->transfer_started(tag_, delay);
  }

 private:
  run_subscriber* subscriber_ = nullptr;
  unsigned tag_ = 0;
};

}  // namespace zemlo

#endif
