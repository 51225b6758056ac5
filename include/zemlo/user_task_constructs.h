// The calls a task body makes to spend processor time and give it up.
#ifndef ZEMLO_USER_TASK_CONSTRUCTS_H
#define ZEMLO_USER_TASK_CONSTRUCTS_H

#include <systemc>

namespace zemlo {

// Spends comp_time of granted processor time; a preempted consumption
// resumes where it stopped.
void consume(sc_core::sc_time comp_time);
// consume() of the calling task's WCET.
void consume_WCET();
// Gives the processor back to the scheduler; returns when granted again.
void yield();
// Ends the current job; returns at the next release, holding the processor.
void wait_period();

}  // namespace zemlo

#endif
