// A producer, a filter and a consumer on two processors joined by a TDMA
// bus. The producer's PE has a network interface, so its tasks hand their
// transfers to it and go on; the consumer waits for each token to cross.
#include "zemlo.h"

#include <iostream>

using namespace sc_core;
using namespace zemlo;

namespace {
fifo_buffer<int>* samples;   // producer -> filter, inside PE1
fifo_buffer<int>* filtered;  // filter -> consumer, across the bus

void producer() {
  for (int n = 0;; ++n) {
    consume(sc_time(100, SC_US));
    samples->write(n);
    wait_period();
  }
}

void filter() {
  int previous = 0;
  for (;;) {
    const int sample = samples->read();
    consume(sc_time(200, SC_US));
    filtered->write((sample + previous) / 2);
    previous = sample;
    wait_period();
  }
}

void consumer() {
  for (;;) {
    filtered->read();
    consume(sc_time(150, SC_US));
    wait_period();
  }
}
}  // namespace

int sc_main(int, char*[]) {
  task_info_t producer_task("producer", producer, SYSTEM_TASK);
  task_info_t filter_task("filter", filter, SYSTEM_TASK);
  task_info_t consumer_task("consumer", consumer, SYSTEM_TASK);
  for (task_info_t* t : {&producer_task, &filter_task, &consumer_task}) t->set_Period(sc_time(1, SC_MS));

  samples = new fifo_buffer<int>("samples", 4, "producer", "filter");
  filtered = new fifo_buffer<int>("filtered", 4, "filter", "consumer");
  filtered->set_message_size(250);
  for (fifo_buffer<int>* ch : {samples, filtered}) {
    ch->measure_write_throughput();
    ch->measure_read_throughput();
  }

  processing_element pe1("PE1"), pe2("PE2");
  pe1.set_has_netif();
  // Four 10 us slots of 100 payload bits in a 40 us cycle; PE1 owns two.
  tdma_bus bus(4, sc_time(10, SC_US), 100, sc_time(40, SC_US), SC_ZERO_TIME, "bus");
  pe1.connect(&bus);
  pe2.connect(&bus);
  bus.allocate_channels(&pe1, 2);
  bus.allocate_channels(&pe2, 1);

  taskset_by_name_t on_pe1{{producer_task.name(), &producer_task}, {filter_task.name(), &filter_task}};
  taskset_by_name_t on_pe2{{consumer_task.name(), &consumer_task}};
  scheduler rtos1(&on_pe1, "rtos1"), rtos2(&on_pe2, "rtos2");
  rtos1.map_to(&pe1);
  rtos2.map_to(&pe2);
  for (scheduler* s : {&rtos1, &rtos2}) {
    s->set_preemptive();
    s->set_rate_monotonic();
  }
  set_global_simulation_time_limit(sc_time(20, SC_MS));

  sc_start();

  std::cout << "\nSimulated time: " << sc_time_stamp() << "\n";
  for (fifo_buffer<int>* ch : {samples, filtered})
    std::cout << "Channel " << ch->name() << ": written " << ch->get_write_throughput("K") << " kbit/s, read "
              << ch->get_read_throughput("K") << " kbit/s, one token every " << ch->get_read_period("u") << " us\n";
  rtos1.report_response_times();
  rtos2.report_response_times();
  std::cout << "PE1 utilization: " << rtos1.get_platform_utilization()
            << ", PE2 utilization: " << rtos2.get_platform_utilization() << "\n";
  return 0;
}
