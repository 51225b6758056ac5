// Timed driver: wall time per simulated job and per scheduling decision for
// N periodic tasks under a preemptive fixed-priority scheduler, beside the
// kernel's own cost of a thread switch (two threads passing an event back and
// forth). Each scenario runs in a forked child: the kernel elaborates once per
// process.
#include "zemlo.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace sc_core;
using namespace zemlo;

namespace {

unsigned long long jobs_done = 0;

void periodic_job() {
  for (;;) {
    consume_WCET();
    ++jobs_done;
    wait_period();
  }
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// N tasks with periods among 1, 2, 4, 5, 10 and 20 ms and a total utilisation
// of about 0.7, simulated until about `jobs` jobs have completed.
void run_spine(unsigned n, unsigned long long jobs) {
  static const double periods_ms[] = {1, 2, 4, 5, 10, 20};
  taskset_by_name_t* set = new taskset_by_name_t();
  double jobs_per_ms = 0;
  for (unsigned i = 0; i < n; ++i) {
    const double p = periods_ms[i % 6];
    task_info_t* t = new task_info_t(("task_" + std::to_string(i)).c_str(), periodic_job, SYSTEM_TASK);
    t->set_Period(sc_time(p, SC_MS));
    t->set_WCET(sc_time(p * 0.7 / n * 1000.0, SC_US));
    (*set)[t->name()] = t;
    jobs_per_ms += 1.0 / p;
  }
  scheduler* s = new scheduler(set, "rtos");
  s->map_to(new processing_element("cpu"));
  s->set_preemptive();
  s->set_rate_monotonic();
  set_global_simulation_time_limit(sc_time(jobs / jobs_per_ms, SC_MS));
  sc_report_handler::set_actions(SC_WARNING, SC_DO_NOTHING);
  sc_report_handler::set_actions(SC_INFO, SC_DO_NOTHING);

  const auto t0 = std::chrono::steady_clock::now();
  sc_start();
  const double wall = seconds_since(t0);
  std::printf("spine N=%-5u simulated %-10s jobs %-8llu schedulings %-8llu wall %.3f s | %.3f us/job  %.3f us/scheduling\n",
              n, sc_time_stamp().to_string().c_str(), jobs_done, s->get_number_of_schedulings(), wall,
              wall * 1e6 / static_cast<double>(jobs_done),
              wall * 1e6 / static_cast<double>(s->get_number_of_schedulings()));
}

struct ping_pong : sc_module {
  sc_event ping, pong;
  unsigned long long rounds, done = 0;
  ping_pong(sc_module_name n, unsigned long long r) : sc_module(n), rounds(r) {
    sc_spawn([this] {
      for (;;) {
        ping.notify(SC_ZERO_TIME);
        wait(pong);
        if (++done == rounds) sc_stop();
      }
    }, "a");
    sc_spawn([this] {
      for (;;) {
        wait(ping);
        pong.notify(SC_ZERO_TIME);
      }
    }, "b");
  }
};

void run_baseline(unsigned long long rounds) {
  ping_pong* pp = new ping_pong("pp", rounds);
  sc_report_handler::set_actions(SC_INFO, SC_DO_NOTHING);
  const auto t0 = std::chrono::steady_clock::now();
  sc_start();
  const double wall = seconds_since(t0);
  const double switches = 2.0 * static_cast<double>(pp->done);
  std::printf("kernel baseline: %llu rounds, %.0f thread switches, wall %.3f s | %.3f us/switch\n", pp->done,
              switches, wall, wall * 1e6 / switches);
}

void in_child(void (*fn)(unsigned long long, unsigned), unsigned long long a, unsigned b) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    fn(a, b);
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("scenario failed (status %d)\n", status);
}

}  // namespace

int sc_main(int argc, char* argv[]) {
  const unsigned long long jobs = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200000;
  in_child([](unsigned long long r, unsigned) { run_baseline(r); }, jobs, 0);
  for (unsigned n : {10u, 100u, 1000u}) in_child([](unsigned long long j, unsigned n) { run_spine(n, j); }, jobs, n);
  return 0;
}
