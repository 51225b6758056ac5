/*
 * Models the sending side of a processing element's network interface, which transfers one message
 * at a time. Senders queue requests under their request time, and a spawned method process takes
 * one, waits out its transfer delay, then signals completion and takes the next. Requests made at
 * the same time can be ordered by a static schedule of logic links. That schedule may be given in
 * three forms before the simulation, and they must be checked and merged into the link form before
 * dispatching relies on it.
 */
#include "network_interface.h"

#include <sstream>

#include "global_elements.h"
#include "logic_link_info_t.h"
#include "processing_element.h"
#include "report.h"

namespace zemlo {

using namespace sc_core;

network_interface::network_interface(sc_module_name name, processing_element* owner)
    : sc_module(name),
      finite_buffer_flag(false),
      tx_buffer_size(0),
      cur_data_in_tx_buffer(0),
      room_in_tx_buffer(0),
      owner_PE(owner),
      transferring(false) {
  // Without a buffer size the finite flag stays false, so senders are never held back for room.
  start_process();
}

network_interface::network_interface(sc_module_name name, processing_element* owner, unsigned int tx_buffer_size_par)
    : sc_module(name),
      finite_buffer_flag(true),
      tx_buffer_size(tx_buffer_size_par),
      cur_data_in_tx_buffer(0),
      room_in_tx_buffer(tx_buffer_size_par),
      owner_PE(owner),
      transferring(false) {
  if (tx_buffer_size == 0)
    ZEMLO_ERROR_ABOUT(this, report_id::platform, "Transmission buffer of network interface in PE " + owner_name() + " is 0.");
  start_process();
}

// Spawned as a method process, so its body may not call wait() and sets its next activation with
// next_trigger() instead. It also runs once at initialization, when an empty queue simply makes it
// wait for a request.
void network_interface::start_process() {
  sc_spawn_options opts;
  opts.spawn_method();
  sc_spawn([this] { network_interface_proc(); }, "network_interface_proc", &opts);
}

std::string network_interface::owner_name() const { return owner_PE ? owner_PE->name() : std::string("(none)"); }

// Also turns an unlimited buffer into a finite one. The fill counters are reset, which would lose
// track of queued messages if done during a run.
void network_interface::set_tx_buffer_size(unsigned int size) {
  if (simulation_started())
    ZEMLO_ERROR_ABOUT(this, report_id::platform, std::string("Transmission buffer size of network interface ") + name() +
                " has to be set before simulation start.");
  finite_buffer_flag = true;
  tx_buffer_size = size;
  cur_data_in_tx_buffer = 0;
  room_in_tx_buffer = size;
}

// With a finite buffer this may call wait(), so the caller has to be a thread process. The
// zero-time notification takes effect a delta cycle later, so a request that needs no waiting is
// already queued when the process wakes.
void network_interface::request_sending(send_message_request_t req) {
  send_request_ev.notify(SC_ZERO_TIME);
  if (finite_buffer_flag)
    while (room_in_tx_buffer < req.message_size) wait(send_request_completed);
  send_queue.insert(std::make_pair(req.request_time, req));
  room_in_tx_buffer -= req.message_size;
  cur_data_in_tx_buffer += req.message_size;
}

// Each activation first ends the transfer in progress, if there is one, and then starts the next.
// Both return paths set a next_trigger(), which holds for one activation only; the process has no
// static sensitivity to fall back on.
void network_interface::network_interface_proc() {
  if (transferring) {
    if (in_transfer.completed_transactions_p != nullptr) in_transfer.completed_transactions_p->post();
    // Room is given back when the transfer ends, not when it is dispatched. With a buffer of 100
    // and a message of 60, the room stays at 40 for the whole transfer.
    room_in_tx_buffer += in_transfer.message_size;
    cur_data_in_tx_buffer -= in_transfer.message_size;
    transferring = false;
  }
  // Requests that arrive during a transfer do not wake the process, which is then waiting for time
  // alone. They are found by this queue check once the transfer ends.
  if (send_queue.empty()) {
    next_trigger(send_request_ev);
    return;
  }
  in_transfer = dispatch();
  if (in_transfer.logic_link != nullptr) in_transfer.logic_link->transfer_started(in_transfer.transfer_delay);
  send_request_completed.notify(SC_ZERO_TIME);
  transferring = true;
  note_wake_at(simulated_time() + in_transfer.transfer_delay);
  next_trigger(in_transfer.transfer_delay);
}

send_message_request_t network_interface::dispatch() {
  if (send_queue.empty()) {
    ZEMLO_ERROR_ABOUT(this, report_id::platform, "Unexpected situation. Dispatch of a new communication in the PE " + owner_name() +
                " network interface was triggered while its sending queue is empty.");
    return send_message_request_t();
  }
  // The first entry in request-time order is the default choice; the static schedule matters only
  // when at least two requests share that time.
  auto chosen = send_queue.begin();
  if (send_queue.size() > 1) {
    auto group = send_queue.equal_range(chosen->first);
    if (std::next(group.first) != group.second && there_is_static_comm_scheduling())
      chosen = static_comm_dispatch(group);
  }
  // Copied before erasing, because erase() invalidates the iterator.
  send_message_request_t req = chosen->second;
  send_queue.erase(chosen);
  return req;
}

// The schedule is the outer loop, so its order decides, not the order of the requests. With the
// schedule A, B, C and pending requests for C and B, the request for B is returned.
send_req_queue_t::iterator network_interface::static_comm_dispatch(synch_send_requests_t group) {
  for (logic_link_info_t* scheduled : static_comm_schedule)
    for (auto it = group.first; it != group.second; ++it)
      if (it->second.logic_link == scheduled) return it;
  std::ostringstream msg;
  msg << "Pending synchronous communication send requests:\n";
  for (auto it = group.first; it != group.second; ++it)
    msg << "req: " << (it->second.logic_link ? it->second.logic_link->get_link_name() : std::string()) << ":"
        << it->second.message_size << " bits: at " << it->second.request_time.to_string() << "\n";
  msg << " for the PE " << owner_name()
      << " network interface, but none of then were found in the static communication schedule!.";
  ZEMLO_ERROR_ABOUT(this, report_id::platform, msg.str());
  // Keeps the result a valid queue entry if the error report returns.
  return group.first;
}

void network_interface::set_static_comm_scheduling(llink_set_t schedule) {
  check_call_before_sim_start("set_static_comm_scheduling (by llink_set_t)");
  static_comm_schedule = schedule;
}

void network_interface::set_static_comm_scheduling(static_comm_schedule_by_link_names_t schedule) {
  check_call_before_sim_start("set_static_comm_scheduling (by llink_set_by_name_t)");
  static_comm_schedule_by_name = schedule;
}

void network_interface::set_static_comm_scheduling(name_pair_vector_t schedule) {
  check_call_before_sim_start("set_static_comm_scheduling (by name_pair_vector_t)");
  static_comm_schedule_by_task_names = schedule;
}

// Looks at the link form only, so schedules given by names count only after they have been
// converted. The call is checked to come after the simulation start, when the setters are no
// longer allowed.
bool network_interface::there_is_static_comm_scheduling() {
  check_call_after_sim_start("there_is_static_comm_scheduling");
  return !static_comm_schedule.empty();
}

// Forms given together must describe the same schedule. If all three are given, both name forms
// are compared with the links, which also covers their agreement with each other. A schedule given
// only by names ends up in static_comm_schedule, the one that dispatching reads.
void network_interface::check_and_prepare_comm_static_schedule() {
  const size_t s1 = static_comm_schedule.size();
  const size_t s2 = static_comm_schedule_by_name.size();
  const size_t s3 = static_comm_schedule_by_task_names.size();
  if (s1 == 0 && s2 == 0 && s3 == 0) return;
  llink_set_t by_names, by_tasks;
  if (s2 > 0) by_names = get_static_comm_schedule_from_names(static_comm_schedule_by_name);
  if (s3 > 0) by_tasks = get_static_comm_schedule_from_task_names(static_comm_schedule_by_task_names);
  const char* links_names = "by logic links and by their names";
  const char* links_tasks = "by logic links and by their src and dest task names";
  if (s1 > 0 && s2 > 0 && s3 > 0) {
    compare_schedules(static_comm_schedule, by_names, links_names);
    compare_schedules(static_comm_schedule, by_tasks, links_tasks);
  } else if (s1 > 0 && s2 > 0) {
    compare_schedules(static_comm_schedule, by_names, links_names);
  } else if (s1 > 0 && s3 > 0) {
    compare_schedules(static_comm_schedule, by_tasks, links_tasks);
  } else if (s2 > 0 && s3 > 0) {
    compare_schedules(by_names, by_tasks, "by logic link names and by their src and dest task names");
    static_comm_schedule = by_names;
  } else if (s2 > 0) {
    static_comm_schedule = by_names;
  } else if (s3 > 0) {
    static_comm_schedule = by_tasks;
  }
}

// The result keeps the order of the names, since position in the schedule is priority.
llink_set_t network_interface::get_static_comm_schedule_from_names(static_comm_schedule_by_link_names_t names) {
  llink_set_t links;
  for (const std::string& n : names) {
    auto it = sys_conn_by_name.find(n);
    if (it == sys_conn_by_name.end())
      ZEMLO_ERROR_ABOUT(this, report_id::platform, "System level connection " + n + " specified in the static communication scheduling of the PE " +
                  owner_name() + " network interface doest not exist in the model.");
    else
      links.push_back(it->second);
  }
  return links;
}

llink_set_t network_interface::get_static_comm_schedule_from_task_names(name_pair_vector_t pairs) {
  llink_set_t links;
  for (const name_pair_t& pair : pairs) {
    bool found = false;
    // There is no break after a match: if several links join the same two tasks, all of them enter
    // the schedule, in the order of the global list.
    for (logic_link_info_t* link : sys_conn) {
      if (link->src == get_address_by_elem_name<task_info_t*>(pair.first) &&
          link->dest == get_address_by_elem_name<task_info_t*>(pair.second)) {
        links.push_back(link);
        found = true;
      }
    }
    if (!found)
      ZEMLO_ERROR_ABOUT(this, report_id::platform, "System level connection (src task=" + pair.first + ",dest task=" + pair.second +
                  ") specified in the static communication scheduling of the PE " + owner_name() +
                  " network interface doest not exist in the model.");
  }
  return links;
}

// Order counts as well as content: A, B against B, A is reported for elements 0 and 1.
void network_interface::compare_schedules(llink_set_t first, llink_set_t second, const char* compared_types) {
  if (first.size() != second.size()) {
    ZEMLO_ERROR_ABOUT(this, report_id::platform, "Sizes of the static communication schedules specified for the network interface of PE " +
                owner_name() + ", specified " + compared_types + ". They do not match in size.");
    // The loop below indexes both schedules with the size of the first, so unequal sizes must not
    // reach it.
    return;
  }
  for (size_t i = 0; i < first.size(); ++i)
    if (first[i] != second[i])
      ZEMLO_ERROR_ABOUT(this, report_id::platform, "Mismatch found in the static communication schedules specified for the network interface of PE " +
                  owner_name() + ", specified " + compared_types + ", in the " + std::to_string(i) + "-th element.");
}

}  // namespace zemlo
