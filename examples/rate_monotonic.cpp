// Three periodic tasks on one preemptive rate-monotonic RTOS, simulated for
// three hyperperiods, with a VCD trace of the scheduler and task states, a
// Gantt chart of the schedule and its timeline trace for Perfetto.
#include "zemlo.h"

#include <iostream>

using namespace sc_core;
using namespace zemlo;

namespace {
// Each body spends its worst-case execution time, then waits for its period.
void periodic_body() {
  for (;;) {
    consume_WCET();
    wait_period();
  }
}
}  // namespace

int sc_main(int, char*[]) {
  task_info_t sensor("sensor", periodic_body, SYSTEM_TASK);
  sensor.set_WCET(sc_time(1, SC_MS));
  sensor.set_Period(sc_time(4, SC_MS));

  task_info_t control("control", periodic_body, SYSTEM_TASK);
  control.set_WCET(sc_time(2, SC_MS));
  control.set_Period(sc_time(6, SC_MS));

  task_info_t logger("logger", periodic_body, SYSTEM_TASK);
  logger.set_WCET(sc_time(3, SC_MS));
  logger.set_Period(sc_time(12, SC_MS));

  taskset_by_name_t taskset;
  for (task_info_t* t : {&sensor, &control, &logger}) taskset[t->name()] = t;

  processing_element cpu("cpu");
  cpu.set_clock_period_ns(5);  // 200 MHz

  scheduler rtos(&taskset, "rtos");
  rtos.map_to(&cpu);
  rtos.set_preemptive();
  rtos.set_rate_monotonic();
  rtos.set_sufficient_global_simulation_time(3);  // three hyperperiods: 36 ms
  rtos.trace_utilizations();                      // rtos_trace.vcd: scheduler and task states
  rtos.trace_gantt("rate_monotonic_gantt.svg");
  rtos.trace_timeline("rate_monotonic_timeline.json");

  std::cout << "Task-set utilization: " << utilization(taskset) << "\n";
  std::cout << "Hyperperiod: " << get_hyperperiod(taskset) << "\n";

  sc_start();

  std::cout << "Simulated time: " << sc_time_stamp() << "\n";
  std::cout << "Schedulings: " << rtos.get_number_of_schedulings() << "\n";
  std::cout << "Context switches: " << rtos.get_number_of_context_switches() << "\n";
  std::cout << "Deadline misses: " << (rtos.miss_deadlines() ? "yes" : "none") << "\n";
  rtos.report_miss_deadlines();
  rtos.report_response_times();
  for (task_info_t* t : {&sensor, &control, &logger})
    std::cout << "Utilization of " << t->name() << ": " << rtos.get_task_utilization(t->name()) << "\n";
  std::cout << "Scheduler utilization: " << rtos.get_scheduler_utilization() << "\n";
  std::cout << "Platform utilization: " << rtos.get_platform_utilization() << "\n";
  std::cout << "Trace written to rtos_trace.vcd, Gantt chart to rate_monotonic_gantt.svg, timeline trace to "
               "rate_monotonic_timeline.json\n";
  return 0;
}
