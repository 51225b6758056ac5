// Shared type aliases of the library. Containers never own what they point to.
#ifndef ZEMLO_TYPES_H
#define ZEMLO_TYPES_H

#include <systemc>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "zemlo_declarations.h"

namespace zemlo {

// Gives the library's headers one vocabulary for tasks, processors, links and channels without
// including their full definitions. The classes are only forward-declared, so code that
// dereferences a pointer from these containers must include the class's own header. Vectors keep
// insertion order and duplicates, while maps hold one entry per key and iterate in key order.
class task_info_t;
class processing_element;
class scheduler;
class logic_link_info_t;
class phy_comm_res_t;
class tdma_bus;
class network_interface;
class schedule_recorder;
struct send_message_request_t;
template <class address_type> class link_t;
template <class T> class fifo_buffer;

typedef task_info_t* logic_address;
typedef processing_element* phy_address;
typedef link_t<logic_address> logic_link_t;
typedef link_t<phy_address> phy_link_t;

// A plain function pointer carries no context, so a capturing lambda cannot be stored here.
typedef void (*VOIDFPTR)();

// Orders C strings by their text, so two pointers to equal names are one key.
struct const_char_cmp {
  // Order is by character, not by number: "task10" comes before "task2" because '1' < '2'. Neither
  // pointer may be null.
  bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

typedef std::vector<task_info_t*> taskset_t;
// The map stores only the key pointer, so the name's text must outlive the entry and stay
// unchanged.
typedef std::map<const char*, task_info_t*, const_char_cmp> taskset_by_name_t;
typedef std::map<sc_core::sc_process_handle, task_info_t*> tasks_info_by_phandle_t;
typedef std::map<std::string, task_info_t*> tasks_info_by_name_t;

typedef std::vector<logic_link_info_t*> system_level_connection_set_t;
typedef std::map<std::string, logic_link_info_t*> system_level_connection_set_by_name_t;
typedef std::map<logic_link_t, std::string> system_level_connection_type_set_t;

typedef std::vector<scheduler*> sched_set_t;
typedef std::map<std::string, scheduler*> sched_set_by_name_t;
typedef std::vector<processing_element*> pe_set_t;
typedef std::map<std::string, processing_element*> PE_by_name_t;
typedef std::vector<phy_comm_res_t*> phy_commres_set_t;
typedef std::map<std::string, phy_comm_res_t*> phy_comm_res_by_name_t;
typedef std::vector<tdma_bus*> tdma_bus_set_t;

// One map per token type, so a name can occur in several; the untyped lookup then finds int before
// char.
typedef std::map<std::string, fifo_buffer<int>*> fifo_buffer_int_set_t;
typedef std::map<std::string, fifo_buffer<unsigned int>*> fifo_buffer_uint_set_t;
typedef std::map<std::string, fifo_buffer<short>*> fifo_buffer_short_set_t;
typedef std::map<std::string, fifo_buffer<unsigned short>*> fifo_buffer_ushort_set_t;
typedef std::map<std::string, fifo_buffer<float>*> fifo_buffer_float_set_t;
typedef std::map<std::string, fifo_buffer<double>*> fifo_buffer_double_set_t;
typedef std::map<std::string, fifo_buffer<char>*> fifo_buffer_char_set_t;
typedef std::map<std::string, fifo_buffer<void*>*> fifo_buffer_voidp_set_t;

typedef std::vector<logic_link_info_t*> llink_set_t;
typedef std::vector<std::string> static_comm_schedule_by_link_names_t;
typedef std::vector<std::string> static_schedule_by_task_names_t;
typedef std::vector<task_info_t*> static_schedule_by_task_info_pointers_t;
// Same type as taskset_t, so the compiler won't catch an unsorted set passed here.
typedef std::vector<task_info_t*> tasks_by_priority_t;
typedef std::pair<std::string, std::string> name_pair_t;
typedef std::vector<name_pair_t> name_pair_vector_t;

// Requests with equal times all stay, in insertion order; begin() is the earliest.
typedef std::multimap<sc_core::sc_time, send_message_request_t> send_req_queue_t;
// A half-open range, as equal_range returns; equal iterators mean no requests.
typedef std::pair<send_req_queue_t::iterator, send_req_queue_t::iterator> synch_send_requests_t;

}  // namespace zemlo

#endif
