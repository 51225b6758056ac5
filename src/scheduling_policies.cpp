#include "scheduling_policies.h"

#include "ready_queues.h"
#include "report.h"
#include "scheduler.h"
#include "task_info.h"
#include "taskset_functions.h"

namespace zemlo {

using namespace sc_core;

// ---------------------------------------------------------------- triggering

namespace {
constexpr unsigned every_trigger =
    TRIGGER_YIELD | TRIGGER_COMPLETION | TRIGGER_TICK | TRIGGER_WAIT_START | TRIGGER_WAIT_END;  // but JOB_START
const triggering_rule_t triggering_rules[] = {
    // PREEMPTIVE: the scheduler re-decides on every change that can matter,
    // including a late job's successor that starts at once with a new
    // deadline when the ranking follows deadlines.
    {every_trigger, every_trigger, TRIGGER_JOB_START, true},
    // COOPERATIVE: the task keeps the processor until it yields or finishes.
    {TRIGGER_YIELD | TRIGGER_COMPLETION, TRIGGER_YIELD | TRIGGER_COMPLETION, 0, true},
    // NON_PREEMPTIVE: the task keeps the processor until its body has returned.
    {TRIGGER_COMPLETION, TRIGGER_COMPLETION, 0, false},
    // NON_PREEMPTIVE_JOB: the task keeps the processor until its job ends
    // (also when the next job starts at once), it blocks or its body
    // returns; a release is heard only while the task holding the processor
    // does not execute (it was granted for want of a ready task), since
    // starting a job then preempts nothing.
    {TRIGGER_COMPLETION | TRIGGER_WAIT_START | TRIGGER_JOB_START,
     TRIGGER_COMPLETION | TRIGGER_WAIT_START | TRIGGER_JOB_START | TRIGGER_WAIT_END, 0, false},
};
}  // namespace

const triggering_rule_t& triggering_rule(scheduler_triggering_policy_t policy) {
  const unsigned i = static_cast<unsigned>(policy);
  return i < sizeof triggering_rules / sizeof triggering_rules[0] ? triggering_rules[i]
                                                                    : triggering_rules[NON_PREEMPTIVE];
}

// ---------------------------------------------------------------- the scheduler's fields

taskset_by_name_t& dispatch_policy_t::task_set() { return *sched.tasks_assigned; }
tasks_by_priority_t& dispatch_policy_t::tasks_by_priority() { return sched.tasks_by_priority; }
static_schedule_by_task_info_pointers_t& dispatch_policy_t::static_schedule() {
  return sched.static_schedule_by_task_info_pointers;
}
unsigned int& dispatch_policy_t::static_schedule_position() { return sched.it_static_sched; }
taskset_by_name_t::iterator& dispatch_policy_t::scan_position() { return sched.it_dyn_sched; }
void dispatch_policy_t::order_tasks_by_priority() { sched.order_tasks_by_priority(); }
void dispatch_policy_t::check_priorities() { sched.check_priorities(); }
void dispatch_policy_t::check_and_prepare_static_schedule() { sched.check_and_prepare_static_schedule(); }
sc_time dispatch_policy_t::sum_of_wcets(const static_schedule_by_task_info_pointers_t& schedule) {
  return sched.get_WCET(schedule);
}
sc_time dispatch_policy_t::sum_of_wcets() { return sched.get_WCET(); }
bool dispatch_policy_t::task_set_is_periodic() {
  return sched.tasks_assigned != nullptr && is_periodic(*sched.tasks_assigned);
}

sc_time dispatch_policy_t::hyperperiod_or_longest_time() {
  if (hyperperiod_fits_kernel_time(*sched.tasks_assigned)) return get_hyperperiod(*sched.tasks_assigned);
  ZEMLO_WARNING_ABOUT(
      &sched, "Scheduler " + std::string(sched.name()) +
                  ": the hyperperiod of its task set does not fit the kernel's time, so the simulation time limit is "
                  "held at the longest time, " +
                  sc_max_time().to_string() + ".");
  return sc_max_time();
}

// Orders earliest-deadline-first candidates: periodic tasks before the
// others, then by the absolute deadline of the current job, then by name.
struct edf_order {
  bool operator()(const task_info_t* a, const task_info_t* b) const {
    if (a->is_periodic_flag != b->is_periodic_flag) return a->is_periodic_flag;
    if (a->current_absolute_deadline != b->current_absolute_deadline)
      return a->current_absolute_deadline < b->current_absolute_deadline;
    return a->name_index < b->name_index;
  }
};

unsigned& dispatch_policy_t::name_index(task_info_t* t) { return t->name_index; }
unsigned dispatch_policy_t::priority_index(const task_info_t* t) { return t->priority_index; }
int& dispatch_policy_t::ready_heap_position(task_info_t* t) { return t->ready_heap_position; }
int& dispatch_policy_t::all_heap_position(task_info_t* t) { return t->all_heap_position; }
task_state_t dispatch_policy_t::state_of(const task_info_t* t) { return t->state; }

namespace {



void mark(ready_bitmap_t& ready, size_t index, bool is_ready) {
  if (is_ready)
    ready.insert(index);
  else
    ready.erase(index);
}

// ---------------------------------------------------------------- static schedule

// The prepared schedule, followed cyclically; each task passes the
// processor on by yielding, or by its body's return, after which the cycle
// goes on without it.
class static_schedule_policy : public dispatch_policy_t {
 public:
  using dispatch_policy_t::dispatch_policy_t;
  void prepare() override { check_and_prepare_static_schedule(); }
  unsigned ends_grant(const triggering_rule_t&) const override { return TRIGGER_YIELD | TRIGGER_COMPLETION; }
  unsigned ends_idle_grant(const triggering_rule_t&) const override { return TRIGGER_YIELD | TRIGGER_COMPLETION; }
  bool yields_always() const override { return true; }
  bool has_simulation_span() override { return true; }
  sc_time simulation_span() override { return sum_of_wcets(static_schedule()); }
  task_info_t* select() override {
    auto& schedule = static_schedule();
    if (schedule.empty()) return nullptr;  // refused at the end of elaboration
    unsigned int& at = static_schedule_position();
    for (size_t turns = 0; turns < schedule.size(); ++turns) {
      if (at >= schedule.size()) at = 0;
      task_info_t* next = schedule[at];
      if (++at == schedule.size()) at = 0;
      if (state_of(next) != 'F') return next;
    }
    return nullptr;  // every task has finished: nothing left to dispatch
  }
};

// ---------------------------------------------------------------- by priorities

// The base of the policies that order the tasks by priority at the end of
// elaboration, and check the priorities when they dispatch by them.
class prioritised_policy : public dispatch_policy_t {
 public:
  prioritised_policy(scheduler& s, bool checks_priorities)
      : dispatch_policy_t(s), checks_priorities_(checks_priorities) {}
  void prepare() override {
    if (checks_priorities_) check_priorities();
    order_tasks_by_priority();
  }
  bool has_simulation_span() override { return task_set_is_periodic(); }
  sc_time simulation_span() override { return hyperperiod_or_longest_time(); }

