// The release timer of a scheduler: one method process for the periodic
// releases of all its tasks, woken at the earliest next release.
#include <algorithm>

#include "global_elements.h"
#include "scheduler.h"
#include "task_info.h"

namespace zemlo {

using namespace sc_core;

// A min-heap on the next release, then the task set's order.
bool scheduler::released_later(const task_info_t* a, const task_info_t* b) {
  if (a->next_release_at != b->next_release_at) return a->next_release_at > b->next_release_at;
  return a->release_rank > b->release_rank;
}

// Periodicity is decided once, at the first run (time zero, where every
// task's first job is released by elaboration); a zero period (accepted
// only after its error report returned) would release in zero time for ever.
void scheduler::start_releases() {
  releases_started = true;
  if (tasks_assigned == nullptr) return;
  unsigned rank = 0;
  for (auto& entry : *tasks_assigned) {
    task_info_t* t = entry.second;
    t->release_rank = rank++;
    if (!t->is_periodic() || t->Period == SC_ZERO_TIME) continue;
    t->next_release_at = t->Period;
    release_heap.push_back(t);
  }
  std::make_heap(release_heap.begin(), release_heap.end(), released_later);
}

void scheduler::release_proc() {
  if (!releases_started) {
    start_releases();
  } else {
    const sc_time& now = simulated_time();
    while (!release_heap.empty() && release_heap.front()->next_release_at == now) {
      std::pop_heap(release_heap.begin(), release_heap.end(), released_later);
      task_info_t* t = release_heap.back();
      t->release_now();
      std::push_heap(release_heap.begin(), release_heap.end(), released_later);
    }
  }
  if (release_heap.empty()) return;
  const sc_time& next = release_heap.front()->next_release_at;
  note_wake_at(next);
  next_trigger(next - simulated_time());
}

}  // namespace zemlo
