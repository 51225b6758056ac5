// Counters and hooks exported for application code instrumented with cost
// annotations. Nothing in the library reads or writes them.
#ifndef ZEMLO_ANNOTATION_COUNTERS_H
#define ZEMLO_ANNOTATION_COUNTERS_H

struct icache_line_s {
  char num_set;
  char hit;
};
typedef icache_line_s uc_icache_line_t;

extern unsigned long long uc_segment_time;
extern unsigned long long uc_segment_instr;

void ic_insert_line(icache_line_s* line);

#endif
