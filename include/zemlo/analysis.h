// Schedulability analysis of a periodic task set on one processor: pure
// functions over plain figures, usable without a model or a kernel.
//
// Times are whole numbers of any one unit the caller chooses (the library's
// front end passes the kernel's resolution, so nothing is rounded). Every
// task is periodic, released first at 0 with its period T (> 0), executes
// for at most C and has a relative deadline D, which may be shorter than,
// equal to or longer than T. A smaller priority number is a higher priority;
// tasks of equal priority are each taken to interfere with the other, since
// the scheduler orders them arbitrarily.
//
// The scheduler's own time is charged as it spends it: each scheduling pass
// keeps the processor for `scheduling_time`, and a pass follows each event
// the scheduler listens to. The analyses charge every job two passes, one at
// its release and one at its end, and one pass already under way when a
// busy period starts. Under preemptive fixed priorities a lower-priority
// release also costs a pass (the scheduler re-decides, and picks the running
// task again), and so does each tick of time slicing. Passes the scheduler
// merges (events during a pass) only make the bounds pessimistic.
#ifndef ZEMLO_ANALYSIS_H
#define ZEMLO_ANALYSIS_H

#include <cstdint>
#include <vector>

namespace zemlo {
namespace analysis {

using ticks_t = std::uint64_t;

struct task_t {
  ticks_t C = 0;          // worst-case execution time
  ticks_t T = 0;          // period (> 0)
  ticks_t D = 0;          // relative deadline
  unsigned priority = 0;  // smaller is higher (fixed-priority analyses only)
};

struct overheads_t {
  ticks_t scheduling_time = 0;  // one scheduling pass
  ticks_t tick = 0;             // the tick period of time slicing; 0: no ticks
};

struct task_bound_t {
  bool bounded = false;  // false: the busy period does not end (overload)
  ticks_t response = 0;  // the worst response time over the jobs, when bounded
};

struct result_t {
  bool schedulable = false;
  // Per task, in the order given: filled by the response-time analyses,
  // empty for a test that gives a verdict only.
  std::vector<task_bound_t> bounds;
};

// Exact response-time analysis under preemptive fixed priorities, with any
// deadlines: every job of the level-i busy period from a critical instant.
result_t fixed_priority_preemptive(const std::vector<task_t>& tasks, const overheads_t& overheads = {});

// Response-time analysis under non-preemptive fixed priorities (each job
// runs to its end once started): every job of the level-i busy period, with
// blocking by the longest lower-priority job (Davis, Burns, Bril and
// Lukkien, 2007).
result_t fixed_priority_non_preemptive(const std::vector<task_t>& tasks, const overheads_t& overheads = {});

// The processor-demand test of preemptive earliest-deadline-first
// scheduling, checked at the deadlines by Quick convergence Processor-demand
// Analysis (Zhang and Burns, 2009): a verdict, no bounds. Exact when the
// scheduling time is 0; ticks are not modelled.
result_t edf_preemptive(const std::vector<task_t>& tasks, ticks_t scheduling_time = 0);

// Worst-case response times under preemptive earliest-deadline-first
// scheduling, any deadlines (Spuri, Analysis of deadline scheduled real-time
// systems, INRIA RR-2772, 1996): for task i, every offset a in the
// synchronous busy period at which a job of i, released at a, has its
// deadline a + D_i on a deadline of some task; the other tasks released
// together at 0 as often as they may, i's earlier jobs at a - T_i, a - 2 T_i
// and so on. The jobs that can delay the job at a are those with deadlines
// up to a + D_i (a tie may go against it); its response is the end of their
// work, less a. Exact for sporadic tasks with no scheduling time; for
// periodic tasks released together an upper bound.
//
// With a scheduling time, each job is charged its two passes as in the
// other analyses, every release before the job ends one pass (the scheduler
// re-decides at each release), and a pass under way when the busy period
// starts. The verdict is the bounds against the deadlines.
//
// The work grows with the number of offsets times the number of tasks:
// beyond `max_steps` of it the function gives up and returns no bounds
// (empty `bounds`, not schedulable): the verdict is then the
// processor-demand test's alone.
result_t edf_preemptive_response_times(const std::vector<task_t>& tasks, ticks_t scheduling_time = 0,
                                       std::uint64_t max_steps = 50000000);

}  // namespace analysis
}  // namespace zemlo

#endif
