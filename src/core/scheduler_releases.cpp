// The release timer of a scheduler: one method process for the periodic
// releases of all its tasks, woken at the earliest next release.
#include <algorithm>

#include "global_elements.h"
#include "scheduler.h"
#include "task_info.h"

namespace zemlo {

using namespace sc_core;

// A min-heap on the next release, then the task set's order. The keys sit
// in the heap's entries, so that ordering it reads no task.
bool scheduler::released_later(const release_entry_t& a, const release_entry_t& b) {
  if (a.at != b.at) return a.at > b.at;
  return a.rank > b.rank;
}

// The first task's next release moved later: it sinks to its place (one
// pass down, where popping and pushing it would take two).
void scheduler::sift_down_first_release() {
  const std::size_t n = release_heap.size();
  std::size_t i = 0;
  for (;;) {
    std::size_t child = 2 * i + 1;
    if (child >= n) return;
    if (child + 1 < n && released_later(release_heap[child], release_heap[child + 1])) ++child;
    if (!released_later(release_heap[i], release_heap[child])) return;
    std::swap(release_heap[i], release_heap[child]);
    i = child;
  }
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
    const unsigned r = rank++;
    if (!t->is_periodic() || t->Period == SC_ZERO_TIME) continue;
    release_heap.push_back({t->Period, r, t});
  }
  std::make_heap(release_heap.begin(), release_heap.end(), released_later);
}

void scheduler::release_proc() {
  if (!releases_started) {
    start_releases();
  } else {
    const sc_time& now = simulated_time();
    while (!release_heap.empty() && release_heap.front().at == now) {
      release_entry_t& first = release_heap.front();
      first.task->release_now();
      first.at += first.task->Period;
      sift_down_first_release();
    }
  }
  if (release_heap.empty()) return;
  const sc_time& next = release_heap.front().at;
  note_wake_at(next);
  next_trigger(next - simulated_time());
}

}  // namespace zemlo
