// The wall-time limit of a zemlo-xml run (--timeout=seconds).
#ifndef ZEMLO_XML_ZEMLO_XML_TIMEOUT_H
#define ZEMLO_XML_ZEMLO_XML_TIMEOUT_H

#include <string>

namespace zemlo {

// The exit status of a run ended by its time-out: that of every run that
// leaves the error document.
const int timed_out_status = 255;

// The reason the error document of a run that timed out gives.
std::string timed_out_reason(unsigned seconds);

// From now on, a run still going after that many seconds of wall time
// (monotonic clock) writes the error document, kind non-fatal, with
// timed_out_reason as its reason, to output_path (relative to the current
// directory of this call) and ends with timed_out_status, wherever it is:
// in the builders, in the kernel, or in task code. Should the document not
// be written whole, none is left and the status is 1. The document is
// composed here, so that nothing is composed when the time comes. Reports
// an error when the timer cannot be set.
void arm_run_timeout(unsigned seconds, const char* output_path);

}  // namespace zemlo

#endif
