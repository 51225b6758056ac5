// The system-level channel: a bounded FIFO of the kernel that is also the
// logic link between its writer and reader tasks. Tokens written between
// tasks of the system cost the transfer delay of the physical link the
// channel is mapped on, directly or through the writer PE's network
// interface; blocked accesses mark the task as waiting on communication.
#ifndef ZEMLO_FIFO_BUFFER_H
#define ZEMLO_FIFO_BUFFER_H

#include <systemc>

#include <iostream>
#include <string>

#include "comm_res/phy_comm_res_t.h"
#include "global_elements.h"
#include "logic_link_info_t.h"
#include "network_interface.h"
#include "processing_element.h"
#include "report.h"
#include "scheduler.h"
#include "synch_comm/throughput_monitor.h"
#include "task_info.h"
#include "task_sync.h"

namespace zemlo {

// The role decides what an access does beyond the kernel FIFO. SYSTEM brackets writes and reads
// with the waiting marks and, once mapped, times the transfer. IO marks just the access made on
// the system side and adds no delay. ENV does neither and is not mapped; only throughput monitors
// still act on it.
enum comm_synch_role_t { SYSTEM_COMMSYNCH = 0, IO_COMMSYNCH = 1, ENV_COMMSYNCH = 2 };
// Consulted for I/O channels: INPUT makes read() mark the reading task as waiting, OUTPUT makes
// write() mark the writing one.
enum io_comm_synch_sense_t { INPUT = 0, OUTPUT = 1, INPUT_AND_OUTPUT = 2, UNSET = 3 };

template <class T>
class fifo_buffer : public sc_core::sc_fifo<T>, public logic_link_info_t {
 public:
  // The ends are given by task name here, and before_end_of_elaboration turns the names into task
  // pointers. Code that needs src and dest has to run after that.
  fifo_buffer(const char* name, int size, const char* src_name_par, const char* dest_name_par)
      : sc_core::sc_fifo<T>(name, size), logic_link_info_t(name, src_name_par, dest_name_par) {
    init_fields();
  }
  fifo_buffer(const char* name, int size, task_info_t* src_par, task_info_t* dest_par)
      : sc_core::sc_fifo<T>(name, size), logic_link_info_t(name, src_par, dest_par) {
    init_fields();
  }
  // The FIFO base is constructed before the link base, so basename() already returns the name the
  // kernel generated when it is passed on.
  explicit fifo_buffer(int size)
      : sc_core::sc_fifo<T>(size), logic_link_info_t(sc_core::sc_fifo<T>::basename()) {
    init_fields();
  }
  fifo_buffer(const char* name, int size) : sc_core::sc_fifo<T>(name, size), logic_link_info_t(name) { init_fields(); }
  // A channel without a stated size holds 16 tokens.
  explicit fifo_buffer(const char* name) : sc_core::sc_fifo<T>(name, 16), logic_link_info_t(name) { init_fields(); }
  virtual ~fifo_buffer() {}

  // Configuration, before the end of elaboration.
  void set_message_size(unsigned int size_bits_par) { message_size = size_bits_par; }
  // In bits. It is 0 until end_of_elaboration when no size was set, and then becomes 8 *
  // sizeof(T): a 4-byte token counts as 32 bits.
  unsigned int get_message_size() const { return message_size; }
  void set_role(comm_synch_role_t role_par) { role = role_par; }
  comm_synch_role_t get_role() const { return role; }
  void set_as_ENV() { role = ENV_COMMSYNCH; }
  bool is_ENV() const { return role == ENV_COMMSYNCH; }
  void set_as_IO() { role = IO_COMMSYNCH; }
  bool is_IO() const { return role == IO_COMMSYNCH; }
  // Provisional for an I/O channel whose two ends are resolved: end_of_elaboration replaces it
  // with the direction found from the kinds of its tasks.
  void set_IO_sense(io_comm_synch_sense_t sense) { io_sense = sense; }
  io_comm_synch_sense_t get_IO_sense() const { return io_sense; }
  // The function is called at the end of elaboration, after the mapping, and just for a channel in
  // the SYSTEM role.
  void set_init(VOIDFPTR init_f_par) { init_f = init_f_par; }
  bool has_init() const { return init_f != nullptr; }
  // Carries the channel on this resource instead of the one of the writer's PE.
  void map_to(phy_comm_res_t* res) { assoc_comm_res_p = res; }
  // Null until map_to or the automatic mapping sets it. An intra-PE link has a resource here too,
  // although its transfers take their delay from the PE.
  phy_comm_res_t* get_comm_res() const { return assoc_comm_res_p; }
  const phy_link_t& get_phy_link() const { return assoc_plink; }

