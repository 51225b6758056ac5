// The task model: static attributes, the signals the scheduler observes, the
// state machine that turns signal changes into task states, periodic releases
// and per-task statistics.
#ifndef ZEMLO_TASK_INFO_H
#define ZEMLO_TASK_INFO_H

#include <systemc>

#include "zemlo_types.h"

namespace zemlo {

class task_info_t : public sc_core::sc_module {
 public:
  sc_core::sc_signal<unsigned char> state_signal;
  sc_core::sc_signal<bool> consumption_signal;
  sc_core::sc_signal<bool> waiting_period_signal;
  sc_core::sc_signal<bool> waiting_comm_sync_signal;
  sc_core::sc_signal<bool> active_signal;

  task_info_t(sc_core::sc_module_name name, VOIDFPTR f, task_role_t role_par);

  VOIDFPTR& get_functionality() { return task_functionality; }
  task_role_t& get_role() { return role; }
  sc_core::sc_time& get_WCET() { return WCET; }
  unsigned long long& get_WCEI() { return WCEI; }
  sc_core::sc_time& get_period() { return Period; }
  sc_core::sc_time& get_deadline() { return Deadline; }
  unsigned int& get_priority() { return priority; }
  bool is_system_task() const { return role == SYSTEM_TASK; }
  bool is_env_task() const { return role == ENV_TASK; }
  bool is_periodic() const { return is_periodic_flag; }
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
  friend void consume(sc_core::sc_time comp_time);
  friend void yield();
  friend void wait_period();
  friend task_info_t* begin_comm_sync_wait(const char* operation);
  friend void end_comm_sync_wait(task_info_t* task);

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
  sc_core::sc_event end_response_event;
  bool finished_flag;
  // The body has returned, whatever its last call was.
  bool body_returned;
  sc_core::sc_event body_end_event;
  // Zero-time consumptions made at the current instant (see consume).
  sc_core::sc_time last_zero_consume_time;
  unsigned long long zero_consumes_at_time;

  // Event lists the state process re-arms on; built once so that a state
  // change costs no allocation.
  sc_core::sc_event_or_list execution_wakeup_set;
  sc_core::sc_event_or_list period_wait_falls_or_active_falls;
  sc_core::sc_event_or_list period_wait_falls_or_active_rises;
  sc_core::sc_event_or_list sync_wait_falls_or_active_falls;
  sc_core::sc_event_or_list sync_wait_falls_or_active_rises;
  sc_core::sc_event_or_list any_signal_change;
  bool state_proc_started;      // the state process has seen the first dispatch
  bool response_proc_in_job;    // the response-time process waits for the job end
  bool release_gen_started;     // the release generator has made its first run
  sc_core::sc_time last_release;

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
  void arm_execution_wakeup();
  void account_occupation_time_proc();
  void account_response_times_proc();
  void gen_release_event();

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
