// Static properties of a task set.
#ifndef ZEMLO_TASKSET_FUNCTIONS_H
#define ZEMLO_TASKSET_FUNCTIONS_H

#include <systemc>

#include "zemlo_types.h"

namespace zemlo {

bool is_periodic(taskset_by_name_t& taskset);
sc_core::sc_time get_hyperperiod(taskset_by_name_t& taskset);
// Whether get_hyperperiod can answer within the kernel's longest time.
bool hyperperiod_fits_kernel_time(taskset_by_name_t& taskset);
double utilization(taskset_by_name_t& taskset);
double density(taskset_by_name_t& taskset);

}  // namespace zemlo

#endif