  // The pointer itself is the switch: write() records an event whenever a monitor exists.
  // Activation has to come early because the monitor receives its data size in end_of_elaboration.
  void measure_write_throughput() {
    if (measurement_can_be_activated())
      write_th_mon = new throughput_monitor();
    else
      ZEMLO_ERROR_ABOUT(this, report_id::channel, "Activation of write throughput measurement (via measure_write_throughput method) of channel " +
                            std::string(this->name()) + "has to be done before the end of the elaboration.");
  }
  void measure_read_throughput() {
    if (measurement_can_be_activated())
      read_th_mon = new throughput_monitor();
    else
      ZEMLO_ERROR_ABOUT(this, report_id::channel, "Activation of read throughput measurement (via measure_read_throughput method) of channel " +
                            std::string(this->name()) + "has to be done before the end of the elaboration.");
  }

  // Access by task bodies.
  void write(const T& val) override {
    // A null task means this access is not marked, as for an environment channel or the writing
    // side of an I/O input. The matching end call below depends on the same pointer, so begin and
    // end stay paired.
    task_info_t* task = writer_bookkeeping() ? begin_comm_sync_wait("fifo_buffer::write") : nullptr;
    if (!writer_checked) check_end(task, src, "writes", "source");
    // Recorded before the transfer delay and before any wait for space, so write throughput
    // follows the moments at which writes are started.
    if (write_th_mon != nullptr) write_th_mon->annotate_data_event();
    // The transfer comes before the token enters the FIFO, so the delay is paid even if the FIFO
    // turns out to be full. The semaphore may therefore be posted while the token is still
    // outside; the reader's FIFO read covers that gap by blocking until a token is there.
    if (role == SYSTEM_COMMSYNCH && assoc_plink.resolved()) transfer();
    sc_core::sc_fifo<T>::write(val);
    // Comes after the kernel write because that call blocks while the FIFO is full, and this time
    // must count as waiting on communication too.
    if (task != nullptr) end_comm_sync_wait(task);
  }
  void read(T& val) override {
    task_info_t* task = nullptr;
    if (role == SYSTEM_COMMSYNCH) {
      task = begin_comm_sync_wait("fifo_buffer::read");
      if (!reader_checked) check_end(task, dest, "reads", "destination");
      // Takes one permit per completed transfer, so a token cannot be read before its delay has
      // passed. With size 1 and token A stored, a writer of B pays its delay, posts and blocks on
      // space; the reader uses A's permit, takes A and so makes room for B.
      if (assoc_plink.resolved()) completed_transactions->wait();
    } else if (role == IO_COMMSYNCH && io_sense == INPUT) {
      // An I/O input has no physical link to time, so the task is marked as waiting and then goes
      // straight to the FIFO.
      task = begin_comm_sync_wait("fifo_buffer::read");
    }
    sc_core::sc_fifo<T>::read(val);
    // Recorded once the token has been taken, so time spent blocked on an empty channel lengthens
    // the measured read interval.
    if (read_th_mon != nullptr) read_th_mon->annotate_data_event();
    if (task != nullptr) end_comm_sync_wait(task);
  }
  // Goes through the other read(), so both forms share the marks, the semaphore and the monitor. T
  // must be default constructible.
  T read() override {
    T tmp;
    read(tmp);
    return tmp;
  }
  // Writes a token with no delay and no bookkeeping (initial contents).
  void initial_write(const T& val) { sc_core::sc_fifo<T>::nb_write(val); }