 private:
  bool checks_priorities_;
};

// The first ready task in priority order; none ready: the highest-priority task.
class fixed_priorities_policy : public prioritised_policy {
 public:
  explicit fixed_priorities_policy(scheduler& s) : prioritised_policy(s, true) {}
  void start() override {
    ready_.resize(tasks_by_priority().size());
    for (task_info_t* t : tasks_by_priority()) mark(ready_, priority_index(t), state_of(t) == 'R');
  }
  void ready_changed(task_info_t* t, bool ready) override { mark(ready_, priority_index(t), ready); }
  task_info_t* select() override {
    auto& order = tasks_by_priority();
    if (order.empty()) return nullptr;
    const size_t best = ready_.first();
    return best == ready_bitmap_t::npos ? order[0] : order[best];
  }

 private:
  ready_bitmap_t ready_;
};

// Round robin in name order from the scan position: the first ready task at
// or after it, cyclically; none ready: the task just before it.
class cycle_executive_policy : public prioritised_policy {
 public:
  explicit cycle_executive_policy(scheduler& s) : prioritised_policy(s, false) {}
  bool has_simulation_span() override { return true; }
  sc_time simulation_span() override { return sum_of_wcets(); }
  void start() override {
    by_name_.clear();
    for (auto it = task_set().begin(); it != task_set().end(); ++it) {
      name_index(it->second) = static_cast<unsigned>(by_name_.size());
      by_name_.push_back(it);
    }
    ready_.resize(by_name_.size());
    for (auto it : by_name_) mark(ready_, name_index(it->second), state_of(it->second) == 'R');
  }
  void ready_changed(task_info_t* t, bool ready) override { mark(ready_, name_index(t), ready); }
  task_info_t* select() override {
    const size_t n = by_name_.size();
    if (n == 0) return nullptr;
    auto& position = scan_position();
    const size_t from = position == task_set().end() ? 0 : name_index(position->second);
    size_t found = ready_.first_from(from);
    if (found == ready_bitmap_t::npos) found = ready_.first();
    if (found == ready_bitmap_t::npos) return by_name_[(from + n - 1) % n]->second;  // position unchanged
    position = by_name_[(found + 1) % n];
    return by_name_[found]->second;
  }

