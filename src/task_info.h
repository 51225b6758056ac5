// The task model: static attributes, the signals the scheduler observes, the
// state machine that turns signal changes into task states, periodic releases
// and per-task statistics.
#ifndef ZEMLO_TASK_INFO_H
#define ZEMLO_TASK_INFO_H

#include <systemc>

#include "zemlo_types.h"

namespace zemlo {

// Signals of a task that tell it of each committed change, so that the
// state machine, the occupation accounting and the scheduler's ready queue
// follow them without an event or a process per change. They are the
// kernel's signals otherwise (read, written, waited on and traced as such).
class task_flag_signal : public sc_core::sc_signal<bool> {
 public:
  task_flag_signal() = default;
  task_flag_signal& operator=(bool v) {
    write(v);
    return *this;
  }
  // rose and fell are the task's change bits for the two edges.
  void observe(task_info_t* owner, unsigned rose, unsigned fell) {
    owner_ = owner;
    rose_ = rose;
    fell_ = fell;
  }

 private:
  task_info_t* owner_ = nullptr;
  unsigned rose_ = 0, fell_ = 0;
  void update() override;
};

class task_state_signal : public sc_core::sc_signal<unsigned char> {
 public:
  task_state_signal() = default;
  task_state_signal& operator=(unsigned char v) {
    write(v);
    return *this;
  }
  void observe(task_info_t* owner) { owner_ = owner; }

 private:
  task_info_t* owner_ = nullptr;
  void update() override;
};

class task_info_t : public sc_core::sc_module {
 public:
  task_state_signal state_signal;
  task_flag_signal consumption_signal;
  task_flag_signal waiting_period_signal;
  task_flag_signal waiting_comm_sync_signal;
  task_flag_signal active_signal;

  task_info_t(sc_core::sc_module_name name, VOIDFPTR f, task_role_t role_par);

  VOIDFPTR& get_functionality() { return task_functionality; }
  task_role_t& get_role() { return role; }
  sc_core::sc_time& get_WCET() { return WCET; }
  unsigned long long& get_WCEI() { return WCEI; }
  sc_core::sc_time& get_period() { return Period; }
  sc_core::sc_time& get_deadline() { return Deadline; }
  unsigned int& get_priority() { return priority; }
  // Whether set_priority gave the priority (255 is the default otherwise).
  bool priority_given() const { return priority_given_flag; }
  bool is_system_task() const { return role == SYSTEM_TASK; }
  bool is_env_task() const { return role == ENV_TASK; }
  bool is_periodic() const { return is_periodic_flag; }
  // Whether the body has waited on a channel, a semaphore or an event.
  bool has_synchronised() const { return synchronised_flag; }
  bool deadline_settled() const { return Deadline > sc_core::SC_ZERO_TIME; }
  bool miss_deadline() const { return miss_deadline_flag; }

  void set_task_process_handler(sc_core::sc_process_handle h) { this_task_handler = h; }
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
  friend class task_flag_signal;
  friend class task_state_signal;
  friend class schedule_recorder;
  friend class dispatch_policy_t;
  friend struct edf_order;

  VOIDFPTR task_functionality;
  task_role_t role;
  sc_core::sc_time WCET;
  unsigned long long WCEI;
  sc_core::sc_time Period;
  sc_core::sc_time Deadline;
  bool WCET_set;
  bool WCEI_set;
  sc_core::sc_event task_release_event;
  bool miss_deadline_flag;
  scheduler* sched_p;
  sc_core::sc_process_handle this_task_handler;
  unsigned int priority;
  bool priority_given_flag;
  sc_core::sc_time left_consume_time;
  sc_core::sc_time occupation_time;
  sc_core::sc_time occupation_interval_start_time;
  task_state_t prev_inc_state;
  sc_core::sc_time max_response_time_var;
  sc_core::sc_time location_of_max_response_time_var;
  sc_core::sc_time avg_response_time_var;
  sc_core::sc_time dev_typ_response_time_var;
  bool is_periodic_flag;
  sc_core::sc_time current_absolute_deadline;
  bool finished_flag;
  bool synchronised_flag = false;
  // The body has returned, whatever its last call was.
  bool body_returned;
  // Zero-time consumptions made at the current instant (see consume).
  sc_core::sc_time last_zero_consume_time;
  unsigned long long zero_consumes_at_time;

  // The state machine waits for the changes in wait_mask (the set of its
  // state, all changes after an error report); the observed signals wake it
  // through state_wakeup_event when one of them is committed.
  unsigned wait_mask;
  bool wakeup_pending;  // a change in wait_mask was committed
  sc_core::sc_event state_wakeup_event;

  // Jobs: job k is released at k periods and due a relative deadline later;
  // the current job is job jobs_ended, released when jobs_released exceeds
  // it. Releases that come while a job runs are counted, so none is lost.
  sc_core::sc_time current_release;
  unsigned long long jobs_released;
  unsigned long long jobs_ended;
  bool current_job_missed;   // the current job's miss is reported
  bool job_settled;          // the unfinished job is accounted at the end of the run
  sc_core::sc_time job_began;  // when the current job's turn began (its release, or the previous job's end)
  bool release_gen_started;  // the release generator has made its first run

  // The recorder of the pictures of the run showing the task, and its row
  // there, told of missed deadlines; null when no picture shows it (the
  // recorder watches the state and the releases itself).
  schedule_recorder* recorder;
  unsigned recorder_row;

  // Places in the ready queues of the task's scheduler.
  unsigned name_index;
  unsigned priority_index;
  int ready_heap_position;
  int all_heap_position;

  void set_left_consume_time(sc_core::sc_time t) { left_consume_time = t; }
  sc_core::sc_time get_left_consume_time() { return left_consume_time; }
  sc_core::sc_time get_time_to_next_deadline();

  // True when the task reads 'E', has just lost the grant, and its state
  // process will make it 'R' in this delta cycle: no wait or finish holds.
  bool becoming_ready_after_withdrawal() const;

  // The body thread's function: the user's body, then the mark of its end.
  void run_body();
  bool zero_consumption_stalls();

  void update_state_proc();
  void enter_execution(bool active, bool period_wait, bool sync_wait);
  void enter_wait(bool active, bool period_wait);
  void write_state(task_state_t state);
  void unexpected_transition(const std::string& msg);
  void arm_execution_wakeup();
  void gen_release_event();

  // Told by the observed signals, in the update phase.
  void signal_changed(unsigned change);
  void state_committed(task_state_t before, task_state_t now);
  // Job bookkeeping: a release, the end of the current job (its response
  // time and lateness), the move to the next job, and a current job left
  // unfinished past its deadline (seen at a release and at the end of the
  // run).
  void released();
  void job_ended();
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