  int num_available() const override { return sc_core::sc_fifo<T>::num_available(); }
  int num_free() const override { return sc_core::sc_fifo<T>::num_free(); }
  const sc_core::sc_event& data_written_event() const override { return sc_core::sc_fifo<T>::data_written_event(); }
  const sc_core::sc_event& data_read_event() const override { return sc_core::sc_fifo<T>::data_read_event(); }
  void trace(sc_core::sc_trace_file* tf) const override { sc_core::sc_fifo<T>::trace(tf); }
  void print(std::ostream& os = std::cout) const override { sc_core::sc_fifo<T>::print(os); }
  void dump(std::ostream& os = std::cout) const override { sc_core::sc_fifo<T>::dump(os); }
  const char* kind() const override { return "fifo_buffer"; }

  // Measurement results, after the start of simulation.
  double get_write_throughput(const char* unit) {
    // The getters that take a unit differ just in the monitor, the result they pick and the text
    // of the error; measured() does the checks for them.
    return measured(write_th_mon, "get_write_throughput", kCanCanWrite, &throughput_monitor::get_throughput, unit);
  }
  double get_read_throughput(const char* unit) {
    return measured(read_th_mon, "get_read_throughput", kRead, &throughput_monitor::get_throughput, unit);
  }
  double get_write_stationary_throughput(const char* unit) {
    return measured(write_th_mon, "get_write_stationary_throughput", kWrite,
                    &throughput_monitor::get_stationary_throughput, unit);
  }
  double get_read_stationary_throughput(const char* unit) {
    return measured(read_th_mon, "get_read_stationary_throughput", kRead,
                    &throughput_monitor::get_stationary_throughput, unit);
  }
  double get_normalized_write_throughput(const char* unit) {
    return measured(write_th_mon, "get_normalized_write_throughput", kWrite,
                    &throughput_monitor::get_normalized_throughput, unit);
  }
  double get_normalized_read_throughput(const char* unit) {
    return measured(read_th_mon, "get_normalized_read_throughput", kCanCanRead,
                    &throughput_monitor::get_normalized_throughput, unit);
  }
  double get_normalized_write_stationary_throughput(const char* unit) {
    return measured(write_th_mon, "get_normalized_write_stationary_throughput", kWrite,
                    &throughput_monitor::get_normalized_stationary_throughput, unit);
  }
  double get_normalized_read_stationary_throughput(const char* unit) {
    return measured(read_th_mon, "get_normalized_read_stationary_throughput", kCanCanRead,
                    &throughput_monitor::get_normalized_stationary_throughput, unit);
  }
  double get_write_period(const char* unit) {
    return measured(write_th_mon, "get_write_period", kWrite, &throughput_monitor::get_period, unit);
  }
  double get_read_period(const char* unit) {
    return measured(read_th_mon, "get_read_period", kReadTypo, &throughput_monitor::get_period, unit);
  }
  // Unlike the getters with a unit, the two sc_time forms make no check of the simulation phase
  // and report no error: without a monitor they return zero time.
  sc_core::sc_time get_write_period() { return write_th_mon ? write_th_mon->get_period() : sc_core::SC_ZERO_TIME; }
  sc_core::sc_time get_read_period() { return read_th_mon ? read_th_mon->get_period() : sc_core::SC_ZERO_TIME; }

 protected:
  void before_end_of_elaboration() override {
    // Must run in this phase: end_of_elaboration maps the channel and finds its I/O direction from
    // src and dest, which are still unknown for ends given by name.
    resolve_bind_by_name();
    record_channel_kind(static_cast<const logic_link_t&>(*this), "fifo_buffer");
  }

  void end_of_elaboration() override {
    // First of all, since the monitors and the delay set during mapping use the final message
    // size.
    if (message_size == 0) message_size = 8 * sizeof(T);
    if (write_th_mon != nullptr) write_th_mon->set_data_size(message_size);
    if (read_th_mon != nullptr) read_th_mon->set_data_size(message_size);
    if (role == SYSTEM_COMMSYNCH) {
      // A model without communication resources is left unmapped: assoc_plink stays unresolved,
      // and write() and read() then skip the transfer and the semaphore.
      if (!phy_commres_by_name.empty()) map_on_platform();
      if (init_f != nullptr) init_f();
    } else if (role == IO_COMMSYNCH) {
      // The direction can be worked out only with both ends known, because io_direction()
      // dereferences src and dest.
      if (resolved())
        io_sense = io_direction();
      else
        report_unresolved_io_link();
    }
  }

