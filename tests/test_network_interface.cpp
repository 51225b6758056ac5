// The network interface: serialised transfers, bounded transmission buffers,
// static communication schedules, and their hand-over by the scheduler.
#include "harness.h"

using namespace sc_core;
using namespace zemlo;
using zt::us;

namespace {
// A channel stand-in: at `at` it asks the interface to send `bits` bits taking
// `delay`, then waits on its completion semaphore.
struct sender : sc_module {
  // Takes the module's own name, so a static schedule can refer to a sender by the name the test
  // gave it, such as "c1".
  logic_link_info_t link;
  // Starts at 0, so the thread blocks on it until the interface posts the end of the transfer.
  sc_semaphore done;
  // Both stay at zero until reached. For a sender that starts later than 0, an accepted_at of zero
  // therefore means that its request was not accepted; one that starts at 0 needs the completed
  // flag to tell the cases apart.
  sc_time accepted_at, completed_at;
  bool completed = false;

  sender(sc_module_name n, network_interface* netif, sc_time at, unsigned bits, sc_time delay)
      : sc_module(n), link(basename()), done(0) {
    // The work needs a thread of its own because both request_sending() and done.wait() can
    // suspend the caller.
    sc_spawn([this, netif, at, bits, delay] {
      // A wait of zero time would still cost a delta cycle, so a sender due at 0 makes its request
      // without one.
      if (at > SC_ZERO_TIME) wait(at);
      send_message_request_t req;
      req.logic_link = &link;
      // The request carries pointers to this module's link and semaphore, so the module must
      // outlive the transfer.
      req.message_size = bits;
      req.completed_transactions_p = &done;
      req.request_time = sc_time_stamp();
      // The duration is given, not computed from the size; the bits only decide how much buffer
      // the message takes.
      req.transfer_delay = delay;
      // Returns once the message is accepted into the transmission buffer, which may be later than
      // the request but does not wait for the transfer to end.
      netif->request_sending(req);
      accepted_at = sc_time_stamp();
      done.wait();
      completed_at = sc_time_stamp();
      completed = true;
    }, "thread");
  }
};

// For tests that do not depend on the buffer's size. Those that need a bounded buffer construct
// the interface themselves and pass its capacity.
network_interface* interface_of_new_pe(const char* name) {
  processing_element* pe = new processing_element(name);
  pe->set_has_netif();
  return pe->get_netif();
}
}  // namespace

// Transfers do not overlap: each takes 10 us and starts when the one before ends, so three
// requests made at 0 complete at 10, 20 and 30 us.
TEST(NetworkInterface, SimultaneousRequestsInQueueOrder) {
  ZEMLO_ISOLATED({
    network_interface* netif = interface_of_new_pe("PE1");
    sender* a = new sender("c1", netif, SC_ZERO_TIME, 32, us(10));
    sender* b = new sender("c2", netif, SC_ZERO_TIME, 32, us(10));
    sender* c = new sender("c3", netif, SC_ZERO_TIME, 32, us(10));
    sc_start(us(100));
    EXPECT_EQ(a->completed_at, us(10));
    EXPECT_EQ(b->completed_at, us(20));
    EXPECT_EQ(c->completed_at, us(30));
    EXPECT_EQ(netif->get_data_size_in_tx_buffer(), 0u);
    for (sender* s : {a, b, c}) EXPECT_EQ(s->done.get_value(), 0);  // each posted once, taken once
  });
}

// The static order applies to requests made at the same time; the schedule
// is given to the scheduler by link names and handed to the interface.
TEST(NetworkInterface, StaticScheduleHandedOverByTheScheduler) {
  // The schedule c3, c1, c2 differs from the order in which the senders were created, so
  // completion at 10, 20 and 30 us in that order can only come from the schedule. The scheduler
  // receives names, and after the start the interface holds pointers to the senders' own links.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    processing_element* pe = new processing_element("PE1");
    pe->set_has_netif();
    network_interface* netif = pe->get_netif();
    sender* a = new sender("c1", netif, SC_ZERO_TIME, 32, us(10));
    sender* b = new sender("c2", netif, SC_ZERO_TIME, 32, us(10));
    sender* c = new sender("c3", netif, SC_ZERO_TIME, 32, us(10));
    task_info_t* t = zt::make_task("t", [] { consume(us(1)); });
    scheduler* s = new scheduler(zt::taskset_of({t}), "s");
    s->map_to(pe);
    s->set_static_comm_scheduling(static_comm_schedule_by_link_names_t{"c3", "c1", "c2"});
    set_global_simulation_time_limit(us(100));
    sc_start(us(100));
    EXPECT_EQ(netif->get_static_comm_schedule(), (llink_set_t{&c->link, &a->link, &b->link}));
    EXPECT_EQ(c->completed_at, us(10));
    EXPECT_EQ(a->completed_at, us(20));
    EXPECT_EQ(b->completed_at, us(30));
    for (const auto& e : zt::texts(SC_ERROR)) ADD_FAILURE() << e;
  });
}

