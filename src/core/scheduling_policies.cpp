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

// ---------------------------------------------------------------- what a policy sees

const taskset_by_name_t& dispatch_policy_t::tasks() const { return *sched.tasks_assigned; }
unsigned dispatch_policy_t::name_index(const task_info_t* t) { return t->name_index; }
task_state_t dispatch_policy_t::state_of(const task_info_t* t) { return t->state; }
sc_time dispatch_policy_t::current_release(const task_info_t* t) { return t->current_release; }
sc_time dispatch_policy_t::current_deadline(const task_info_t* t) { return t->current_absolute_deadline; }

void dispatch_policy_t::order_tasks_by_priority() { sched.order_tasks_by_priority(); }
const tasks_by_priority_t& dispatch_policy_t::tasks_by_priority() const { return sched.tasks_by_priority; }
unsigned dispatch_policy_t::priority_index(const task_info_t* t) { return t->priority_index; }
void dispatch_policy_t::check_priorities() { sched.check_priorities(); }
void dispatch_policy_t::check_and_prepare_static_schedule() { sched.check_and_prepare_static_schedule(); }
const static_schedule_by_task_info_pointers_t& dispatch_policy_t::static_schedule() const {
  return sched.static_schedule_by_task_info_pointers;
}
sc_time dispatch_policy_t::sum_of_wcets(const static_schedule_by_task_info_pointers_t& schedule) const {
  return sched.get_WCET(schedule);
}
sc_time dispatch_policy_t::sum_of_wcets() const { return sched.get_WCET(); }
bool dispatch_policy_t::task_set_is_periodic() const {
  return sched.tasks_assigned != nullptr && is_periodic(*sched.tasks_assigned);
}

sc_time dispatch_policy_t::hyperperiod_or_longest_time() {
  if (hyperperiod_fits_kernel_time(*sched.tasks_assigned)) return get_hyperperiod(*sched.tasks_assigned);
  ZEMLO_WARNING_ABOUT(
      &sched, report_id::scheduler, "Scheduler " + std::string(sched.name()) +
                  ": the hyperperiod of its task set does not fit the kernel's time, so the simulation time limit is "
                  "held at the longest time, " +
                  sc_max_time().to_string() + ".");
  return sc_max_time();
}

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
    const auto& schedule = static_schedule();
    if (schedule.empty()) return nullptr;  // refused at the end of elaboration
    for (size_t turns = 0; turns < schedule.size(); ++turns) {
      if (at_ >= schedule.size()) at_ = 0;
      task_info_t* next = schedule[at_];
      if (++at_ == schedule.size()) at_ = 0;
      if (state_of(next) != 'F') return next;
    }
    return nullptr;  // every task has finished: nothing left to dispatch
  }

 private:
  size_t at_ = 0;  // the next turn of the cycle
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
    for (task_info_t* t : tasks_by_priority()) mark(ready_, priority_index(t), is_ready(t));
  }
  void ready_changed(task_info_t* t, bool ready) override { mark(ready_, priority_index(t), ready); }
  task_info_t* select() override {
    const auto& order = tasks_by_priority();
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
    for (const auto& entry : tasks()) by_name_.push_back(entry.second);
    ready_.resize(by_name_.size());
    for (task_info_t* t : by_name_) mark(ready_, name_index(t), is_ready(t));
    from_ = 0;
  }
  void ready_changed(task_info_t* t, bool ready) override { mark(ready_, name_index(t), ready); }
  task_info_t* select() override {
    const size_t n = by_name_.size();
    if (n == 0) return nullptr;
    size_t found = ready_.first_from(from_);
    if (found == ready_bitmap_t::npos) found = ready_.first();
    if (found == ready_bitmap_t::npos) return by_name_[(from_ + n - 1) % n];  // position unchanged
    from_ = (found + 1) % n;
    return by_name_[found];
  }

 private:
  std::vector<task_info_t*> by_name_;
  ready_bitmap_t ready_;
  size_t from_ = 0;  // the scan position, in name order
};

