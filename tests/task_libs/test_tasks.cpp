// Task functions of the application-builder tests, loaded by zemlo-xml's
// builders with dlopen/dlsym. Each body writes what it does, with the time,
// to a log that the tests read through zemlo_test_log().
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zemlo.h"

#include "fifo_by_release_policy.h"

using namespace sc_core;
using namespace zemlo;

namespace {
std::string log_text;

// The examples' policy of one's own, registered as the library is loaded:
// a description whose tasks come from this library can name it.
[[maybe_unused]] const bool fifo_registered = (register_dispatch_policy<fifo_by_release_policy>("fifo_by_release"), true);

void note(const std::string& what) { log_text += what + "@" + sc_time_stamp().to_string() + ";"; }

// The channels are looked up by name in the front end's registries.
fifo_buffer<int>* int_channel(const char* name) {
  auto it = fifo_buffer_int.find(name);
  if (it == fifo_buffer_int.end()) {
    ZEMLO_ERROR(std::string("test task library: no int channel ") + name);
    return nullptr;
  }
  return it->second;
}
}  // namespace

extern "C" {

const char* zemlo_test_log() { return log_text.c_str(); }

// Periodic: one WCET per job.
void worker_job() {
  for (;;) {
    consume_WCET();
    note("worker");
    wait_period();
  }
}

// Periodic, but each job takes twice the WCET it declares.
void overrun_job() {
  for (;;) {
    consume_WCET();
    consume_WCET();
    wait_period();
  }
}

// Periodic: one WCET, then one token (1, 2, 3...) on channel "data".
void producer_job() {
  int n = 0;
  for (;;) {
    consume_WCET();
    int_channel("data")->write(++n);
    note("produced " + std::to_string(n));
    wait_period();
  }
}

// Consumes its WCET, then the time left until 500 us, computed without
// checking that 500 us are still ahead: negative once the WCET is longer.
void negative_consume_job() {
  consume_WCET();
  consume(sc_time(500, SC_US) - sc_time_stamp());
}

// Changes the CPI of its own processing element once running, when it may
// no longer be changed.
void late_cpi_job() {
  consume_WCET();
  find_task_of_current_process()->get_scheduler()->get_PE()->set_CPI(2);
}

// Looks channel "samples" up with token type double.
void double_samples_job() {
  consume_WCET();
  fifo_buffer_by_name<double>("samples").write(1.0);
}

// Reads channel "data" for ever, spending its WCET on each token.
void consumer_job() {
  for (;;) {
    const int v = int_channel("data")->read();
    note("consumed " + std::to_string(v));
    consume_WCET();
  }
}

// Reads the input channel "in" fed by the environment.
void listener_job() {
  for (;;) {
    const int v = int_channel("in")->read();
    note("heard " + std::to_string(v));
    consume_WCET();
  }
}

// Initialisation function of channel "data": one token before the start.
void fill_data() {
  int_channel("data")->initial_write(100);
  note("filled data");
}

// Environment task: three stimuli, one per millisecond, on channel "in".
void env_stimulus() {
  for (int k = 1; k <= 3; ++k) {
    sc_core::wait(sc_time(1, SC_MS));
    int_channel("in")->write(10 * k);
    note("stimulus " + std::to_string(10 * k));
  }
}

// Other environment body, never run by the tests.
void env_idle() {}

// A system task body that returns at once: the simulation has nothing to do.
void return_at_once() {}

// A task body that crashes the program.
void crash_job() { std::abort(); }

// Task bodies that never give the kernel back its thread: one computes for
// ever, one waits in a system call for ever.
void spin_forever() {
  volatile unsigned long long n = 0;
  for (;;) n = n + 1;
}
void block_forever() {
  for (;;) pause();
}

}

// A task body written in C++ without extern "C": its symbol is mangled, so
// the name a description gives cannot find it.
void cpp_named_job() { consume_WCET(); }

extern "C" {

// Task bodies that end the program from the middle of a run: with the
// status of a success, and with another.
void exit_success_job() {
  consume_WCET();
  std::exit(0);
}
void exit_failure_job() {
  consume_WCET();
  std::exit(3);
}

// A task body that takes memory until there is none.
void exhaust_memory_job() {
  std::vector<char*> kept;
  for (;;) {
    char* block = new char[1 << 24];
    std::memset(block, 1, 1 << 24);
    kept.push_back(block);
  }
}
}

extern "C" {
// A task body that keeps the time-out's signal from ever arriving, then
// waits for ever: only a kill from outside ends it.
void ignore_time_out_job() {
  sigset_t timer;
  sigemptyset(&timer);
  sigaddset(&timer, SIGRTMIN);
  pthread_sigmask(SIG_BLOCK, &timer, nullptr);
  for (;;) pause();
}
}
