// The schedulability analysis of every RTOS beside its simulation: run once
// the simulation has ended, checked against it, and read by the output
// documents.
#ifndef ZEMLO_XML_ZEMLO_XML_SCHEDULABILITY_H
#define ZEMLO_XML_ZEMLO_XML_SCHEDULABILITY_H

#include <systemc>

#include <string>
#include <vector>

#include "scheduler_analysis.h"
#include "zemlo_types.h"

namespace zemlo {

// Analyses each RTOS and reports, as errors, each simulated worst response
// time above its analysed bound and each deadline missed under a verdict of
// schedulable.
void analyse_and_check_rtos(std::vector<scheduler*>& RTOS);

// The analysis of an RTOS (made at the first question).
const scheduler_analysis_t& analysis_of(scheduler& s);
// The analysed worst response time of a task, or false and what to write
// instead: "none" when its RTOS's analysis gives no bounds, "unbounded"
// when the analysis finds its busy period endless.
bool analysed_max_response_time(task_info_t& t, sc_core::sc_time& bound, std::string& instead);

}  // namespace zemlo

#endif
