// The TDMA bus.
