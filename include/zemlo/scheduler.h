// One RTOS instance: owns a task set, runs on a processing element, and
// decides which of its tasks holds the processor.
#ifndef ZEMLO_SCHEDULER_H
#define ZEMLO_SCHEDULER_H

#include <systemc>

#include <fstream>
#include <memory>
#include <string>

#include "observed_signal.h"
#include "run_stream.h"
#include "scheduling_policies.h"
#include "zemlo_types.h"

namespace zemlo {

class state_commits_t;

class scheduler : public sc_core::sc_module {
 public:
  // The scheduler's state ('S' while it decides, 'I' once it has granted the
  // processor); written only once observed, like the tasks' signals.
  observed_signal<unsigned char> state_signal;
  observed_signal<bool> consumption_signal;
  observed_signal<bool> waiting_signal;
  // What the run commits about the scheduler (its state), for the outputs.
  run_stream_t stream;

  scheduler(sc_core::sc_module_name sched_name, sc_core::sc_time ttimer_delay = sc_core::sc_time(10, sc_core::SC_MS),
            bool time_slicing_flag = false, scheduler_triggering_policy_t scheduler_triggering_policy_par = PREEMPTIVE,
            scheduler_policy_t scheduler_policy_par = STATIC_PRIORITIES);
  scheduler(taskset_by_name_t* tasks_assigned_p, sc_core::sc_module_name sched_name,
            sc_core::sc_time ttimer_delay = sc_core::sc_time(10, sc_core::SC_MS), bool time_slicing_flag = false,
            scheduler_triggering_policy_t scheduler_triggering_policy_par = PREEMPTIVE,
            scheduler_policy_t scheduler_policy_par = STATIC_PRIORITIES);
  virtual ~scheduler();

  // Configuration.
  void set_triggering_policy(scheduler_triggering_policy_t policy);
  void set_preemptive() { set_triggering_policy(PREEMPTIVE); }
  void set_cooperative() { set_triggering_policy(COOPERATIVE); }
  void set_non_preemptive() { set_triggering_policy(NON_PREEMPTIVE); }
  void set_non_preemptive_job() { set_triggering_policy(NON_PREEMPTIVE_JOB); }
  void enable_time_slicing();
  void set_tick_timer_delay(sc_core::sc_time t);
  // The dispatch policy by its registered name (see scheduling_policies.h):
  // a built-in one (static_scheduling, fixed_priorities, user,
  // rate_monotonic, deadline_monotonic, density_monotonic,
  // earliest_deadline_first, cycle_executive, round_robin) or one registered
  // with register_dispatch_policy. An unknown name is an error that lists
  // the registered ones. The setters below name the built-in policies.
  void set_dispatch_policy(const std::string& policy_name);
  void set_policy(scheduler_policy_t policy);
  void set_static_schedule(static_schedule_by_task_names_t schedule) { static_schedule_by_task_names = schedule; }
  void set_static_schedule_by_task_ptrs(static_schedule_by_task_info_pointers_t schedule) {
    static_schedule_by_task_info_pointers = schedule;
  }
  void set_static_priorities_policy(static_priorities_policy_t policy);
  void set_rate_monotonic() { set_static_priorities_policy(RATE_MONOTONIC); }
  void set_deadline_monotonic() { set_static_priorities_policy(DEADLINE_MONOTONIC); }
  void set_density_monotonic() { set_static_priorities_policy(DENSITY_MONOTONIC); }
  void set_dynamic_priorities_policy(dynamic_priorities_policy_t policy);
  void set_earliest_deadline_first() { set_dynamic_priorities_policy(EARLIEST_DEADLINE_FIRST); }
  void set_round_robin();
  [[deprecated("use set_round_robin")]] void set_Round_Robin() { set_round_robin(); }
  void set_scheduling_time(sc_core::sc_time t) { scheduling_time = t; }
  void allocate(taskset_by_name_t* taskset);
  void map_to(processing_element* pe);
  void set_sufficient_global_simulation_time(unsigned int n = 1);
  void set_static_comm_scheduling(llink_set_t schedule);
  void set_static_comm_scheduling(static_comm_schedule_by_link_names_t schedule);
  void set_static_comm_scheduling(name_pair_vector_t schedule);

