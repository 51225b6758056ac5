// Tests of the TDMA bus.
#include "harness.h"
