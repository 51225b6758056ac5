// Timed driver of the scheduler core: wall time per simulated job for a named
// peer task set and for N periodic tasks under rate monotonic and earliest
// deadline first, beside the kernel's own cost of a thread switch (two
// threads passing an event back and forth), and the memory a task costs
// beside the kernel's floor for it (a module with one thread).
//
//   spine_bench                 every scenario
//   spine_bench <scenario>...   some of them: baseline, peer, rm<N>, edf<N>, memory
//   spine_bench --jobs J ...    about J jobs per scenario (default 200000; the peer set: 100 s)
//
// Each scenario runs in a forked child (the kernel elaborates once per
// process); elaboration is kept out of the timed window, and each timing is
// the best of --repeat runs (default 3).
#include "zemlo.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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

long rss_bytes() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * sysconf(_SC_PAGESIZE);
}

void quiet_reports() {
  sc_report_handler::set_actions(SC_WARNING, SC_DO_NOTHING);
  sc_report_handler::set_actions(SC_INFO, SC_DO_NOTHING);
}

struct task_def {
  double period_ms, wcet_ms;
};

// One scheduler on one processor, distinct user priorities (no duplicate
// listing), the tasks in the given order.
scheduler* build(const std::vector<task_def>& defs, bool edf) {
  taskset_by_name_t* set = new taskset_by_name_t();
  for (size_t i = 0; i < defs.size(); ++i) {
    task_info_t* t = new task_info_t(("task_" + std::to_string(i)).c_str(), periodic_job, SYSTEM_TASK);
    t->set_Period(sc_time(defs[i].period_ms, SC_MS));
    t->set_WCET(sc_time(defs[i].wcet_ms, SC_MS));
    t->set_priority(static_cast<unsigned>(i + 1));
    (*set)[t->name()] = t;
  }
  scheduler* s = new scheduler(set, "rtos");
  s->map_to(new processing_element("cpu"));
  s->set_preemptive();
  if (edf)
    s->set_earliest_deadline_first();
  else
    s->set_rate_monotonic();
  return s;
}

// N tasks with periods among 1, 2, 4, 5, 10 and 20 ms and a total
// utilisation of about 0.7.
std::vector<task_def> spine_set(unsigned n, double scale = 1.0) {
  static const double periods_ms[] = {1, 2, 4, 5, 10, 20};
  std::vector<task_def> defs;
  for (unsigned i = 0; i < n; ++i) {
    const double p = periods_ms[i % 6] * scale;
    defs.push_back({p, std::max(0.001, std::floor(p * 0.7 / n * 1e6) / 1e6)});
  }
  return defs;
}

double jobs_per_ms(const std::vector<task_def>& defs) {
  double r = 0;
  for (const auto& d : defs) r += 1.0 / d.period_ms;
  return r;
}

// Elaborates, then times the simulation up to the limit.
void timed_run(const char* label, const std::vector<task_def>& defs, bool edf, sc_time limit) {
  quiet_reports();
  scheduler* s = build(defs, edf);
  set_global_simulation_time_limit(limit);
  sc_start(SC_ZERO_TIME);
  const sc_dt::uint64 deltas0 = sc_delta_count();
  const auto t0 = std::chrono::steady_clock::now();
  sc_start();
  const double wall = seconds_since(t0);
  const double jobs = static_cast<double>(jobs_done);
  std::printf("%-10s N=%-6zu %-4s simulated %-8s jobs %-9llu schedulings %-9llu wall %7.3f s | %6.3f us/job  %5.2f M jobs/s  "
              "%4.1f deltas/job\n",
              label, defs.size(), edf ? "EDF" : "RM", sc_time_stamp().to_string().c_str(), jobs_done,
              s->get_number_of_schedulings(), wall, wall * 1e6 / jobs, jobs / wall / 1e6,
              static_cast<double>(sc_delta_count() - deltas0) / jobs);
}