// Earliest deadline first: the ready task with the earliest absolute
// deadline; none ready: the earliest of all.
class earliest_deadline_policy : public prioritised_policy {
 public:
  explicit earliest_deadline_policy(scheduler& s)
      : prioritised_policy(s, true), ready_(edf_order(), place{&ready_places_}), all_(edf_order(), place{&all_places_}) {}
  bool ranks_by_job() const override { return true; }
  void start() override {
    ready_places_.assign(tasks().size(), -1);
    all_places_.assign(tasks().size(), -1);
    ready_.reserve(tasks().size());
    all_.reserve(tasks().size());
    for (const auto& entry : tasks()) {
      all_.insert(entry.second);
      if (is_ready(entry.second)) ready_.insert(entry.second);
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
    if (!ready_.empty()) return ready_.top();
    return all_.empty() ? nullptr : all_.top();
  }

 private:
  // Periodic tasks before the others, then by the absolute deadline of the
  // current job, then by name.
  struct edf_order {
    bool operator()(const task_info_t* a, const task_info_t* b) const {
      if (a->is_periodic() != b->is_periodic()) return a->is_periodic();
      const sc_time& da = a->get_current_absolute_deadline();
      const sc_time& db = b->get_current_absolute_deadline();
      if (da != db) return da < db;
      return name_index(a) < name_index(b);
    }
  };
  // A task's place in one of the heaps, by its name index.
  struct place {
    std::vector<int>* places;
    int& operator()(task_info_t* t) const { return (*places)[name_index(t)]; }
  };
  std::vector<int> ready_places_, all_places_;
  indexed_heap_t<task_info_t*, edf_order, place> ready_;
  indexed_heap_t<task_info_t*, edf_order, place> all_;
};

// Policies without a selection rule: accepted when set, refused at the
// first selection.
class unselectable_policy : public prioritised_policy {
 public:
  unselectable_policy(scheduler& s, bool checks_priorities, std::string message)
      : prioritised_policy(s, checks_priorities), message_(std::move(message)) {}
  task_info_t* select() override {
    report_about(&owner(), SC_ERROR, report_id::scheduler, message_, __FILE__, __LINE__);
    return nullptr;
  }

 private:
  std::string message_;
};

// ---------------------------------------------------------------- registry

struct registered_policy_t {
  std::string name;
  dispatch_policy_factory_t factory;
  // Gives a built-in policy's older settings to the scheduler (null for the
  // users' policies).
  void (*configure)(scheduler&);
};

template <class Policy>
std::unique_ptr<dispatch_policy_t> make(scheduler& s) {
  return std::make_unique<Policy>(s);
}

// Made at the first use, so that a task library's static initialiser can
// register before or after the library's own.
std::vector<registered_policy_t>& registry() {
  static std::vector<registered_policy_t> policies = {
      {"static_scheduling", make<static_schedule_policy>, [](scheduler& s) { s.set_policy(STATIC_SCHEDULING); }},
      {"fixed_priorities", make<fixed_priorities_policy>,
       [](scheduler& s) { s.set_static_priorities_policy(USER_PRIORITIES); }},
      {"earliest_deadline_first", make<earliest_deadline_policy>,
       [](scheduler& s) { s.set_earliest_deadline_first(); }},
      {"cycle_executive", make<cycle_executive_policy>, [](scheduler& s) { s.set_policy(CYCLE_EXECUTIVE); }},
      {"round_robin", make<cycle_executive_policy>, [](scheduler& s) { s.set_round_robin(); }},
      {"user", make<fixed_priorities_policy>, [](scheduler& s) { s.set_static_priorities_policy(USER_PRIORITIES); }},
      {"rate_monotonic", make<fixed_priorities_policy>, [](scheduler& s) { s.set_rate_monotonic(); }},
      {"deadline_monotonic", make<fixed_priorities_policy>, [](scheduler& s) { s.set_deadline_monotonic(); }},
      {"density_monotonic", make<fixed_priorities_policy>, [](scheduler& s) { s.set_density_monotonic(); }},
  };
  return policies;
}

registered_policy_t* registered(const std::string& name) {
  for (registered_policy_t& entry : registry())
    if (entry.name == name) return &entry;
  return nullptr;
}

}  // namespace