 private:
  // Being resolved is what turns timed transfers on, in write() and read() alike. The two must
  // agree: a read that waited for a permit no write posts would block for good.
  phy_link_t assoc_plink;
  phy_comm_res_t* assoc_comm_res_p;
  unsigned int message_size;
  throughput_monitor* read_th_mon;
  throughput_monitor* write_th_mon;
  comm_synch_role_t role;
  io_comm_synch_sense_t io_sense;
  // Counts transfers completed but not yet claimed by a read. It is posted by transfer() or, for a
  // PE with a network interface, through the pointer handed over in the request.
  sc_core::sc_semaphore* completed_transactions;
  VOIDFPTR init_f;
  // Whether the first write and read were made by the declared ends.
  bool writer_checked;
  // Set at the first access whatever its outcome, so a wrong end is reported once and later
  // accesses skip the check.
  bool reader_checked;

  static constexpr const char* kWrite =
      ", can be called only after a previous activation of the measurement through the measure_write_throughput "
      "method, before the simulation start.";
  static constexpr const char* kCanCanWrite =
      ", can be called can be called only after a previous activation of the measurement through the "
      "measure_write_throughput method, before the simulation start.";
  static constexpr const char* kRead =
      ", can be called only after a previous activation of the measurement through the measure_read_throughput "
      "method, before the simulation start.";
  static constexpr const char* kCanCanRead =
      ", can be called can be called only after a previous activation of the measurement through the "
      "measure_read_throughput method, before the simulation start.";
  static constexpr const char* kReadTypo =
      ", can be called only after a previous activation of the measurement through the measure_wread_throughput "
      "method, before the simulation start.";

  // Shared by the constructors, and run in their bodies after both bases are built. A new field
  // needs its start value here to be set on each construction path.
  void init_fields() {
    assoc_comm_res_p = nullptr;
    message_size = 0;
    read_th_mon = nullptr;
    write_th_mon = nullptr;
    role = SYSTEM_COMMSYNCH;
    io_sense = UNSET;
    // Starts with no permits, so the first read of a mapped channel waits for the first transfer.
    // The generated name keeps the semaphores of several channels from clashing in the kernel.
    completed_transactions = new sc_core::sc_semaphore(sc_core::sc_gen_unique_name("fifo_buffer_transac_sem"), 0);
    init_f = nullptr;
    writer_checked = false;
    reader_checked = false;
  }

  // The first access of each kind: a channel written by its destination (or
  // read by its source) is declared in the opposite direction to the one its
  // task code uses, and every transfer would be timed the wrong way. Tasks
  // of the system only, on a channel whose ends are known.
  void check_end(task_info_t* task, task_info_t* declared, const char* access, const char* end) {
    (access[0] == 'w' ? writer_checked : reader_checked) = true;
    // Nothing is judged when the task is unknown, an end is missing, or the task is not one of the
    // system. Past this line src and dest are known, which the message below relies on.
    if (task == nullptr || !resolved() || task == declared || !task->is_system_task()) return;
    // Tells a swapped declaration from a foreign task. For a channel from A to B written by B,
    // declared is A, the source, so the other end is B and reversed is true. Written by C, it is
    // false and the advice is a separate channel.
    const bool reversed = task == (declared == src ? dest : src);
    ZEMLO_ERROR_ABOUT(this, report_id::channel, "Channel " + std::string(this->name()) + " is declared from task " + src->name() +
                                " to task " + dest->name() + ", but task " + task->name() + " " + access +
                                " it: only its " + end + " task " + declared->name() + " may. " +
                                (reversed ? "Declare the channel in the direction its task code uses, from " +
                                                std::string(dest->name()) + " to " + src->name() + "."
                                          : std::string("Declare a channel of its own for task ") + task->name() +
                                                "."));
  }

  // The kernel's phases are separate bits, so one mask tests for both. From the end-of-elaboration
  // callbacks onwards the result is false.
  static bool measurement_can_be_activated() {
    const int allowed = sc_core::SC_ELABORATION | sc_core::SC_BEFORE_END_OF_ELABORATION;
    return (sc_core::sc_get_status() & allowed) != 0;
  }