// The peer set: ten tasks, rate monotonic, preemptive, no scheduling time,
// 100 s simulated, or about `jobs` jobs when given.
void run_peer(unsigned long long jobs) {
  const std::vector<task_def> peer = {{10, 1.399321}, {40, 0.458812}, {40, 0.828731}, {50, 5.374858},
                                      {10, 0.550889}, {100, 6.618946}, {40, 1.591876}, {25, 0.725405},
                                      {100, 20.867569}, {20, 0.432300}};
  timed_run("peer", peer, false,
            jobs == 0 ? sc_time(100, SC_SEC) : sc_time(static_cast<double>(jobs) / jobs_per_ms(peer), SC_MS));
}

void run_spine(unsigned n, bool edf, unsigned long long jobs) {
  const std::vector<task_def> defs = spine_set(n);
  timed_run("spine", defs, edf, sc_time(static_cast<double>(jobs) / jobs_per_ms(defs), SC_MS));
}

// RSS after elaboration and after 10 s, 1000 s and 10 000 s simulated, for
// 100 tasks with periods from 100 ms to 2 s; bytes per task from 10 000
// tasks. A one-off allocation shows in one interval; a leak in both.
void run_memory() {
  quiet_reports();
  const long before = rss_bytes();
  const std::vector<task_def> defs = spine_set(100, 100.0);
  scheduler* s = build(defs, false);
  (void)s;
  set_global_simulation_time_limit(sc_time(10000, SC_SEC));
  sc_start(SC_ZERO_TIME);
  const long elaborated = rss_bytes();
  sc_start(sc_time(10, SC_SEC));
  const long at10 = rss_bytes();
  sc_start(sc_time(990, SC_SEC));
  const long at1000 = rss_bytes();
  const unsigned long long jobs_at1000 = jobs_done;
  sc_start();
  const long at10000 = rss_bytes();
  std::printf("memory     N=100    RM   RSS elaborated %ld KB, at 10 s %ld KB, at 1000 s %ld KB, at %s %ld KB "
              "(growth %ld KB, then %ld KB; %llu and %llu jobs); model %ld KB\n",
              elaborated / 1024, at10 / 1024, at1000 / 1024, sc_time_stamp().to_string().c_str(), at10000 / 1024,
              (at1000 - at10) / 1024, (at10000 - at1000) / 1024, jobs_at1000, jobs_done - jobs_at1000,
              (elaborated - before) / 1024);
}

void run_bytes_per_task(unsigned n) {
  quiet_reports();
  const long before = rss_bytes();
  const std::vector<task_def> defs = spine_set(n, 100.0);
  build(defs, false);
  set_global_simulation_time_limit(sc_time(2, SC_SEC));  // every task has run
  sc_start();
  const long after = rss_bytes();
  std::printf("memory     N=%-6u RM   RSS of the model after every task ran: %ld KB, %ld bytes per task\n", n,
              (after - before) / 1024, (after - before) / static_cast<long>(n));
}

// The kernel's own floor for the same count: a module with one thread that
// has run and waits on an event of its own, which is what a task needs at
// the least (the thread's stack is a page of its own).
struct waiting_thread : sc_module {
  sc_event wake;
  explicit waiting_thread(sc_module_name n) : sc_module(n) {
    sc_spawn([this] {
      for (;;) wait(wake);
    }, "body");
  }
};

void run_kernel_bytes_per_thread(unsigned n) {
  quiet_reports();
  const long before = rss_bytes();
  for (unsigned i = 0; i < n; ++i) new waiting_thread(("task_" + std::to_string(i)).c_str());
  sc_start(1, SC_NS);
  const long after = rss_bytes();
  std::printf("kernel     N=%-6u      RSS of a module with one thread waiting on its event: %ld bytes each\n", n,
              (after - before) / static_cast<long>(n));
}

// What one of a task's signals costs: a kernel signal, named, in a module.
struct five_signals : sc_module {
  sc_signal<bool> s[5];
  explicit five_signals(sc_module_name n) : sc_module(n) {}
};
struct no_signal : sc_module {
  explicit no_signal(sc_module_name n) : sc_module(n) {}
};

