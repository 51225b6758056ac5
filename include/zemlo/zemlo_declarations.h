// Enumerations and state letters shared by tasks and schedulers.
#ifndef ZEMLO_DECLARATIONS_H
#define ZEMLO_DECLARATIONS_H

namespace zemlo {

// One ASCII letter: 'R' ready, 'E' executing, 'W' waiting for the next release
// with the processor, 'I' the same without it, 'C' blocked in communication or
// synchronisation with the processor, 'X' the same without it, 'F' finished.
typedef unsigned char task_state_t;
// The task states by name, each the letter above.
enum task_state_name : task_state_t {
  TASK_READY = 'R',
  TASK_EXECUTING = 'E',
  TASK_WAITING_WITH_PROCESSOR = 'W',
  TASK_WAITING = 'I',
  TASK_BLOCKED_WITH_PROCESSOR = 'C',
  TASK_BLOCKED = 'X',
  TASK_FINISHED = 'F',
};

enum task_role_t { SYSTEM_TASK = 0, ENV_TASK = 1 };

// NON_PREEMPTIVE_JOB: a task keeps the processor for a whole job, and gives
// it back when the job ends, when it blocks, or when its body finishes.
enum scheduler_triggering_policy_t { PREEMPTIVE = 0, COOPERATIVE = 1, NON_PREEMPTIVE = 2, NON_PREEMPTIVE_JOB = 3 };

enum scheduler_policy_t {
  STATIC_SCHEDULING = 0,
  RANDOM_SCHEDULING = 1,
  PSEUDO_RANDOM_SCHEDULING = 2,
  CYCLE_EXECUTIVE = 3,
  STATIC_PRIORITIES = 4,
  DYNAMIC_PRIORITIES = 5
};

enum static_priorities_policy_t {
  USER_PRIORITIES = 0,
  DEADLINE_MONOTONIC = 1,
  RATE_MONOTONIC = 2,
  DENSITY_MONOTONIC = 3
};

enum dynamic_priorities_policy_t { EARLIEST_DEADLINE_FIRST = 0, USER_DYNAMIC_PRIORITY_POLICY = 1 };

}  // namespace zemlo

#endif