// There is no scheduler here to prepare the schedule, so the test calls
// check_and_prepare_comm_static_schedule() itself. The schedule holds only c9, so neither request
// made at 2 us matches it. They are reported together in one error and still sent in queue order,
// from 2 to 12 and from 12 to 22 us. c2 is not reported again when its turn comes.
TEST(NetworkInterface, SimultaneousRequestsOutsideTheSchedule) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    network_interface* netif = interface_of_new_pe("PE1");
    sender* a = new sender("c1", netif, us(2), 16, us(10));
    sender* b = new sender("c2", netif, us(2), 8, us(10));
    logic_link_info_t* other = new logic_link_info_t("c9");
    netif->set_static_comm_scheduling(llink_set_t{other});
    netif->check_and_prepare_comm_static_schedule();
    sc_start(us(100));
    EXPECT_EQ(zt::texts(SC_ERROR),
              std::vector<std::string>{"Pending synchronous communication send requests:\nreq: c1:16 bits: at 2 us\n"
                                       "req: c2:8 bits: at 2 us\n for the PE PE1 network interface, but none of then "
                                       "were found in the static communication schedule!."});
    EXPECT_EQ(a->completed_at, us(12));  // the first of the group after the report
    EXPECT_EQ(b->completed_at, us(22));
  });
}

// 100-bit buffer: 80 bits accepted at once; 50 bits requested at 5 us wait
// for room. The room comes back at 10 us but the writer re-checks only at a
// transfer start: with no further traffic it stays blocked; with a 10-bit
// request at 20 us it is accepted at that transfer's start and follows it.
TEST(NetworkInterface, BoundedBufferBlocksWriterUntilATransferStart) {
  // 80 of the 100 bits are taken, which leaves 20, too few for the 50 that b asks for, so b is
  // suspended inside request_sending(). The run stops at 15 us, after the room has returned at 10,
  // to show that the free buffer alone does not wake it.
  ZEMLO_ISOLATED({
    processing_element* pe = new processing_element("PE1");
    network_interface* netif = new network_interface("PE1_netif", pe, 100);
    sender* a = new sender("a", netif, SC_ZERO_TIME, 80, us(10));
    sender* b = new sender("b", netif, us(5), 50, us(10));
    sc_start(us(15));
    EXPECT_EQ(a->accepted_at, SC_ZERO_TIME);
    EXPECT_EQ(a->completed_at, us(10));
    EXPECT_EQ(netif->get_room_in_tx_buffer(), 100u);
    EXPECT_FALSE(b->completed);
    EXPECT_EQ(b->accepted_at, SC_ZERO_TIME);  // never accepted
  });
  // At 20 us the 10 bits of c fit and its transfer starts, which makes b check again: 10 + 50 is
  // within 100, so b is accepted at the same instant. It then queues behind c, whose transfer ends
  // at 30, and completes at 40 us.
  ZEMLO_ISOLATED({
    processing_element* pe = new processing_element("PE1");
    network_interface* netif = new network_interface("PE1_netif", pe, 100);
    new sender("a", netif, SC_ZERO_TIME, 80, us(10));
    sender* b = new sender("b", netif, us(5), 50, us(10));
    sender* c = new sender("c", netif, us(20), 10, us(10));
    sc_start(us(100));
    EXPECT_EQ(c->accepted_at, us(20));
    EXPECT_EQ(b->accepted_at, us(20));
    EXPECT_EQ(c->completed_at, us(30));
    EXPECT_EQ(b->completed_at, us(40));
    EXPECT_EQ(netif->get_room_in_tx_buffer(), 100u);
    EXPECT_EQ(netif->get_data_size_in_tx_buffer(), 0u);
  });
}

// A message of 0 bits needs no room, so it is accepted at 1 us although all 100 bits are in use.
// It still waits its turn for the transfer: the first one ends at 10 us, and 4 us more give 14.
TEST(NetworkInterface, ZeroSizeMessagePassesAFullBuffer) {
  ZEMLO_ISOLATED({
    processing_element* pe = new processing_element("PE1");
    network_interface* netif = new network_interface("PE1_netif", pe, 100);
    new sender("full", netif, SC_ZERO_TIME, 100, us(10));
    sender* empty = new sender("empty", netif, us(1), 0, us(4));
    sc_start(us(100));
    EXPECT_EQ(empty->accepted_at, us(1));
    EXPECT_EQ(empty->completed_at, us(14));
  });
}

