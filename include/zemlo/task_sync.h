// The bracket around a blocking channel access or synchronisation wait in a
// task body: the task is seen as waiting on communication while blocked, and
// resumes only when it holds the processor again.
#ifndef ZEMLO_TASK_SYNC_H
#define ZEMLO_TASK_SYNC_H

namespace zemlo {

class task_info_t;

// Finds the calling task and marks it as waiting; reports an error naming
// `operation` and returns null when the caller is not a task body.
task_info_t* begin_comm_sync_wait(const char* operation);
// Clears the mark and waits for the grant if the task lost it meanwhile.
void end_comm_sync_wait(task_info_t* task);

}  // namespace zemlo

#endif
