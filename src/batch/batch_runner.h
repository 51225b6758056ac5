// Many design points in one prepared process: zemlo-xml --batch=LIST starts
// once (its libraries loaded, their static state built) and runs each point
// of the list in a child forked from that process, so that a point costs
// what its own work costs. Each child elaborates a fresh kernel on a fresh
// copy of the process, and ends as a run of its own would: its document,
// its log and its exit status are those of `zemlo-xml` run on that line.
#ifndef ZEMLO_BATCH_BATCH_RUNNER_H
#define ZEMLO_BATCH_BATCH_RUNNER_H

namespace zemlo {

// The run of one point: its command line in (argv[0] the program's name),
// its exit status out; and what every run does first and alike, done once
// by the batch before its points start.
typedef int (*point_runner_t)(int argc, char* argv[]);
typedef void (*point_preparation_t)();

// Whether the command line asks for a batch (an argument --batch=LIST).
bool batch_requested(int argc, char* argv[]);

// Runs the points of the list that --batch names, up to --jobs at a time,
// each under the batch's --timeout unless its line gives its own. Returns
// twice over: in the batch process, its exit status once every point has
// ended (0: every line ran, whatever its outcome; 1: the command line or
// the list was refused, or a line was, or a point's status could not be
// recorded; 128 + n: stopped by signal n); in the child of each point, the
// status run_point returned for it, for the caller to return from main as
// a run of its own does.
int run_batch(int argc, char* argv[], point_preparation_t prepare, point_runner_t run_point);

// The usage of the batch, for --help.
const char* batch_usage();

}  // namespace zemlo

#endif