  // result_t lets monitor methods with different return types share this function, as long as the
  // result converts to double.
  template <class result_t>
  double measured(throughput_monitor* mon, const char* getter, const char* tail,
                  result_t (throughput_monitor::*result)(const char*), const char* unit) {
    check_call_after_sim_start(getter);
    if (mon != nullptr) return (mon->*result)(unit);
    ZEMLO_ERROR_ABOUT(this, report_id::channel, std::string(getter) + ", called for channel " + this->name() + tail);
    // Marks a measurement that was never activated, so callers can tell it from a throughput of 0.
    return -1;
  }

  // The write-side condition; read() tests its own role and sense, since it also has to decide
  // about the semaphore.
  bool writer_bookkeeping() const {
    return role == SYSTEM_COMMSYNCH || (role == IO_COMMSYNCH && io_sense == OUTPUT);
  }

  // The message's trip to the reader's PE: the writer waits the delay, or
  // hands it to its PE's network interface, which posts the semaphore.
  void transfer() {
    processing_element* src_pe = assoc_plink.src;
    // Both tasks are on one PE, so the delay comes from the PE and neither the resource nor the
    // network interface takes part.
    if (assoc_plink.is_intracomm()) {
      const sc_core::sc_time intra_delay = src_pe->intra_pe_max_transfer_delay(message_size);
      // The wake time has to be noted before the wait, as this task runs no code until the delay
      // is over.
      note_wake_at(simulated_time() + intra_delay);
      sc_core::wait(intra_delay);
      // Posted after the wait: an earlier post would let the reader go on before the message has
      // arrived.
      completed_transactions->post();
      return;
    }
    const sc_core::sc_time delay = assoc_comm_res_p->get_MaxP2Pdelay(assoc_plink, message_size);
    if (src_pe->has_netif()) {
      // The request is a local, but the channel, link and semaphore it points to belong to the
      // channel and outlive this call. This branch neither waits nor posts itself; doing so would
      // count the delay or the permit twice.
      send_message_request_t req;  // the interface tells of the transfer when it starts
      req.logic_link = this;
      req.phy_link = &assoc_plink;
      req.message_size = message_size;
      req.completed_transactions_p = completed_transactions;
      req.request_time = sc_core::sc_time_stamp();
      req.transfer_delay = delay;
      src_pe->get_netif()->request_sending(req);
    } else {
      // With no interface to tell of the transfer, the writer does so itself and then spends the
      // whole delay waiting.
      transfer_started(delay);
      note_wake_at(simulated_time() + delay);
      sc_core::wait(delay);
      completed_transactions->post();
    }
  }

  // Gives null for a missing task or one without a scheduler, which the mapping treats as an end
  // with no place on the platform.
  static processing_element* pe_of(task_info_t* task) {
    return (task != nullptr && task->get_scheduler() != nullptr) ? get_phy_address(task) : nullptr;
  }

  // Maps the channel on the physical link between the PEs of its two tasks,
  // carried by the resource of the writer's PE unless one was given.
  void map_on_platform() {
    if (resolved()) {
      processing_element* src_pe = pe_of(src);
      processing_element* dest_pe = pe_of(dest);
      if (src_pe != nullptr && dest_pe != nullptr) {
        assoc_plink = phy_link_t(this->name(), src_pe, dest_pe);
        // A resource chosen through map_to is kept; otherwise the one connected to the writer's PE
        // carries the channel.
        if (assoc_comm_res_p == nullptr) assoc_comm_res_p = src_pe->get_connected_comm_res();
      }
    }
    if (assoc_comm_res_p == nullptr || !assoc_plink.resolved()) {
      ZEMLO_ERROR_ABOUT(
          this, report_id::channel, "Automatic mapping from channel " + std::string(this->name()) + " to a communication resource failed.");
      // Without this reset a link whose PEs are known but whose resource is null would still count
      // as resolved, and write() would use the null resource.
      assoc_plink = phy_link_t();  // no transfers on a half-mapped channel
      return;
    }
    assoc_comm_res_p->add_link(assoc_plink);
    // Null for a link within one PE, as its messages do not travel over the resource.
    carried_by = assoc_plink.is_intracomm() ? nullptr : assoc_comm_res_p;
    // An intra-PE link is given the PE's own delay explicitly, the same figure transfer() waits.
    // For a link between PEs the resource is passed just the message size.
    if (assoc_plink.is_intracomm())
      assoc_comm_res_p->set_MaxP2Pdelay(assoc_plink, assoc_plink.src->intra_pe_max_transfer_delay(message_size),
                                        message_size);
    else
      assoc_comm_res_p->set_MaxP2Pdelay(assoc_plink, message_size);
    logic_link_t llink(*this);
    assoc_comm_res_p->map(llink, assoc_plink);
  }

