// Runs a periodic task set read from a file on one scheduler, through the
// public API only, and prints every job's start and end and every task's
// deadline-miss flag, for the differential test against the reference model
// in tests/reference.
//
// Input: a header line "FP|EDF preemptive|nonpreemptive_job <horizon>", then
// one line per task "<name> <C> <T> <D> <priority>"; times in integer
// microseconds, priority 1 the highest (read under FP only).
// Output, after the run: "job <task> <k> <start> <end>" for every job that
// started (end -1 when it had not ended), then "miss <task> 0|1".
#include "zemlo.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace sc_core;
using namespace zemlo;

namespace {

constexpr std::size_t max_tasks = 16;

struct job_record {
  long long start;
  long long end;
};

struct task_line {
  std::string name;
  long long C, T, D;
  unsigned priority;
};

// Per task slot: its work per job, what its jobs did, and since when its
// task has been executing (-1 when it is not).
std::array<sc_time, max_tasks> work;
std::array<std::vector<job_record>, max_tasks> jobs;
std::array<long long, max_tasks> executing_since;
std::array<task_info_t*, max_tasks> task_of;

long long now_us() { return static_cast<long long>(sc_time_stamp().value() / 1000000); }

// A job starts where its task first executes for some time: the body is back
// from wait_period holding the processor, but may lose it at that very
// instant to a job released with it.
void state_changed(std::size_t i) {
  const bool executing = task_of[i]->state_signal.read() == 'E';
  if (executing) {
    executing_since[i] = now_us();
    return;
  }
  if (executing_since[i] >= 0 && now_us() > executing_since[i] && !jobs[i].empty() && jobs[i].back().start < 0 &&
      jobs[i].back().end < 0)
    jobs[i].back().start = executing_since[i];
  executing_since[i] = -1;
}

// A body per slot, since a body is a plain function and must know its task.
template <std::size_t I>
void periodic_body() {
  for (;;) {
    jobs[I].push_back({-1, -1});
    if (executing_since[I] >= 0) executing_since[I] = now_us();  // a late job's successor, at once
    consume(work[I]);
    if (jobs[I].back().start < 0) jobs[I].back().start = executing_since[I];
    jobs[I].back().end = now_us();
    wait_period();  // returns holding the processor, which it may lose at once
  }
}

template <std::size_t... I>
constexpr std::array<VOIDFPTR, max_tasks> make_bodies(std::index_sequence<I...>) {
  return {&periodic_body<I>...};
}
constexpr std::array<VOIDFPTR, max_tasks> bodies = make_bodies(std::make_index_sequence<max_tasks>{});

[[noreturn]] void fail(const std::string& msg) {
  std::cerr << "job_trace_driver: " << msg << "\n";
  std::exit(2);
}

}  // namespace

int sc_main(int argc, char* argv[]) {
  if (argc != 2) fail("usage: job_trace_driver <task set file>");
  std::ifstream in(argv[1]);
  if (!in) fail(std::string("cannot read ") + argv[1]);

  std::string policy, triggering;
  long long horizon = 0;
  std::string line;
  if (!std::getline(in, line)) fail("empty task set file");
  std::istringstream header(line);
  if (!(header >> policy >> triggering >> horizon) || horizon <= 0) fail("bad header line: " + line);
  if (policy != "FP" && policy != "EDF") fail("policy must be FP or EDF: " + policy);
  if (triggering != "preemptive" && triggering != "nonpreemptive_job")
    fail("triggering must be preemptive or nonpreemptive_job: " + triggering);

  std::vector<task_line> lines;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::istringstream ls(line);
    task_line t;
    if (!(ls >> t.name >> t.C >> t.T >> t.D >> t.priority) || t.C <= 0 || t.T <= 0 || t.D <= 0)
      fail("bad task line: " + line);
    lines.push_back(t);
  }
  if (lines.empty() || lines.size() > max_tasks) fail("1 to 16 tasks are needed");

  std::vector<std::unique_ptr<task_info_t>> tasks;
  taskset_by_name_t taskset;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const task_line& t = lines[i];
    work[i] = sc_time(static_cast<double>(t.C), SC_US);
    tasks.emplace_back(new task_info_t(t.name.c_str(), bodies[i], SYSTEM_TASK));
    task_info_t& task = *tasks.back();
    task.set_WCET(work[i]);
    task.set_Period(sc_time(static_cast<double>(t.T), SC_US));
    task.set_Deadline(sc_time(static_cast<double>(t.D), SC_US));
    if (policy == "FP") task.set_priority(t.priority);
    taskset[task.name()] = &task;
    task_of[i] = &task;
    executing_since[i] = -1;
    sc_spawn_options watch;
    watch.spawn_method();
    watch.dont_initialize();
    watch.set_sensitivity(&task.state_signal.value_changed_event());
    sc_spawn([i] { state_changed(i); }, sc_gen_unique_name("state_watch"), &watch);
  }

  processing_element cpu("cpu");
  scheduler rtos(&taskset, "rtos");
  rtos.map_to(&cpu);
  if (triggering == "preemptive")
    rtos.set_preemptive();
  else
    rtos.set_non_preemptive_job();
  if (policy == "FP")
    rtos.set_static_priorities_policy(USER_PRIORITIES);
  else
    rtos.set_earliest_deadline_first();
  set_global_simulation_time_limit(sc_time(static_cast<double>(horizon), SC_US));

  sc_start();

  // A job executing at the end has started; one that never executed has not.
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!jobs[i].empty() && jobs[i].back().start < 0 && executing_since[i] >= 0 && now_us() > executing_since[i])
      jobs[i].back().start = executing_since[i];
  for (std::size_t i = 0; i < lines.size(); ++i)
    for (std::size_t k = 0; k < jobs[i].size(); ++k)
      if (jobs[i][k].start >= 0)
        std::printf("job %s %zu %lld %lld\n", lines[i].name.c_str(), k, jobs[i][k].start, jobs[i][k].end);
  for (std::size_t i = 0; i < lines.size(); ++i)
    std::printf("miss %s %d\n", lines[i].name.c_str(), tasks[i]->miss_deadline() ? 1 : 0);
  std::fflush(stdout);
  return 0;
}