  // Accessors.
  scheduler_policy_t& get_policy() { return scheduler_policy; }
  // The registered name of the dispatch policy; "" when the settings name
  // none (a policy refused at the first selection). A policy registered by
  // a user shows DYNAMIC_PRIORITIES and USER_DYNAMIC_PRIORITY_POLICY in the
  // older settings.
  const std::string& get_dispatch_policy_name() const { return dispatch_policy_name; }
  static_priorities_policy_t& get_static_priorities_policy() { return static_priorities_policy; }
  dynamic_priorities_policy_t& get_dynamic_priorities_policy() { return dynamic_priorities_policy; }
  scheduler_triggering_policy_t& get_triggering_policy() { return scheduler_triggering_policy; }
  bool is_preemptive() const { return scheduler_triggering_policy == PREEMPTIVE; }
  bool is_cooperative() const { return scheduler_triggering_policy == COOPERATIVE; }
  bool is_non_preemptive() const { return scheduler_triggering_policy == NON_PREEMPTIVE; }
  bool is_non_preemptive_job() const { return scheduler_triggering_policy == NON_PREEMPTIVE_JOB; }
  bool& time_slicing_enabled() { return time_slicing_on; }
  sc_core::sc_time& get_tick_timer_delay() { return tick_timer_delay; }
  const sc_core::sc_time& get_scheduling_time() const { return scheduling_time; }
  sc_core::sc_process_handle& get_process_handle() { return sched_phandler; }
  processing_element* get_PE() { return PE; }
  sc_core::sc_event& get_tick_timer_event() { return tick_timer_event; }
  taskset_by_name_t* get_allocated_taskset() { return tasks_assigned; }
  bool static_comm_scheduling_set() const {
    return !static_comm_schedule.empty() || !static_comm_schedule_by_name.empty() ||
           !static_comm_schedule_by_task_names.empty();
  }
  // The tasks in dispatch priority order (highest first), from the end of
  // elaboration on; empty under a static schedule.
  const tasks_by_priority_t& get_tasks_by_priority() const { return tasks_by_priority; }
  // The dispatched static schedule, prepared at the end of elaboration.
  const static_schedule_by_task_info_pointers_t& get_static_schedule() const {
    return static_schedule_by_task_info_pointers;
  }
  const sc_core::sc_time& get_scheduling_computation_time() const { return sched_comp_time; }

  // Traces.
  void trace_utilizations();
  void trace_utilizations(std::string& scheduler_trace_file_name_par);
  void set_tikz_trace_gap(const sc_core::sc_time& start, const sc_core::sc_time& end);
  void tikz_trace_utilizations();
  void tikz_trace_utilizations(std::string& ttikz_file_name_par);
  // Pictures of the run, written when the simulation ends: an SVG Gantt
  // chart, and a timeline trace in trace-event JSON (Perfetto,
  // chrome://tracing). Schedulers that name the same file are drawn
  // together. To be asked for during elaboration; model_name titles the
  // chart (by default the program's name).
  void trace_gantt(const std::string& svg_file_name, const std::string& model_name = "");
  void trace_timeline(const std::string& json_file_name);

  // Metrics.
  double get_task_utilization(const char* task_name);
  double get_tasks_utilization();
  double get_scheduler_utilization();
  double get_platform_utilization();
  unsigned long long get_number_of_schedulings() { return n_schedulings; }
  unsigned long long get_number_of_context_switches() { return n_context_changes; }
  bool assess_starvation(const char* task_name);
  bool assess_starvation();
  bool miss_deadlines();
  void report_miss_deadlines();
  void report_response_times();

 private:
  friend class task_info_t;
  friend class state_commits_t;
  friend class dispatch_policy_t;
  friend void consume_for(task_info_t* task, sc_core::sc_time comp_time);
  friend void yield();
  friend void wait_period();

  sc_core::sc_time last_tick;
  sc_core::sc_time next_tick;
  sc_core::sc_time tick_timer_delay;
  bool time_slicing_on;
  scheduler_triggering_policy_t scheduler_triggering_policy;
  scheduler_policy_t scheduler_policy;
  static_priorities_policy_t static_priorities_policy;
  dynamic_priorities_policy_t dynamic_priorities_policy;
  std::string dispatch_policy_name;  // registered name the settings above name
  sc_core::sc_process_handle sched_phandler;
  taskset_by_name_t* tasks_assigned;
  unsigned int total_n_tasks;
  tasks_by_priority_t tasks_by_priority;
  sc_core::sc_time sched_comp_time;
  unsigned long long n_schedulings;
  unsigned long long n_context_changes;
  sc_core::sc_time last_simulation_time;
  sc_core::sc_trace_file* scheduler_trace_file;
  std::string scheduler_trace_file_name;
  std::ofstream* tikz_trace_file;
  std::string ttikz_file_name;
  sc_core::sc_time ttikz_start_trace_time, ttikz_end_trace_time;
  // A trigger the policies listen to starts a scheduling pass through
  // pass_event; the dispatcher is statically sensitive to it and hears it
  // only while a task holds the grant.
  sc_core::sc_event pass_event;
  sc_core::sc_event tick_timer_event;
  static_schedule_by_task_names_t static_schedule_by_task_names;
  static_schedule_by_task_info_pointers_t static_schedule_by_task_info_pointers;
  llink_set_t static_comm_schedule;
  static_comm_schedule_by_link_names_t static_comm_schedule_by_name;
  name_pair_vector_t static_comm_schedule_by_task_names;
  unsigned int sufficient_global_sim_time_factor;
  sc_core::sc_time scheduling_time;
  processing_element* PE;

