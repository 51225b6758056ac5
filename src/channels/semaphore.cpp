/*
 * Brackets the SystemC semaphore wait; the qualified call reaches the base, not this override.
 */
#include "synch_comm/semaphore.h"

#include "task_sync.h"

namespace zemlo {

int semaphore::wait() {
  task_info_t* task = begin_comm_sync_wait("semaphore::wait");
  const int result = sc_core::sc_semaphore::wait();
  end_comm_sync_wait(task);
  return result;
}

}  // namespace zemlo