void run_kernel_bytes_per_signal(unsigned n) {
  quiet_reports();
  long before = rss_bytes();
  for (unsigned i = 0; i < n; ++i) new no_signal(("bare_" + std::to_string(i)).c_str());
  const long bare = rss_bytes() - before;
  before = rss_bytes();
  for (unsigned i = 0; i < n; ++i) new five_signals(("task_" + std::to_string(i)).c_str());
  const long with_signals = rss_bytes() - before;
  std::printf("kernel     N=%-6u      RSS of a signal in a module: %ld bytes each\n", n,
              (with_signals - bare) / static_cast<long>(5 * n));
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
  quiet_reports();
  sc_start(SC_ZERO_TIME);
  const auto t0 = std::chrono::steady_clock::now();
  sc_start();
  const double wall = seconds_since(t0);
  const double switches = 2.0 * static_cast<double>(pp->done);
  std::printf("kernel     ping-pong %llu rounds, %.0f thread switches, wall %.3f s | %.3f us/switch\n", pp->done,
              switches, wall, wall * 1e6 / switches);
}

// Runs fn in a child; its printed line comes back through a pipe so that the
// best of several runs can be kept.
std::string in_child(const std::function<void()>& fn) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed\n";
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    fn();
    std::fflush(stdout);
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "scenario failed (status " + std::to_string(status) + ")\n";
  return out;
}

// The line of the fastest run: the one with the smallest "wall" figure.
std::string best_of(unsigned repeat, const std::function<void()>& fn) {
  std::string best;
  double best_wall = 1e300;
  for (unsigned r = 0; r < repeat; ++r) {
    const std::string line = in_child(fn);
    const size_t at = line.find(" wall ");
    const double wall = at == std::string::npos ? 0 : std::atof(line.c_str() + at + 6);
    if (best.empty() || wall < best_wall) {
      best = line;
      best_wall = wall;
    }
  }
  return best;
}

}  // namespace

int sc_main(int argc, char* argv[]) {
  unsigned long long jobs = 200000;
  bool jobs_given = false;
  unsigned repeat = 3;
  std::vector<std::string> scenarios;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--jobs") == 0 && i + 1 < argc)
      jobs = std::strtoull(argv[++i], nullptr, 10), jobs_given = true;
    else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
      repeat = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    else
      scenarios.push_back(argv[i]);
  }
  if (scenarios.empty())
    scenarios = {"baseline", "peer",   "rm10",    "edf10",    "rm100", "edf100", "rm1000",
                 "edf1000",  "rm10000", "edf10000", "memory"};
  for (const std::string& sc : scenarios) {
    if (sc == "baseline") {
      std::fputs(best_of(repeat, [jobs] { run_baseline(jobs); }).c_str(), stdout);
    } else if (sc == "peer") {
      const unsigned long long peer_jobs = jobs_given ? jobs : 0;
      std::fputs(best_of(repeat, [peer_jobs] { run_peer(peer_jobs); }).c_str(), stdout);
    } else if (sc == "memory") {
      std::fputs(in_child(run_memory).c_str(), stdout);
      std::fputs(in_child([] { run_bytes_per_task(10000); }).c_str(), stdout);
      std::fputs(in_child([] { run_kernel_bytes_per_thread(10000); }).c_str(), stdout);
      std::fputs(in_child([] { run_kernel_bytes_per_signal(10000); }).c_str(), stdout);
    } else if (sc.rfind("rm", 0) == 0 || sc.rfind("edf", 0) == 0) {
      const bool edf = sc[0] == 'e';
      const unsigned n = static_cast<unsigned>(std::strtoul(sc.c_str() + (edf ? 3 : 2), nullptr, 10));
      std::fputs(best_of(repeat, [n, edf, jobs] { run_spine(n, edf, jobs); }).c_str(), stdout);
    } else {
      std::fprintf(stderr, "unknown scenario %s\n", sc.c_str());
      return 2;
    }
    std::fflush(stdout);
  }
  return 0;
}
