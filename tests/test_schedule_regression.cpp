// Schedules of a few hundred random models against a recorded reference.
//
// Each model (policy, triggering, scheduling time, periodic and finishing
// bodies, yields, semaphores, a channel between two processors) is simulated
// and summarised as users observe it: each state of non-zero duration that
// each task and scheduler took, with its time; the counts of schedulings and
// context switches, occupation, response times and their locations, misses,
// scheduling time, the end time and every report (sorted). States that last
// no time (the kernel's delta cycles inside one instant) are left out, so the
// core may reach the same schedule with fewer steps. The digest of that
// summary must equal the reference recorded in
// tests/data/schedule_regression.golden.
//
// The reference was last recorded when the core changed from a state
// machine driven by signals to direct calls. 271 of the 300 models kept
// their summary. The others changed in two ways, each checked model by
// model. (1) Events of one instant that the old core heard in two
// scheduling passes (a tick, and the releases it had not yet seen) are
// decided in one pass, which sees them all: fewer schedulings, and under
// round robin a scan position that advances once. (2) A task holding the
// processor while idle whose release came with a scheduling pass showed
// 'E' through the pass's scheduling time, and could stay 'E' while other
// tasks ran; it is now 'R' until it is selected.
//
// ZEMLO_REGRESSION_RECORD=<file> rewrites the reference (after a deliberate
// change of behaviour); ZEMLO_REGRESSION_SHOW=<seed> prints one summary;
// ZEMLO_REGRESSION_DUMP=<directory> writes every summary there, <seed>.txt,
// to compare two versions of the library model by model.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "harness.h"

#ifndef GOLDEN_FILE
#error "GOLDEN_FILE must name the reference digests"
#endif

using namespace sc_core;
using namespace zemlo;
using zt::ms;
using zt::us;

