// The task model: static attributes, the runtime state the scheduler and the
// body's primitives change by direct calls, periodic releases and per-task
// statistics. The task's signals show that state to whoever observes them.
#ifndef ZEMLO_TASK_INFO_H
#define ZEMLO_TASK_INFO_H

#include <systemc>

#include "observed_signal.h"
#include "run_stream.h"
#include "zemlo_types.h"

namespace zemlo {

class task_info_t : public sc_core::sc_module {
 public:
  // The task's state ('R', 'E', 'W', 'I', 'C', 'X', 'F'), whether it is
  // consuming, waiting for its next release, waiting on a channel or a
  // synchronisation, and whether it holds the processor. Written only once
  // observed (see observed_signal.h); read at any time.
  observed_signal<unsigned char> state_signal;
  observed_signal<bool> consumption_signal;
  observed_signal<bool> waiting_period_signal;
  observed_signal<bool> waiting_comm_sync_signal;
  observed_signal<bool> active_signal;

  task_info_t(sc_core::sc_module_name name, VOIDFPTR f, task_role_t role_par);

  // The body and the attributes, by value: they change through the setters
  // below, which check them.
  VOIDFPTR get_functionality() const { return task_functionality; }
  task_role_t get_role() const { return role; }
  sc_core::sc_time get_WCET() const { return WCET; }
  unsigned long long get_WCEI() const { return WCEI; }
  sc_core::sc_time get_period() const { return Period; }
  sc_core::sc_time get_deadline() const { return Deadline; }
  unsigned int get_priority() const { return priority; }
  // Whether set_priority gave the priority (255 is the default otherwise).
  bool priority_given() const { return priority_given_flag; }
  bool is_system_task() const { return role == SYSTEM_TASK; }
  bool is_env_task() const { return role == ENV_TASK; }
  bool is_periodic() const { return is_periodic_flag; }
  // Whether the body has waited on a channel, a semaphore or an event.
  bool has_synchronised() const { return synchronised_flag; }
  bool deadline_settled() const { return Deadline > sc_core::SC_ZERO_TIME; }
  bool miss_deadline() const { return miss_deadline_flag; }

  void set_task_process_handler(sc_core::sc_process_handle h) {
    this_task_handler = h;
    body_process = h.get_process_object();
  }
  sc_core::sc_process_handle get_task_process_handler() { return this_task_handler; }
  void set_scheduler(scheduler* s) { sched_p = s; }
  scheduler* get_scheduler() { return sched_p; }

  void set_WCET(sc_core::sc_time t);
  void set_WCEI(unsigned long long wcei_var);
  void set_Period(sc_core::sc_time t);
  void set_Deadline(sc_core::sc_time t);
  void set_priority(unsigned int pr);

  double utilization();
  double density();

  sc_core::sc_time max_response_time();
  sc_core::sc_time worst_case_response_time() { return max_response_time(); }
  sc_core::sc_time location_of_worst_case_response_time();
  sc_core::sc_time avg_response_time();
  sc_core::sc_time std_dev_response_time();

  // Time spent in 'E' so far (closed stays only, until the end of simulation).
  const sc_core::sc_time& get_occupation_time() const { return occupation_time; }
  // Absolute deadline of the current job.
  const sc_core::sc_time& get_current_absolute_deadline() const { return current_absolute_deadline; }

  friend bool less_than_by_user_priority(task_info_t* p1, task_info_t* p2);
  friend bool less_than_by_period(task_info_t* p1, task_info_t* p2);
  friend bool less_than_by_deadline(task_info_t* p1, task_info_t* p2);
  friend bool less_than_by_density(task_info_t* p1, task_info_t* p2);

 private:
  friend class scheduler;
  friend void consume_for(task_info_t* task, sc_core::sc_time comp_time);
  friend void yield();
  friend void wait_period();
  friend task_info_t* begin_comm_sync_wait(const char* operation);
  friend void end_comm_sync_wait(task_info_t* task);
  friend class state_commits_t;
  friend class schedule_recorder;
  friend class dispatch_policy_t;

