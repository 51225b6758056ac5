/*
 * Sets each wait on an event or event list between begin_comm_sync_wait and end_comm_sync_wait,
 * handing the task from the first to the second.
 */
#include "synch_comm/events.h"

#include "task_sync.h"

namespace zemlo {

namespace {
template <class waitable>
void bracketed_wait(waitable& w) {
  task_info_t* task = begin_comm_sync_wait("wait");
  w.wait();
  end_comm_sync_wait(task);
}
}  // namespace

void wait(memoryless_event& e) { bracketed_wait(e); }
void wait(memoryless_event_or_list& eol) { bracketed_wait(eol); }
void wait(memoryless_event_and_list& eal) { bracketed_wait(eal); }
void wait(registered_event& re) { bracketed_wait(re); }

}  // namespace zemlo
