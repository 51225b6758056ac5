// Task functions of the XML examples, loaded by zemlo-xml from this shared
// library. Under a static schedule each task hands the processor on with
// yield() once its step is done; a periodic task waits for its next release.
#include "zemlo.h"

using namespace zemlo;

namespace {
// Channels are found by name in the library's registries; a channel the
// description does not declare, or declares with another token type, is an
// error that names it.
fifo_buffer<int>& channel(const char* name) { return fifo_buffer_by_name<int>(name); }
}  // namespace

extern "C" {

// A periodic task: one job of its WCET per period.
void periodic_job() {
  for (;;) {
    consume_WCET();
    wait_period();
  }
}

// One step of work per turn.
void step_task() {
  for (;;) {
    consume_WCET();
    yield();
  }
}

void producer() {
  for (int sample = 0;; ++sample) {
    consume_WCET();
    channel("samples").write(sample);
    yield();
  }
}

// A two-tap moving average.
void filter() {
  int previous = 0;
  for (;;) {
    const int sample = channel("samples").read();
    consume_WCET();
    channel("filtered").write((sample + previous) / 2);
    previous = sample;
    yield();
  }
}

void consumer() {
  long long sum = 0;
  for (;;) {
    sum += channel("filtered").read();
    consume_WCET();
    yield();
  }
}
}