  // The runtime comes first and together: a job's release, dispatch and end
  // touch these fields and hardly any other, a few cache lines a task.
  //
  // The state follows from the rest (derived_state); it is committed at the
  // update phase of the delta cycle in which the rest changed (as a signal
  // would be), so that what was undone within the delta cycle leaves no
  // trace and the dispatcher, selecting after the commits, sees every
  // change of the delta cycle. A commit tells the scheduler what changed.
  scheduler* sched_p = nullptr;
  task_state_t state = TASK_READY;
  bool granted = false;          // holds the processor
  bool consuming = false;        // inside consume
  bool period_wait = false;      // waits for its next release
  bool sync_wait = false;        // inside a channel access or a synchronisation wait
  bool commit_pending = false;   // a commit is due at this delta cycle's update phase
  bool yielding = false;         // yielded and waits for the processor back
  bool ended = false;            // the body has returned
  bool awaits_resume = true;     // the body waits until it may go on
  bool holds_processor = false;  // the grant as committed: what the body sees
  bool consumption_armed = false;
  bool current_job_missed = false;  // the current job's miss is reported
  bool is_periodic_flag = false;
  bool miss_deadline_flag = false;
  // Whether any of the task's signals is observed: tested before writing
  // them, so an unobserved task never touches its signals.
  bool signals_observed = false;
  // The task's places in name order and in priority order, which the
  // dispatch policies index their ready queues by.
  unsigned name_index = 0;
  unsigned priority_index = 0;
  sc_core::sc_time Period;
  sc_core::sc_time WCET;
  // Jobs: job k is released at k periods and due a relative deadline later;
  // the current job is job jobs_ended, released when jobs_released exceeds
  // it. Releases that come while a job runs are counted, so none is lost.
  sc_core::sc_time current_release;
  sc_core::sc_time current_absolute_deadline;
  sc_core::sc_time job_began;  // when the current job's turn began (its release, or the previous job's end)
  unsigned long long jobs_released = 0;
  unsigned long long jobs_ended = 0;
  // The consumption under way: what is left of it when it last resumed,
  // and when that was (armed while the task holds the processor).
  sc_core::sc_time left_consume_time;
  sc_core::sc_time consume_resumed_at;
  sc_core::sc_time occupation_time;
  sc_core::sc_time occupation_interval_start_time;
  sc_core::sc_time max_response_time_var;
  sc_core::sc_time location_of_max_response_time_var;
  // What the run commits about the task, for the outputs that show it.
  run_stream_t stream;
  const sc_core::sc_object* body_process = nullptr;  // this_task_handler's process
  // The one event the body thread waits on: a grant it waits for, the end
  // of its consumption.
  sc_core::sc_event resume_event;

  // The rest: the body, the attributes and what is seldom touched.
  VOIDFPTR task_functionality;
  task_role_t role;
  unsigned long long WCEI = 0;
  sc_core::sc_time Deadline;
  bool WCET_set = false;
  bool WCEI_set = false;
  bool priority_given_flag = false;
  bool synchronised_flag = false;
  bool job_settled = false;  // the unfinished job is accounted at the end of the run
  unsigned int priority = 0;
  sc_core::sc_process_handle this_task_handler;
  // Zero-time consumptions made at the current instant (see consume).
  sc_core::sc_time last_zero_consume_time;
  unsigned long long zero_consumes_at_time = 0;

  template <class S, class V>
  void publish(S& signal, const V& value) {
    if (signals_observed) signal.publish(value);
  }

  sc_core::sc_time get_time_to_next_deadline();

  // The body thread's function: the user's body, then the mark of its end.
  void run_body();
  bool zero_consumption_stalls();

  // The runtime: the state the fields describe, its commit, and the calls
  // that change it.
  task_state_t derived_state() const {
    if (ended) return TASK_FINISHED;
    if (period_wait) return granted ? TASK_WAITING_WITH_PROCESSOR : TASK_WAITING;
    if (sync_wait) return granted ? TASK_BLOCKED_WITH_PROCESSOR : TASK_BLOCKED;
    return granted && !yielding ? TASK_EXECUTING : TASK_READY;
  }
  void commit();
  void request_commit();
  void grant();
  void withdraw();
  void arm_consumption();
  void disarm_consumption();
  // The body may go on when its job is released and it holds the
  // processor, as committed, and has not yielded it.
  bool may_go_on() const { return !period_wait && holds_processor && !yielding; }
  // Body side: waits until it may go on; waits for the end of the
  // consumption under way.
  void await_turn();
  void await_consumption();
  // The body resumed inside a primitive: its next call finds its task.
  void body_resumed();
  // A wait on a channel or synchronisation begins and ends.
  void begin_sync_wait();
  void end_sync_wait();
  void set_period_wait(bool waits);
  // A release (timed by the scheduler); one while the body waits for it
  // starts the job.
  void release_now();
  void start_released_job();

  // Job bookkeeping: a release, the end of the current job (its response
  // time and lateness), the move to the next job, and a current job left
  // unfinished past its deadline (seen at a release and at the end of the
  // run).
  void released();
  void job_ended();
  void record_response(const sc_core::sc_time& end);
  bool next_release_passed() const;
  bool job_began_now() const;
  void next_job();
  void missed(const sc_core::sc_time& seen_at, bool unfinished);
  void settle_unfinished_job();

  bool report_setter_phase(const char* call_name);

  void before_end_of_elaboration() override;
  void end_of_elaboration() override;
  void end_of_simulation() override;
};

bool less_than_by_user_priority(task_info_t* p1, task_info_t* p2);
bool less_than_by_period(task_info_t* p1, task_info_t* p2);
bool less_than_by_deadline(task_info_t* p1, task_info_t* p2);
bool less_than_by_density(task_info_t* p1, task_info_t* p2);

}  // namespace zemlo

#endif