void register_dispatch_policy(const std::string& name, dispatch_policy_factory_t factory) {
  if (name.empty()) {
    ZEMLO_ERROR(report_id::scheduler, "A dispatch policy cannot be registered without a name.");
    return;
  }
  if (!factory) {
    ZEMLO_ERROR(report_id::scheduler, "Dispatch policy " + name + " cannot be registered without a factory.");
    return;
  }
  registered_policy_t* entry = registered(name);
  if (entry != nullptr && entry->configure != nullptr) {
    ZEMLO_ERROR(report_id::scheduler, "Dispatch policy " + name + " is built in: register your policy under another name.");
    return;
  }
  if (entry != nullptr)
    entry->factory = std::move(factory);
  else
    registry().push_back({name, std::move(factory), nullptr});
}

bool dispatch_policy_registered(const std::string& name) { return registered(name) != nullptr; }

std::vector<std::string> registered_dispatch_policies() {
  std::vector<std::string> names;
  for (const registered_policy_t& entry : registry()) names.push_back(entry.name);
  return names;
}

std::string registered_dispatch_policies_listed() {
  const std::vector<std::string> names = registered_dispatch_policies();
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) out += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return out;
}

std::string builtin_dispatch_policy(scheduler_policy_t policy, static_priorities_policy_t priorities,
                                    dynamic_priorities_policy_t dynamic) {
  switch (policy) {
    case STATIC_SCHEDULING:
      return "static_scheduling";
    case CYCLE_EXECUTIVE:
      return "cycle_executive";
    case STATIC_PRIORITIES:
      switch (priorities) {
        case USER_PRIORITIES:
          return "fixed_priorities";
        case RATE_MONOTONIC:
          return "rate_monotonic";
        case DEADLINE_MONOTONIC:
          return "deadline_monotonic";
        case DENSITY_MONOTONIC:
          return "density_monotonic";
      }
      return "";
    case DYNAMIC_PRIORITIES:
      return dynamic == EARLIEST_DEADLINE_FIRST ? "earliest_deadline_first" : "";
    default:
      return "";
  }
}

void scheduler::set_dispatch_policy(const std::string& policy_name) {
  if (!not_running_or_report("Dispatch Policy in scheduler " + std::string(name()) +
                             " has to be set and configured before the simulation starts."))
    return;
  registered_policy_t* entry = registered(policy_name);
  if (entry == nullptr) {
    ZEMLO_ERROR_ABOUT(this, report_id::scheduler, "Scheduler " + std::string(name()) + ": no dispatch policy is registered as '" +
                                policy_name + "'; the registered policies are " +
                                registered_dispatch_policies_listed() + ".");
    return;
  }
  if (entry->configure != nullptr)
    entry->configure(*this);
  else
    set_dynamic_priorities_policy(USER_DYNAMIC_PRIORITY_POLICY);
  dispatch_policy_name = policy_name;
}

std::unique_ptr<dispatch_policy_t> make_dispatch_policy(scheduler& s) {
  const std::string name = s.name();
  const std::string& chosen = s.get_dispatch_policy_name();
  if (!chosen.empty()) {
    if (const registered_policy_t* entry = registered(chosen)) {
      std::unique_ptr<dispatch_policy_t> policy = entry->factory(s);
      if (policy) return policy;
      return std::make_unique<unselectable_policy>(
          s, false, "Dispatch policy " + chosen + " of scheduler " + name + " made no policy: its factory returned none.");
    }
  }
  switch (s.get_policy()) {
    case DYNAMIC_PRIORITIES:
      return std::make_unique<unselectable_policy>(
          s, true,
          "Unknown or non-supported dynamic dispatch policy settled in scheduler " + name + ". Please, review it.");
    default:
      return std::make_unique<unselectable_policy>(
          s, false,
          "Unknown or non-supported dispatch policy settled in scheduler " + name + ". Please, review it.");
  }
}

}  // namespace zemlo
