// A consume() that does nothing, so that application code annotated with
// timing calls builds and runs natively, without the timing model.
#ifndef ZEMLO_SYSTEM_LEVEL_BYPASS_H
#define ZEMLO_SYSTEM_LEVEL_BYPASS_H

#include <systemc>

void consume(sc_core::sc_time t);

#endif