namespace {

constexpr unsigned models_per_shard = 50;
constexpr unsigned shards = 6;

// Deterministic draws (the standard distributions may differ between
// library versions).
struct draw_t {
  std::mt19937_64 gen;
  explicit draw_t(uint64_t seed) : gen(seed) {}
  unsigned below(unsigned n) { return static_cast<unsigned>(gen() % n); }
  bool chance(unsigned percent) { return below(100) < percent; }
};

enum body_kind_t { PERIODIC, PERIODIC_SPLIT_YIELD, FINISHES_AFTER_JOBS, APERIODIC_ONCE, POSTS, WAITS, WAITS_AND_RETURNS,
                   WRITES, READS };

struct task_spec_t {
  std::string name;
  body_kind_t kind;
  bool periodic;
  sc_time period, deadline, wcet;
  unsigned priority;
  unsigned jobs;  // for FINISHES_AFTER_JOBS
  unsigned side;  // scheduler 0 or 1
};

struct model_spec_t {
  scheduler_policy_t policy;
  static_priorities_policy_t static_policy;
  scheduler_triggering_policy_t triggering;
  bool slicing;
  sc_time tick, scheduling_time;
  unsigned schedulers;
  std::vector<task_spec_t> tasks;
  std::vector<std::string> static_schedule[2];
};

bool may_yield(const model_spec_t& m) { return m.policy == STATIC_SCHEDULING || m.triggering != NON_PREEMPTIVE; }

model_spec_t random_model(uint64_t seed) {
  draw_t d(seed);
  model_spec_t m;
  const scheduler_policy_t policies[] = {STATIC_PRIORITIES, STATIC_PRIORITIES, DYNAMIC_PRIORITIES, CYCLE_EXECUTIVE,
                                         STATIC_SCHEDULING};
  m.policy = policies[d.below(5)];
  const static_priorities_policy_t static_policies[] = {USER_PRIORITIES, RATE_MONOTONIC, DEADLINE_MONOTONIC,
                                                        DENSITY_MONOTONIC};
  m.static_policy = static_policies[d.below(4)];
  const scheduler_triggering_policy_t triggerings[] = {PREEMPTIVE, PREEMPTIVE, PREEMPTIVE, COOPERATIVE,
                                                       NON_PREEMPTIVE};
  m.triggering = triggerings[d.below(5)];
  m.slicing = m.policy == CYCLE_EXECUTIVE ? d.chance(60) : d.chance(15);
  m.tick = ms(1 + d.below(3));
  m.scheduling_time = d.chance(50) ? SC_ZERO_TIME : us(10 * (1 + d.below(10)));
  m.schedulers = d.chance(25) ? 2 : 1;

  const unsigned n = 2 + d.below(5);
  const double periods_ms[] = {2, 3, 4, 5, 6, 8, 10, 12};
  const double load = 0.3 + 0.1 * d.below(9);  // 0.3 .. 1.1 per scheduler
  for (unsigned i = 0; i < n; ++i) {
    task_spec_t t;
    t.name = std::string(1, static_cast<char>('a' + i));
    t.side = m.schedulers == 2 ? i % 2 : 0;
    const double p = periods_ms[d.below(8)];
    t.period = ms(p);
    t.deadline = d.chance(30) ? ms(p * (5 + d.below(5)) / 10.0) : t.period;
    t.wcet = us(static_cast<double>(static_cast<uint64_t>(p * 1000 * load / n * (5 + d.below(10)) / 10.0)));
    t.priority = 1 + d.below(5);
    t.jobs = 1 + d.below(4);
    const body_kind_t kinds[] = {PERIODIC, PERIODIC, PERIODIC_SPLIT_YIELD, FINISHES_AFTER_JOBS, APERIODIC_ONCE};
    t.kind = kinds[d.below(5)];
    // A cooperative processor only changes hands at yields and ends.
    if (m.triggering == COOPERATIVE && t.kind == PERIODIC && d.chance(60)) t.kind = PERIODIC_SPLIT_YIELD;
    if (t.kind == PERIODIC_SPLIT_YIELD && !may_yield(m)) t.kind = PERIODIC;
    t.periodic = t.kind != APERIODIC_ONCE;
    m.tasks.push_back(t);
  }
  // Synchronisation: a semaphore between two tasks, or a channel between the
  // two processors.
  if (n >= 3 && d.chance(35)) {
    m.tasks[0].kind = POSTS;
    m.tasks[0].periodic = true;
    m.tasks[1].kind = d.chance(50) ? WAITS : WAITS_AND_RETURNS;
    m.tasks[1].periodic = m.tasks[1].kind == WAITS;
  } else if (m.schedulers == 2 && d.chance(50)) {
    m.tasks[0].kind = WRITES;
    m.tasks[0].periodic = true;
    m.tasks[1].kind = READS;
    m.tasks[1].periodic = true;
  }
  // Density needs deadlines, and so periods, everywhere.
  if (m.static_policy == DENSITY_MONOTONIC)
    for (auto& t : m.tasks)
      if (!t.periodic) m.static_policy = RATE_MONOTONIC;
  if (m.policy == STATIC_SCHEDULING) {
    for (unsigned side = 0; side < m.schedulers; ++side) {
      std::vector<std::string>& order = m.static_schedule[side];
      for (const auto& t : m.tasks)
        if (t.side == side) order.push_back(t.name);
      std::shuffle(order.begin(), order.end(), d.gen);
      if (d.chance(40)) order.push_back(order[d.below(static_cast<unsigned>(order.size()))]);
    }
  }
  return m;
}

std::string text_of(const sc_time& t) { return std::to_string(t.value()); }

// The states of one task or scheduler over time, as users observe them:
// each state of non-zero duration with the time it began. States a signal
// passes through within one instant, and the order between different
// signals at one instant, belong to the kernel's delta cycles, not to the
// schedule.
struct recording_t {
  std::map<std::string, std::vector<std::pair<sc_time, char>>> by_signal;
};

void record_signal(recording_t* rec, const std::string& who, sc_signal<unsigned char>* sig) {
  sc_spawn_options opts;
  opts.spawn_method();
  opts.set_sensitivity(sig);  // and once at the start, for the first state
  auto* log = &rec->by_signal[who];
  sc_spawn([log, sig] { log->emplace_back(sc_time_stamp(), static_cast<char>(sig->read())); },
           sc_gen_unique_name("recorder"), &opts);
}

// Keeps the last value of each instant before the end of the run (a state
// taken at the very end lasts no time), then merges repeats.
std::string lasting_states(const std::vector<std::pair<sc_time, char>>& values, const sc_time& end) {
  std::string out;
  char shown = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i + 1 < values.size() && values[i + 1].first == values[i].first) continue;
    if (values[i].first == end && end != SC_ZERO_TIME) continue;
    if (values[i].second == shown) continue;
    shown = values[i].second;
    out += text_of(values[i].first) + '=' + shown + ';';
  }
  return out;
}

