#include "global_elements.h"

#include <cstdint>
#include <unordered_map>

#include "link_t.h"
#include "report.h"

namespace zemlo {

using namespace sc_core;

sc_time global_sim_time(1, SC_NS);
taskset_t tasks;
tasks_info_by_phandle_t task_info_by_phandle;
tasks_info_by_name_t task_info_by_name;
tasks_info_by_name_t env_tasks_by_name;
system_level_connection_set_t sys_conn;
system_level_connection_set_by_name_t sys_conn_by_name;
system_level_connection_type_set_t sys_conn_types;
sched_set_t scheds;
sched_set_by_name_t scheds_by_name;
pe_set_t pes;
PE_by_name_t PEref_by_name;
phy_commres_set_t phy_commres_set;
phy_comm_res_by_name_t phy_commres_by_name;
tdma_bus_set_t tdma_buses;
fifo_buffer_int_set_t fifo_buffer_int;
fifo_buffer_uint_set_t fifo_buffer_uint;
fifo_buffer_short_set_t fifo_buffer_short;
fifo_buffer_ushort_set_t fifo_buffer_ushort;
fifo_buffer_float_set_t fifo_buffer_float;
fifo_buffer_double_set_t fifo_buffer_double;
fifo_buffer_char_set_t fifo_buffer_char;
fifo_buffer_voidp_set_t fifo_buffer_voidp;
validator_t* functionality_monitor = nullptr;

namespace {
const sc_time default_global_sim_time(1, SC_NS);
bool global_sim_time_set = false;  // by the user, or raised by a scheduler

std::unordered_map<const sc_object*, task_info_t*>& task_by_process_object() {
  static std::unordered_map<const sc_object*, task_info_t*> index;
  return index;
}
}  // namespace

bool simulation_started() {
  const int started =
      SC_START_OF_SIMULATION | SC_RUNNING | SC_PAUSED | SC_STOPPED | SC_END_OF_SIMULATION;
  return (sc_get_status() & started) != 0;
}

const bool* task_records_wanted = nullptr;
namespace {
bool tasks_wanted() { return task_records_wanted != nullptr && *task_records_wanted; }
}  // namespace
void record_element(task_info_t* task) {
  if (task != nullptr && tasks_wanted()) tasks.push_back(task);
}
void record_element(scheduler* sched) {
  if (sched != nullptr && tasks_wanted()) scheds.push_back(sched);
}
void record_element(processing_element* pe) {
  if (pe != nullptr) pes.push_back(pe);
}
void record_element(phy_comm_res_t* res) {
  if (res != nullptr) phy_commres_set.push_back(res);
}
void record_element(tdma_bus* bus) {
  if (bus != nullptr) tdma_buses.push_back(bus);
}
void record_channel_kind(const logic_link_t& llink, const std::string& kind) { sys_conn_types[llink] = kind; }

void check_call_before_sim_start(std::string call_name) {
  if (simulation_started()) ZEMLO_ERROR(report_id::simulation, call_name + " has to be called before simulation start.");
}

void check_call_after_sim_start(std::string call_name) {
  const int elaborating = SC_ELABORATION | SC_BEFORE_END_OF_ELABORATION | SC_END_OF_ELABORATION;
  if ((sc_get_status() & elaborating) != 0)
    ZEMLO_ERROR(report_id::simulation, call_name + " has to be called after simulation start.");
}

void set_global_simulation_time_limit(sc_time t) {
  if ((sc_get_status() & (SC_RUNNING | SC_PAUSED | SC_STOPPED)) != 0) {
    ZEMLO_ERROR(report_id::simulation, "Global simulation time has to be settled before the simulation start.");
    return;
  }
  global_sim_time = t;
  global_sim_time_set = true;
}

bool time_limit_watch_armed = false;

namespace {
sc_event* time_limit_event = nullptr;  // made with the watch, during elaboration

// An explicit limit ends the run there when the model's activity goes past
// it, even when no scheduling pass falls on it. A pass at the limit still
// stops the run as it always did: the watch lets the activity of that
// instant settle before it stops.
void time_limit_watch() {
  if (sc_pending_activity_at_current_time()) {
    next_trigger(SC_ZERO_TIME);
    return;
  }
  stop_run();
  next_trigger(*time_limit_event);  // back to its static sensitivity
}
}  // namespace

void stop_run() {
  static bool stopped = false;
  if (stopped) return;
  stopped = true;
  sc_stop();
}

// Armed once, by the first timed wait that ends past the limit. The untouched
// default limit keeps the old rule (the first scheduling pass at or after it
// stops the run); the kernel cannot run past the longest time.
void arm_time_limit_watch() {
  time_limit_watch_armed = true;
  const bool explicit_limit = global_sim_time_set || global_sim_time != default_global_sim_time;
  if (!explicit_limit || time_limit_event == nullptr || global_sim_time >= sc_max_time()) return;
  const sc_time& now = sc_time_stamp();
  time_limit_event->notify(global_sim_time > now ? global_sim_time - now : SC_ZERO_TIME);
}

void start_time_limit_watch() {
  static bool started = false;
  if (started) return;
  started = true;
  time_limit_event = new sc_event();
  sc_spawn_options method;
  method.spawn_method();
  method.dont_initialize();
  method.set_sensitivity(time_limit_event);
  sc_spawn(time_limit_watch, "time_limit_watch", &method);
}

sc_time& get_global_simulation_time_limit() { return global_sim_time; }

validator_t::validator_t() : sc_module(sc_module_name(sc_gen_unique_name("global_validator"))), OK(true) {}

validator_t::validator_t(std::string validation_type)
    : sc_module(sc_module_name(validation_type.c_str())), validation_t(validation_type), OK(true) {}

void validator_t::end_of_simulation() {
  if (failed()) ZEMLO_ERROR(report_id::simulation, "Validation of " + validation_t + " failed.");
}

void enable_functional_validation() {
  check_call_before_sim_start("enable_functional_validation");
  functionality_monitor = new validator_t("FUNCTIONAL_VALIDATION");
}

void set_functional_failure() {
  if (functionality_monitor == nullptr) return;
  check_call_after_sim_start("set_functional_failure");
  functionality_monitor->set_failure();
}

resumed_body_t last_resumed_body;

void register_task_process(const sc_process_handle& h, task_info_t* task) {
  task_info_by_phandle[h] = task;
  task_by_process_object()[h.get_process_object()] = task;
}

// Every primitive call of a task body looks its task up: a small
// direct-mapped cache answers before the index. A task body's process object
// lives as long as the task holds its handle, so a cached key never names
// another process.
task_info_t* find_task_of_current_process() {
  struct slot_t {
    const sc_object* process;
    task_info_t* task;
  };
  static slot_t cache[64];
  const sc_object* process = sc_get_current_process_b();
  if (process == nullptr) return nullptr;  // outside any process
  if (process == last_resumed_body.process) return last_resumed_body.task;
  slot_t& slot = cache[(reinterpret_cast<uintptr_t>(process) >> 6) & 63];
  if (slot.process == process) return slot.task;
  auto& index = task_by_process_object();
  auto fast = index.find(process);
  if (fast != index.end()) {
    slot = {process, fast->second};
    return fast->second;
  }
  // A handle recorded in the registry by other means than the scheduler.
  auto it = task_info_by_phandle.find(sc_get_current_process_handle());
  return it == task_info_by_phandle.end() ? nullptr : it->second;
}

}  // namespace zemlo