  enum task_kind_t { SYSTEM_SIDE, ENVIRONMENT_SIDE, UNKNOWN_SIDE };
  // Decided by looking the task's name up in the two global maps, system tasks first. The task
  // must not be null.
  static task_kind_t kind_of(task_info_t* task) {
    if (task_info_by_name.count(task->name()) != 0) return SYSTEM_SIDE;
    if (env_tasks_by_name.count(task->name()) != 0) return ENVIRONMENT_SIDE;
    return UNKNOWN_SIDE;
  }

  io_comm_synch_sense_t io_direction() {
    const task_kind_t from = kind_of(src);
    const task_kind_t to = kind_of(dest);
    const std::string channel = this->name();
    if (from == UNKNOWN_SIDE)
      ZEMLO_ERROR_ABOUT(this, report_id::channel, "Source task type of I/O channel " + channel + " could not be determined: its source task " +
                                                          src->name() + " is neither a system task nor an environment task.");
    if (to == UNKNOWN_SIDE)
      ZEMLO_ERROR_ABOUT(this, report_id::channel, "Destination task type of IO channel " + channel + " could not be determined: its destination task " +
                                                          dest->name() + " is neither a system task nor an environment task.");
    // Returns only after both ends have been examined, so two unknown tasks give two errors in the
    // same run.
    if (from == UNKNOWN_SIDE || to == UNKNOWN_SIDE) return UNSET;
    if (from == SYSTEM_SIDE && to == ENVIRONMENT_SIDE) return OUTPUT;
    if (from == ENVIRONMENT_SIDE && to == SYSTEM_SIDE) return INPUT;
    const std::string ends = std::string(src->name()) + "->" + dest->name();
    // Here both tasks are on the same side, so testing the source is enough. For two system tasks
    // the error says the channel looks like a system channel, and the sense stays UNSET.
    if (from == SYSTEM_SIDE)
      ZEMLO_ERROR_ABOUT(this, report_id::channel, "Channel " + channel +
                                  " seems to be actually a system channel, since source and destination tasks (" +
                                  ends + ") both belong to the system. However, the channel has been stated as I/O.");
    else
      ZEMLO_ERROR_ABOUT(this, report_id::channel, "Channel " + channel +
                                  " seems to be actually an environment channel, since source and destination tasks (" +
                                  ends +
                                  ") both belong to the environment. However, the channel has been stated as I/O.");
    return UNSET;
  }

  void report_unresolved_io_link() {
    std::string text = "The logic link for the comm&synch channel " + std::string(this->name()) +
                       " is not resolved. The channel is connected to a system task and an environment task, but";
    // The text is captured by reference, so the calls for source and destination extend one
    // message. A null task returns early, since kind_of() needs a real one.
    auto describe = [this, &text](task_info_t* task, const char* connected) {
      if (task == nullptr) {
        text += " is not connected.";
        return;
      }
      text += connected;
      switch (kind_of(task)) {
        case SYSTEM_SIDE: text += std::string(" the system task ") + task->name(); break;
        case ENVIRONMENT_SIDE: text += std::string(" the environment task ") + task->name(); break;
        default:
          text += std::string(" the task ") + task->name() +
                  ", which is neither a system task nor an environment task: declare it as one of them.";
          ZEMLO_ERROR_ABOUT(this, report_id::channel, text);
      }
    };
    text += "The source";
    describe(src, " is connected to ");
    text += "The destination";
    describe(dest, " is connected ");
    ZEMLO_ERROR_ABOUT(this, report_id::channel, text);
  }
};

}  // namespace zemlo

#endif
