// A dispatch policy of one's own: first in, first out by release. The ready
// task whose current job was released first runs; equal releases go in name
// order. A task keeps the processor against jobs released after its own, so
// under preemptive triggering it is preempted only by an older job (a late
// task's next job, which starts at once with its old release).
//
// Registered under a name, it is chosen like a built-in policy:
//   zemlo::register_dispatch_policy<fifo_by_release_policy>("fifo_by_release");
//   rtos.set_dispatch_policy("fifo_by_release");
// and, from a task library that registers it, by zemlo-xml's
// <scheduler_policy policy="fifo_by_release"/>.
#ifndef ZEMLO_EXAMPLE_FIFO_BY_RELEASE_POLICY_H
#define ZEMLO_EXAMPLE_FIFO_BY_RELEASE_POLICY_H

#include <vector>

#include "zemlo.h"

class fifo_by_release_policy : public zemlo::dispatch_policy_t {
 public:
  using zemlo::dispatch_policy_t::dispatch_policy_t;

  // Nothing to check: a task without a period counts as released at 0.
  void prepare() override {}

  // The task list is made once, at the first scheduling pass; the selection
  // only reads it (no allocation while the model runs).
  void start() override {
    by_name_.clear();
    for (const auto& entry : tasks()) by_name_.push_back(entry.second);
  }

  // The ranking follows each task's current job.
  bool ranks_by_job() const override { return true; }

  // A scan in name order keeps the first of equal releases. With no task
  // ready, the first task holds the processor idle until something changes.
  zemlo::task_info_t* select() override {
    zemlo::task_info_t* oldest = nullptr;
    for (zemlo::task_info_t* t : by_name_)
      if (is_ready(t) && (oldest == nullptr || current_release(t) < current_release(oldest))) oldest = t;
    if (oldest != nullptr) return oldest;
    return by_name_.empty() ? nullptr : by_name_.front();
  }

  // A periodic task set repeats over its hyperperiod.
  bool has_simulation_span() override { return task_set_is_periodic(); }
  sc_core::sc_time simulation_span() override { return hyperperiod_or_longest_time(); }

 private:
  std::vector<zemlo::task_info_t*> by_name_;
};

#endif