// A schedule may be given as links, as link names and as pairs of task names, and the forms are
// compared with each other. The names are in reverse order, so both positions mismatch. One pair
// against two links is reported as a difference in size, with no comparison by element. Whatever
// the others say, the form given by links is the one kept.
TEST(NetworkInterface, ScheduleFormsAreCrossChecked) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    network_interface* netif = interface_of_new_pe("PE1");
    task_info_t* t1 = new task_info_t("t1", zt::periodic_body, SYSTEM_TASK);
    task_info_t* t2 = new task_info_t("t2", zt::periodic_body, SYSTEM_TASK);
    logic_link_info_t* l1 = new logic_link_info_t("l1", t1, t2);
    logic_link_info_t* l2 = new logic_link_info_t("l2", t2, t1);
    netif->set_static_comm_scheduling(llink_set_t{l1, l2});
    netif->set_static_comm_scheduling(static_comm_schedule_by_link_names_t{"l2", "l1"});
    netif->set_static_comm_scheduling(name_pair_vector_t{{"t1", "t2"}});
    netif->check_and_prepare_comm_static_schedule();
    const std::string pe = "the network interface of PE PE1, specified ";
    EXPECT_EQ(zt::texts(SC_ERROR),
              (std::vector<std::string>{
                  "Mismatch found in the static communication schedules specified for " + pe +
                      "by logic links and by their names, in the 0-th element.",
                  "Mismatch found in the static communication schedules specified for " + pe +
                      "by logic links and by their names, in the 1-th element.",
                  "Sizes of the static communication schedules specified for " + pe +
                      "by logic links and by their src and dest task names. They do not match in size."}));
    EXPECT_EQ(netif->get_static_comm_schedule(), (llink_set_t{l1, l2}));
  });
}

// With no form given by links, the schedule is derived from the names. Entries that match nothing
// are reported and dropped, so "a", "nope", "b" becomes a, b. A pair is directed: both channels
// run from t1 to t2, so the pair (t2, t1) finds none. The forms are compared after this
// translation, which is why three names and two pairs raise no error about their sizes.
TEST(NetworkInterface, NamesAndTaskPairsTranslated) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    network_interface* netif = interface_of_new_pe("PE1");
    task_info_t* t1 = new task_info_t("t1", zt::periodic_body, SYSTEM_TASK);
    task_info_t* t2 = new task_info_t("t2", zt::periodic_body, SYSTEM_TASK);
    logic_link_info_t* a = new logic_link_info_t("a", t1, t2);
    logic_link_info_t* b = new logic_link_info_t("b", t1, t2);
    netif->set_static_comm_scheduling(static_comm_schedule_by_link_names_t{"a", "nope", "b"});
    netif->set_static_comm_scheduling(name_pair_vector_t{{"t1", "t2"}, {"t2", "t1"}});
    netif->check_and_prepare_comm_static_schedule();
    EXPECT_EQ(zt::texts(SC_ERROR),
              (std::vector<std::string>{
                  "System level connection nope specified in the static communication scheduling of the PE PE1 "
                  "network interface doest not exist in the model.",
                  "System level connection (src task=t2,dest task=t1) specified in the static communication "
                  "scheduling of the PE PE1 network interface doest not exist in the model."}));
    // Both channels between t1 and t2 come from the first pair; the names agree.
    EXPECT_EQ(netif->get_static_comm_schedule(), (llink_set_t{a, b}));
  });
}

// Some calls are valid only before the start and others only after it, and a call in the wrong
// phase is an error. netif and s are static so that the task's body, a lambda without captures,
// can use them; s is assigned after the body is written but before it runs.
TEST(NetworkInterface, PhaseChecks) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    static network_interface* netif;
    static scheduler* s;
    netif = interface_of_new_pe("PE1");
    EXPECT_FALSE(netif->there_is_static_comm_scheduling());
    EXPECT_EQ(zt::texts(SC_ERROR),
              std::vector<std::string>{"there_is_static_comm_scheduling has to be called after simulation start."});
    new network_interface("zero", nullptr, 0);
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/platform", "Transmission buffer of network interface in PE (none) is 0."));
    task_info_t* t = zt::make_task("t", [] {
      // The body runs during the simulation, so both calls come too late and each adds an error.
      // With the early query and the zero-sized buffer, that makes the four counted at the end.
      netif->set_tx_buffer_size(64);
      s->set_static_comm_scheduling(static_comm_schedule_by_link_names_t{"x"});
    });
    s = zt::on_pe(new scheduler(zt::taskset_of({t}), "s"));
    s->set_static_comm_scheduling(static_comm_schedule_by_link_names_t{"ignored"});  // PE without interface
    sc_start(us(1));
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/platform",
                               "Transmission buffer size of network interface PE1_netif has to be set before "
                               "simulation start."));
    EXPECT_TRUE(netif->finite_tx_buffer());  // applied all the same
    EXPECT_EQ(netif->get_tx_buffer_size(), 64u);
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/simulation",
                               "set_static_comm_scheduling by link names has to be called before simulation start."));
    EXPECT_EQ(zt::texts(SC_ERROR).size(), 4u);  // nothing about the ignored schedule
  });
}
