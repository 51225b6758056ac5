/*
 * Defines two counters that start at zero and an empty cache hook.
 */
#include "annotation_plugin/annotation_counters.h"

unsigned long long uc_segment_time = 0;
unsigned long long uc_segment_instr = 0;

void ic_insert_line(icache_line_s*) {}
