// Process-wide registries, the global simulation time limit, phase checks and
// the functional-validation monitor.
#ifndef ZEMLO_GLOBAL_ELEMENTS_H
#define ZEMLO_GLOBAL_ELEMENTS_H

#include <systemc>
#include <string>

#include "zemlo_types.h"

namespace zemlo {

// Records whether functional checks of the application code passed; reports a
// failure once, at the end of the simulation.
class validator_t : public sc_core::sc_module {
 public:
  std::string validation_t;
  bool OK;

  validator_t();
  explicit validator_t(std::string validation_type);

  void set_failure() { OK = false; }
  bool failed() const { return !OK; }
  bool validated() const { return OK; }

 private:
  void end_of_simulation() override;
};

// Registries, defined (and so constructed) in this order.
extern sc_core::sc_time global_sim_time;
extern taskset_t tasks;
extern tasks_info_by_phandle_t task_info_by_phandle;
extern tasks_info_by_name_t task_info_by_name;
extern tasks_info_by_name_t env_tasks_by_name;
extern system_level_connection_set_t sys_conn;
extern system_level_connection_set_by_name_t sys_conn_by_name;
extern system_level_connection_type_set_t sys_conn_types;
extern sched_set_t scheds;
extern sched_set_by_name_t scheds_by_name;
extern pe_set_t pes;
extern PE_by_name_t PEref_by_name;
extern phy_commres_set_t phy_commres_set;
extern phy_comm_res_by_name_t phy_commres_by_name;
extern tdma_bus_set_t tdma_buses;
extern fifo_buffer_int_set_t fifo_buffer_int;
extern fifo_buffer_uint_set_t fifo_buffer_uint;
extern fifo_buffer_short_set_t fifo_buffer_short;
extern fifo_buffer_ushort_set_t fifo_buffer_ushort;
extern fifo_buffer_float_set_t fifo_buffer_float;
extern fifo_buffer_double_set_t fifo_buffer_double;
extern fifo_buffer_char_set_t fifo_buffer_char;
extern fifo_buffer_voidp_set_t fifo_buffer_voidp;
extern validator_t* functionality_monitor;

// Each element of the system records itself in the registries above once,
// before the end of elaboration, in elaboration order: tasks of the system
// (not of the environment), schedulers, processing elements, communication
// resources, TDMA buses, and the kind of channel each logic link carries (a
// later record for the same link replaces the kind). Outputs drawn at the
// end of elaboration (the system sketch) read them; the model never calls
// an output. Tasks and schedulers are recorded only while an output asks
// for them: the system sketch points task_records_wanted at its own switch.
extern const bool* task_records_wanted;
void record_element(task_info_t* task);
void record_element(scheduler* sched);
void record_element(processing_element* pe);
void record_element(phy_comm_res_t* res);
void record_element(tdma_bus* bus);
void record_channel_kind(const logic_link_t& llink, const std::string& kind);

// Report an error when called in the wrong phase; they never stop the caller.
void check_call_before_sim_start(std::string call_name);
void check_call_after_sim_start(std::string call_name);

// True from the start of simulation on (the statuses refused by
// check_call_before_sim_start).
bool simulation_started();

void set_global_simulation_time_limit(sc_core::sc_time t);
sc_core::sc_time& get_global_simulation_time_limit();
// The current simulated time, read inline on the paths every job takes.
inline const sc_core::sc_time& simulated_time() { return sc_core::sc_get_curr_simcontext()->time_stamp(); }

// Steps a scheduler or a task body may take at one instant before the model
// is taken to be stuck there (simulated time no longer advances).
constexpr unsigned long long max_steps_without_time = 1000000;

// Spawns, once per process, the watch that ends the run at a limit that was
// set or raised; the schedulers start it during elaboration.
void start_time_limit_watch();
// The watch is armed only when the model schedules something past the
// limit: a run whose activity ends earlier ends there, as it always did.
// Every timed wait of the model tells it when it wakes: one comparison.
extern bool time_limit_watch_armed;
void arm_time_limit_watch();
inline void note_wake_at(const sc_core::sc_time& t) {
  if (t > global_sim_time && !time_limit_watch_armed) arm_time_limit_watch();
}

// Ends the run (sc_stop) the first time it is called; later calls do
// nothing, where the kernel would warn (W545) each time two schedulers, or
// a scheduler and the time limit's watch, reach the end at one instant.
void stop_run();

void enable_functional_validation();
void set_functional_failure();

// Fast index from the kernel's process object to the task whose body it runs;
// kept beside task_info_by_phandle so the task primitives avoid a handle
// lookup on every call.
void register_task_process(const sc_core::sc_process_handle& h, task_info_t* task);
task_info_t* find_task_of_current_process();

// The task body that last resumed inside a task primitive, and its process:
// that body's next primitive call finds its task without a lookup.
struct resumed_body_t {
  const sc_core::sc_object* process = nullptr;
  task_info_t* task = nullptr;
};
extern resumed_body_t last_resumed_body;

}  // namespace zemlo

#endif