// Builds, simulates and summarises one model; runs in a forked child.
std::string simulate(const model_spec_t& m) {
  zt::capture_reports(true);
  static semaphore* sem;
  static fifo_buffer<int>* channel;
  sem = nullptr;
  channel = nullptr;
  std::vector<task_info_t*> tasks;
  taskset_by_name_t* sets[2] = {new taskset_by_name_t(), new taskset_by_name_t()};
  const bool yields = may_yield(m);
  const bool static_turns = m.policy == STATIC_SCHEDULING;
  for (const task_spec_t& spec : m.tasks) {
    const sc_time wcet = spec.wcet;
    const unsigned jobs = spec.jobs;
    // Under a static schedule every job ends by passing the processor on.
    auto end_of_turn = [static_turns] {
      if (static_turns) yield();
    };
    std::function<void()> body;
    switch (spec.kind) {
      case PERIODIC:
        body = [wcet, end_of_turn] {
          for (;;) {
            consume(wcet);
            end_of_turn();
            wait_period();
          }
        };
        break;
      case PERIODIC_SPLIT_YIELD:
        body = [wcet, yields] {
          for (;;) {
            consume(wcet / 2);
            if (yields) yield();
            consume(wcet / 2);
            wait_period();
          }
        };
        break;
      case FINISHES_AFTER_JOBS:
        body = [wcet, jobs, end_of_turn] {
          for (unsigned j = 0; j < jobs; ++j) {
            consume(wcet);
            end_of_turn();
            wait_period();
          }
        };
        break;
      case APERIODIC_ONCE:
        body = [wcet, end_of_turn] {
          consume(wcet);
          end_of_turn();
        };
        break;
      case POSTS:
        body = [wcet, end_of_turn] {
          for (;;) {
            consume(wcet);
            sem->post();
            end_of_turn();
            wait_period();
          }
        };
        break;
      case WAITS:
        body = [wcet, end_of_turn] {
          for (;;) {
            sem->wait();
            consume(wcet);
            end_of_turn();
            wait_period();
          }
        };
        break;
      case WAITS_AND_RETURNS:
        body = [] { sem->wait(); };
        break;
      case WRITES:
        body = [wcet, end_of_turn] {
          for (int k = 0;; ++k) {
            consume(wcet);
            channel->write(k);
            end_of_turn();
            wait_period();
          }
        };
        break;
      case READS:
        body = [wcet, end_of_turn] {
          for (;;) {
            channel->read();
            consume(wcet);
            end_of_turn();
            wait_period();
          }
        };
        break;
    }
    task_info_t* t = zt::make_task(spec.name.c_str(), body);
    if (spec.periodic) {
      t->set_Period(spec.period);
      t->set_Deadline(spec.deadline);
    }
    t->set_WCET(wcet);
    t->set_priority(spec.priority);
    (*sets[spec.side])[t->name()] = t;
    tasks.push_back(t);
  }
  for (const task_spec_t& spec : m.tasks) {
    if (spec.kind == POSTS) sem = new semaphore("sem", 0);
    if (spec.kind == WRITES) channel = new fifo_buffer<int>("ch", 2, "a", "b");
  }
  std::vector<scheduler*> scheds;
  for (unsigned side = 0; side < m.schedulers; ++side) {
    scheduler* s = zt::on_pe(new scheduler(sets[side], ("rtos" + std::to_string(side)).c_str(), m.tick, m.slicing,
                                           m.triggering, m.policy));
    if (m.policy == STATIC_PRIORITIES) s->set_static_priorities_policy(m.static_policy);
    if (m.policy == STATIC_SCHEDULING) s->set_static_schedule(m.static_schedule[side]);
    s->set_scheduling_time(m.scheduling_time);
    scheds.push_back(s);
  }
  recording_t rec;
  for (task_info_t* t : tasks) record_signal(&rec, t->basename(), &t->state_signal);
  for (scheduler* s : scheds) record_signal(&rec, s->basename(), &s->state_signal);
  set_global_simulation_time_limit(ms(60));

  std::string error;
  zt::capture_stdout([&error] { error = zt::start_until_error(); });
  std::ostringstream out;
  for (const auto& entry : rec.by_signal) out << entry.first << ": " << lasting_states(entry.second, sc_time_stamp()) << "\n";
  out << "end " << text_of(sc_time_stamp()) << " error " << error << "\n";
  for (scheduler* s : scheds)
    out << s->basename() << " schedulings " << s->get_number_of_schedulings() << " switches "
        << s->get_number_of_context_switches() << " sched " << text_of(s->get_scheduling_computation_time()) << "\n";
  for (task_info_t* t : tasks) {
    out << t->basename() << " occupation " << text_of(t->get_occupation_time()) << " miss " << t->miss_deadline();
    if (t->is_periodic())
      out << " rmax " << text_of(t->max_response_time()) << " at " << text_of(t->location_of_worst_case_response_time());
    out << "\n";
  }
  // Reports of one instant come in the kernel's order of processes: sorted.
  std::vector<std::string> reports;
  for (const auto& r : zt::reports())
    if (r.severity >= SC_WARNING) reports.push_back("report " + std::to_string(r.severity) + " " + r.text + "\n");
  std::sort(reports.begin(), reports.end());
  for (const std::string& r : reports) out << r;
  return out.str();
}

