/*
 * Makes consume a no-op that ignores its time argument.
 */
#include "system_level_bypass/system_level_bypass.h"

void consume(sc_core::sc_time) {}
