/*
 * Resolves element names to task and processing element pointers, and enters each constructed
 * logic link in the global list and name map. Other code finds links through these two.
 */
#include "logic_link_info_t.h"

#include "global_elements.h"
#include "report.h"

namespace zemlo {

template <>
task_info_t* get_address_by_elem_name<task_info_t*>(std::string name) {
  // System tasks are searched before environment tasks, so a name present in both yields the
  // system task.
  auto sys = task_info_by_name.find(name);
  if (sys != task_info_by_name.end()) return sys->second;
  auto env = env_tasks_by_name.find(name);
  if (env != env_tasks_by_name.end()) return env->second;
  ZEMLO_ERROR(report_id::channel, "Logic address (task info pointer) could not be obtained for task " + name);
  return nullptr;
}

// Unlike the task lookup, an unknown name gives null without a report, so callers must check.
template <>
processing_element* get_address_by_elem_name<processing_element*>(std::string name) {
  auto it = PEref_by_name.find(name);
  return it == PEref_by_name.end() ? nullptr : it->second;
}

logic_link_info_t::logic_link_info_t(const char* name) : link_t<task_info_t*>(name) { register_link(name); }

logic_link_info_t::logic_link_info_t(const char* name, logic_link_t llink)
    : link_t<task_info_t*>(name, llink.src, llink.dest) {
  register_link(name);
}

logic_link_info_t::logic_link_info_t(const char* name, logic_address src, logic_address dest)
    : link_t<task_info_t*>(name, src, dest) {
  register_link(name);
}

logic_link_info_t::logic_link_info_t(const char* name, const char* src_name, const char* dest_name)
    : link_t<task_info_t*>(name, src_name, dest_name) {
  register_link(name);
}


void logic_link_info_t::register_link(const char* name) {
  // The list keeps construction order; in the map, a repeated name replaces the earlier entry.
  sys_conn.push_back(this);
  sys_conn_by_name[std::string(name)] = this;
}

}  // namespace zemlo