  // Dispatcher state between activations of its method process.
  enum dispatcher_step_t { DISPATCHER_START, DISPATCHER_SELECT, DISPATCHER_GRANTED, DISPATCHER_IDLE };
  dispatcher_step_t dispatcher_step;
  std::unique_ptr<dispatch_policy_t> dispatch_policy;  // from the end of elaboration on
  unsigned listened_triggers;                          // triggers that end a grant
  unsigned listened_when_idle;                         // the same while its task does not execute
  task_info_t* granted_task;                           // holds the grant (or lost it this pass)
  task_info_t* previous_task;                          // dispatched last, for context changes
  sc_core::sc_time pending_scheduling_time;
  bool tick_timer_started;
  bool ready_queue_built;  // by the dispatcher's first activation
  // The periodic tasks by their next release (a heap), for the release timer.
  struct release_entry_t {
    sc_core::sc_time at;  // the task's next release
    unsigned rank;        // orders releases of one instant (the task set's order)
    task_info_t* task;
  };
  std::vector<release_entry_t> release_heap;
  bool releases_started;
  // Runtime state shown by the signals.
  unsigned char state;
  bool consumption_shown;
  bool waiting_shown;
  bool signals_observed = false;  // any of the signals above is observed
  // Tasks whose runtime changed in this delta cycle, committed at its
  // update phase.
  std::unique_ptr<state_commits_t> state_commits;
  // Passes made since simulated time last advanced: a model stuck at one
  // instant is stopped instead of looping there for ever.
  sc_core::sc_time last_pass_time;
  unsigned long long passes_without_time;

  void init(sc_core::sc_time ttimer_delay, bool time_slicing_flag,
            scheduler_triggering_policy_t scheduler_triggering_policy_par, scheduler_policy_t scheduler_policy_par);
  unsigned int& number_of_tasks() { return total_n_tasks; }
  // The built-in policy the older settings name, after one of them changed.
  void name_builtin_policy();
  bool not_running_or_report(const std::string& msg);
  // The random policies have no selection rule: refused when set.
  bool refused_policy(scheduler_policy_t policy);
  bool elaborating_or_report(const std::string& operation);

  // The task side: a trigger of the kind given (notified if this
  // scheduler's policies listen to it), a task entering or leaving 'R', a
  // new absolute deadline.
  void post_trigger(unsigned trigger);
  void ready_changed(task_info_t* task, bool ready);
  void deadline_changed(task_info_t* task);
  void job_started_at_once(task_info_t* task);
  void commit_at_update(task_info_t* task);
  const triggering_rule_t& triggering() const { return triggering_rule(scheduler_triggering_policy); }
  // Whether a yield of one of its tasks passes the processor on.
  bool yields() const;

  void scheduler_proc();
  void begin_scheduling_pass();
  void end_scheduling_pass();
  void select_at_update();
  void select_after_commits();
  void show_state(unsigned char s);
  void gen_tick_timer_event();
  void start_releases();
  void release_proc();
  void sift_down_first_release();
  static bool released_later(const release_entry_t& a, const release_entry_t& b);
  void check_scheduling_time(sc_core::sc_time t);

  void check_tikz_tracing_times(const sc_core::sc_time& start, const sc_core::sc_time& end);
  void hand_over_static_comm_schedule();
  void check_priorities();
  void check_and_prepare_static_schedule();
  void order_tasks_by_priority();
  sc_core::sc_time get_WCET(static_schedule_by_task_info_pointers_t schedule);
  sc_core::sc_time get_WCET();
  task_info_t* assigned_task(const char* task_name);  // reports a name not in the set
  bool utilization_time_base(double& base, const std::string& before_start_warning,
                             const std::string& no_time_warning);

  void before_end_of_elaboration() override;
  void end_of_elaboration() override;
  void end_of_simulation() override;
};

}  // namespace zemlo

#endif
