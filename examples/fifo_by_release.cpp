// A dispatch policy of one's own (fifo_by_release_policy.h), registered by
// name and chosen like the built-in ones. Two periodic tasks that use the
// processor fully (U = 1): first in, first out by release meets every
// deadline, where rate monotonic lets B miss its first one.
//
//   fifo_by_release                  the registered policy
//   fifo_by_release rate_monotonic   any registered policy, by its name
#include "zemlo.h"

#include <iostream>
#include <string>

#include "fifo_by_release_policy.h"

using namespace sc_core;
using namespace zemlo;

namespace {
void periodic_body() {
  for (;;) {
    consume_WCET();
    wait_period();
  }
}
}  // namespace

int sc_main(int argc, char* argv[]) {
  register_dispatch_policy<fifo_by_release_policy>("fifo_by_release");
  const std::string policy = argc > 1 ? argv[1] : "fifo_by_release";

  task_info_t a("A", periodic_body, SYSTEM_TASK);
  a.set_WCET(sc_time(2, SC_MS));
  a.set_Period(sc_time(4, SC_MS));
  task_info_t b("B", periodic_body, SYSTEM_TASK);
  b.set_WCET(sc_time(3, SC_MS));
  b.set_Period(sc_time(6, SC_MS));
  taskset_by_name_t taskset{{a.name(), &a}, {b.name(), &b}};

  processing_element cpu("cpu");
  scheduler rtos(&taskset, "rtos");
  rtos.map_to(&cpu);
  rtos.set_preemptive();
  rtos.set_dispatch_policy(policy);               // an unknown name lists the registered ones
  rtos.set_sufficient_global_simulation_time(2);  // two hyperperiods: 24 ms
  rtos.trace_gantt(policy + "_gantt.svg");

  sc_start();

  std::cout << "Dispatch policy: " << rtos.get_dispatch_policy_name() << "\n";
  std::cout << "Deadline misses: " << (rtos.miss_deadlines() ? "yes" : "none") << "\n";
  rtos.report_response_times();
  std::cout << "Gantt chart written to " << policy << "_gantt.svg\n";
  return 0;
}
