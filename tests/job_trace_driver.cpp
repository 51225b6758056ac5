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

// Per task slot: its work per job and what its jobs did.
std::array<sc_time, max_tasks> work;
std::array<std::vector<job_record>, max_tasks> jobs;

long long now_us() { return static_cast<long long>(sc_time_stamp().value() / 1000000); }

// A body per slot, since a body is a plain function and must know its task.
template <std::size_t I>
void periodic_body() {
  for (;;) {
    jobs[I].push_back({now_us(), -1});
    consume(work[I]);
    jobs[I].back().end = now_us();
    wait_period();  // returns holding the processor: the next job starts there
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

  for (std::size_t i = 0; i < lines.size(); ++i)
    for (std::size_t k = 0; k < jobs[i].size(); ++k)
      std::printf("job %s %zu %lld %lld\n", lines[i].name.c_str(), k, jobs[i][k].start, jobs[i][k].end);
  for (std::size_t i = 0; i < lines.size(); ++i)
    std::printf("miss %s %d\n", lines[i].name.c_str(), tasks[i]->miss_deadline() ? 1 : 0);
  std::fflush(stdout);
  return 0;
}
