// The communication interface of a processing element: carries the PE's
// outgoing transfers one at a time, optionally through a bounded
// transmission buffer and in a static order among simultaneous requests.
#ifndef ZEMLO_NETWORK_INTERFACE_H
#define ZEMLO_NETWORK_INTERFACE_H

#include <systemc>

#include "zemlo_types.h"

namespace zemlo {

// One send queued at a network interface.
struct send_message_request_t {
  logic_link_info_t* logic_link = nullptr;
  phy_link_t* phy_link = nullptr;
  unsigned int message_size = 0;
  sc_core::sc_semaphore* completed_transactions_p = nullptr;
  sc_core::sc_time request_time;
  sc_core::sc_time transfer_delay;
};

class network_interface : public sc_core::sc_module {
 public:
  network_interface(sc_core::sc_module_name name, processing_element* owner);
  network_interface(sc_core::sc_module_name name, processing_element* owner, unsigned int tx_buffer_size);
  virtual ~network_interface() {}

  bool& finite_tx_buffer() { return finite_buffer_flag; }
  unsigned int& get_tx_buffer_size() { return tx_buffer_size; }
  unsigned int& get_data_size_in_tx_buffer() { return cur_data_in_tx_buffer; }
  unsigned int& get_room_in_tx_buffer() { return room_in_tx_buffer; }
  void set_tx_buffer_size(unsigned int size);

  // Queues a send; blocks the calling thread while a bounded buffer lacks room.
  void request_sending(send_message_request_t req);

  void set_static_comm_scheduling(llink_set_t schedule);
  void set_static_comm_scheduling(static_comm_schedule_by_link_names_t schedule);
  void set_static_comm_scheduling(name_pair_vector_t schedule);
  void check_and_prepare_comm_static_schedule();
  bool there_is_static_comm_scheduling();
  // The schedule in use at run time, once prepared.
  const llink_set_t& get_static_comm_schedule() const { return static_comm_schedule; }

  send_message_request_t dispatch();
  send_req_queue_t::iterator static_comm_dispatch(synch_send_requests_t group);

 private:
  bool finite_buffer_flag;
  unsigned int tx_buffer_size;
  unsigned int cur_data_in_tx_buffer;
  unsigned int room_in_tx_buffer;
  processing_element* owner_PE;
  send_req_queue_t send_queue;
  llink_set_t static_comm_schedule;
  static_comm_schedule_by_link_names_t static_comm_schedule_by_name;
  name_pair_vector_t static_comm_schedule_by_task_names;
  sc_core::sc_event send_request_ev;
  sc_core::sc_event send_request_completed;
  sc_core::sc_event complete_sending;

  // The transfer process: a method re-armed with next_trigger, idle or
  // waiting for the end of the transfer in progress.
  bool transferring;
  send_message_request_t in_transfer;
  void network_interface_proc();
  void start_process();

  void compare_schedules(llink_set_t first, llink_set_t second, const char* compared_types);
  llink_set_t get_static_comm_schedule_from_names(static_comm_schedule_by_link_names_t names);
  llink_set_t get_static_comm_schedule_from_task_names(name_pair_vector_t pairs);
  std::string owner_name() const;
};

}  // namespace zemlo

#endif