 private:
  std::vector<taskset_by_name_t::iterator> by_name_;
  ready_bitmap_t ready_;
};

// Earliest deadline first: the ready task with the earliest absolute
// deadline; none ready: the earliest of all.
class earliest_deadline_policy : public prioritised_policy {
 public:
  explicit earliest_deadline_policy(scheduler& s) : prioritised_policy(s, true) {}
  bool ranks_by_job() const override { return true; }
  void start() override {
    unsigned i = 0;
    for (auto& entry : task_set()) name_index(entry.second) = i++;
    for (auto& entry : task_set()) {
      all_.insert(entry.second);
      if (state_of(entry.second) == 'R') ready_.insert(entry.second);
    }
  }
  void ready_changed(task_info_t* t, bool ready) override {
    if (ready)
      ready_.insert(t);
    else
      ready_.erase(t);
  }
  void deadline_changed(task_info_t* t) override {
    ready_.rekey(t);
    all_.rekey(t);
  }
  task_info_t* select() override {
    scan_position() = task_set().begin();
    if (!ready_.empty()) return ready_.top();
    return all_.empty() ? nullptr : all_.top();
  }

 private:
  struct ready_place {
    int& operator()(task_info_t* t) const { return ready_heap_position(t); }
  };
  struct all_place {
    int& operator()(task_info_t* t) const { return all_heap_position(t); }
  };
  indexed_heap_t<task_info_t*, edf_order, ready_place> ready_;
  indexed_heap_t<task_info_t*, edf_order, all_place> all_;
};

// Policies without a selection rule: accepted when set, refused at the
// first selection.
class unselectable_policy : public prioritised_policy {
 public:
  unselectable_policy(scheduler& s, bool checks_priorities, const char* type, std::string message)
      : prioritised_policy(s, checks_priorities), type_(type), message_(std::move(message)) {}
  task_info_t* select() override {
    report_about(&sched, SC_ERROR, type_, message_, __FILE__, __LINE__);
    return nullptr;
  }

 private:
  const char* type_;
  std::string message_;
};

}  // namespace

std::unique_ptr<dispatch_policy_t> make_dispatch_policy(scheduler& s) {
  const std::string name = s.name();
  switch (s.get_policy()) {
    case STATIC_SCHEDULING:
      return std::make_unique<static_schedule_policy>(s);
    case CYCLE_EXECUTIVE:
      return std::make_unique<cycle_executive_policy>(s);
    case STATIC_PRIORITIES:
      return std::make_unique<fixed_priorities_policy>(s);
    case DYNAMIC_PRIORITIES:
      if (s.get_dynamic_priorities_policy() == EARLIEST_DEADLINE_FIRST)
        return std::make_unique<earliest_deadline_policy>(s);
      return std::make_unique<unselectable_policy>(
          s, true, "zemlo",
          "Unknown or non-supported dynamic dispatch policy settled in scheduler " + name + ". Please, review it.");
    case RANDOM_SCHEDULING:
      return std::make_unique<unselectable_policy>(s, false, "ZemLO", "RANDOM scheduling not implemented yet.");
    case PSEUDO_RANDOM_SCHEDULING:
      return std::make_unique<unselectable_policy>(s, false, "ZemLO", "PSEUDO-RANDOM scheduling not implemented yet.");
    default:
      return std::make_unique<unselectable_policy>(
          s, false, "ZemLO",
          "Unknown or non-supported dispatch policy settled in scheduler " + name + ". Please, review it.");
  }
}

}  // namespace zemlo