// The model itself, for ZEMLO_REGRESSION_SHOW.
std::string describe(const model_spec_t& m) {
  std::ostringstream out;
  out << "model: policy " << m.policy << " static policy " << m.static_policy << " triggering " << m.triggering
      << " slicing " << m.slicing << " tick " << m.tick << " scheduling time " << m.scheduling_time << "\n";
  for (const task_spec_t& t : m.tasks)
    out << "task " << t.name << ": kind " << t.kind << " period " << t.period << " deadline " << t.deadline
        << " wcet " << t.wcet << " priority " << t.priority << " jobs " << t.jobs << " scheduler " << t.side << "\n";
  return out.str();
}

uint64_t fnv1a(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The digest of each model, computed in a forked child and sent back through
// a pipe (the kernel simulates once per process).
uint64_t digest_of(uint64_t seed, bool show) {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    alarm(60);
    const std::string summary = simulate(random_model(seed));
    if (show) std::fprintf(stderr, "%s%s", describe(random_model(seed)).c_str(), summary.c_str());
    if (const char* dump = std::getenv("ZEMLO_REGRESSION_DUMP"))
      std::ofstream(std::string(dump) + "/" + std::to_string(seed) + ".txt") << summary;
    const uint64_t h = fnv1a(summary);
    if (write(fds[1], &h, sizeof h) != static_cast<ssize_t>(sizeof h)) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  uint64_t h = 0;
  const ssize_t got = read(fds[0], &h, sizeof h);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(got == static_cast<ssize_t>(sizeof h) && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "model " << seed << " did not complete (status " << status << ")";
  return h;
}

std::map<uint64_t, uint64_t> golden() {
  std::map<uint64_t, uint64_t> table;
  std::ifstream in(GOLDEN_FILE);
  uint64_t seed = 0, h = 0;
  while (in >> seed >> std::hex >> h >> std::dec) table[seed] = h;
  return table;
}

void check_shard(unsigned shard) {
  const char* record = std::getenv("ZEMLO_REGRESSION_RECORD");
  const char* show = std::getenv("ZEMLO_REGRESSION_SHOW");
  const std::map<uint64_t, uint64_t> reference = golden();
  std::ofstream out;
  if (record != nullptr) out.open(record, std::ios::app);
  for (uint64_t seed = shard * models_per_shard; seed < (shard + 1) * models_per_shard; ++seed) {
    const bool show_this = show != nullptr && std::strtoull(show, nullptr, 10) == seed;
    const uint64_t h = digest_of(seed, show_this);
    if (record != nullptr) {
      out << seed << ' ' << std::hex << h << std::dec << '\n';
      continue;
    }
    auto found = reference.find(seed);
    ASSERT_NE(found, reference.end()) << "no reference for model " << seed;
    EXPECT_EQ(h, found->second) << "model " << seed << " schedules differently; ZEMLO_REGRESSION_SHOW=" << seed
                                << " prints its summary";
  }
}

}  // namespace

class ScheduleRegression : public ::testing::TestWithParam<unsigned> {};

TEST_P(ScheduleRegression, RandomModelsMatchTheReference) { check_shard(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Shards, ScheduleRegression, ::testing::Range(0u, shards));
