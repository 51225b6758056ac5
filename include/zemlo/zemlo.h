// The whole modelling API of libzemlo for a user model.
#ifndef ZEMLO_H
#define ZEMLO_H

#include <systemc>

#include "zemlo_declarations.h"
#include "zemlo_types.h"
#include "report.h"
#include "global_elements.h"
#include "utils.h"
#include "zemlo_version.h"
#include "task_info.h"
#include "taskset_functions.h"
#include "user_task_constructs.h"
#include "processing_element.h"
#include "scheduler.h"
#include "link_t.h"
#include "link_info_t.h"
#include "logic_link_info_t.h"
#include "mapped_llinks_t.h"
#include "comm_res/phy_link_info_t.h"
#include "comm_res/comm_res.h"
#include "comm_res/phy_comm_res_t.h"
#include "network_interface.h"
#include "comm_res/buses/tdma_bus.h"
#include "synch_comm/events.h"
#include "synch_comm/semaphore.h"
#include "synch_comm/throughput_monitor.h"
#include "synch_comm/fifo_buffer.h"
#include "synch_comm/fifo_buffer_registry.h"
#include "annotation_plugin/annotation_counters.h"
#include "sketch.h"

#endif
