// The FIFO channel end to end: message sizes, mapping onto the platform,
// transfer delays with and without a network interface, I/O roles and
// throughput measurement.
#include "harness.h"

using namespace sc_core;
using namespace zemlo;
using zt::ms;
using zt::ns;
using zt::us;

namespace {
// Sets the delay of a link once the channels have registered it: channels
// end their elaboration before modules do.
struct delay_setter : sc_module {
  // The resource and both elements are only referred to. The tests create them before this module
  // and leave them in place during the run.
  phy_comm_res_t* res;
  processing_element *from, *to;
  sc_time delay;
  delay_setter(sc_module_name n, phy_comm_res_t* r, processing_element* a, processing_element* b, sc_time d)
      : sc_module(n), res(r), from(a), to(b), delay(d) {}
  // By now the tests have connected both elements to the resource, and the kernel calls this
  // before the first process runs, so even a transfer at time zero sees the delay.
  void end_of_elaboration() override { res->set_MaxP2Pdelay(from, to, delay, 1); }
};

// Maps the scheduler explicitly, so no processing element is created for it and the channel
// between two tasks crosses exactly the elements the test chose. The scheduler is returned for
// callers that still have to set its policy.
scheduler* scheduler_on(const char* name, processing_element* pe, std::initializer_list<task_info_t*> tasks) {
  scheduler* s = new scheduler(zt::taskset_of(tasks), name);
  s->map_to(pe);
  return s;
}
}  // namespace

// The default message size is the size of the token type in bits: 32 for int, 16 for short, and 64
// for a pointer on a 64-bit platform. A size set by hand wins over the type, so the last channel
// keeps 100 although short would give 16, and the value need not be a multiple of 8.
TEST(FifoBuffer, MessageSizeFromTokenType) {
  ZEMLO_ISOLATED({
    auto* i = new fifo_buffer<int>("i", 4, "", "");
    auto* u = new fifo_buffer<unsigned int>("u", 4, "", "");
    auto* s = new fifo_buffer<short>("s", 4, "", "");
    auto* us16 = new fifo_buffer<unsigned short>("us", 4, "", "");
    auto* f = new fifo_buffer<float>("f", 4, "", "");
    auto* d = new fifo_buffer<double>("d", 4, "", "");
    auto* c = new fifo_buffer<char>("c", 4, "", "");
    auto* v = new fifo_buffer<void*>("v", 4, "", "");
    auto* sized = new fifo_buffer<short>("sized", 4, "", "");
    sized->set_message_size(100);
    zt::capture_reports(false);  // the unresolved links only warn
    sc_start(SC_ZERO_TIME);
    EXPECT_EQ(i->get_message_size(), 32u);
    EXPECT_EQ(u->get_message_size(), 32u);
    EXPECT_EQ(s->get_message_size(), 16u);
    EXPECT_EQ(us16->get_message_size(), 16u);
    EXPECT_EQ(f->get_message_size(), 32u);
    EXPECT_EQ(d->get_message_size(), 64u);
    EXPECT_EQ(c->get_message_size(), 8u);
    EXPECT_EQ(v->get_message_size(), 64u);
    EXPECT_EQ(sized->get_message_size(), 100u);
    EXPECT_STREQ(i->kind(), "fifo_buffer");
    EXPECT_EQ(sys_conn_by_name.at("i"), i);
    EXPECT_TRUE(zt::texts(SC_ERROR).empty());
  });
}

// Without any communication resource a system channel is a plain FIFO whose
// blocked reader is seen as communicating.
TEST(FifoBuffer, PlainFifoBetweenTasks) {
  // Priority 1 ranks above 2, so the reader is the more urgent task and takes each value at the
  // moment it is written. It must give up the processor while blocked, or the writer could not
  // run, hence the preemptive setting. Channel and results are static because the task bodies are
  // lambdas without captures.
  ZEMLO_ISOLATED({
    static fifo_buffer<int>* ch;
    static std::vector<std::pair<sc_time, int>> got;
    task_info_t* w = zt::make_task("w", [] {
      for (int v = 1; v <= 3; ++v) {
        // The work comes before the write, so the values 1, 2 and 3 enter the channel at 1, 2 and
        // 3 ms.
        consume(ms(1));
        ch->write(v);
      }
    });
    task_info_t* r = zt::make_task("r", [] {
      for (int k = 0; k < 3; ++k) {
        // Blocks until a token is there. The time is noted straight after the return, so it is the
        // moment of delivery.
        int v = ch->read();
        got.push_back({sc_time_stamp(), v});
      }
      // Gives the reader a visible execution phase from 3 to 4 ms. The first two reads block again
      // without any time passing, so they leave no letter in the recorded states.
      consume(ms(1));
    });
    ch = new fifo_buffer<int>("ch", 2, "w", "r");
    r->set_priority(1);
    w->set_priority(2);
    auto* s = zt::on_pe(new scheduler(zt::taskset_of({w, r}), "s"));
    s->set_preemptive();
    auto* r_states = zt::record_states(r);
    set_global_simulation_time_limit(ms(10));
    sc_start(ms(10));
    EXPECT_EQ(got, (std::vector<std::pair<sc_time, int>>{{ms(1), 1}, {ms(2), 2}, {ms(3), 3}}));
    // Blocked without the processor from the start until the third value,
    // then its last consumption.
    EXPECT_EQ(zt::state_letters(*r_states), "XEF");
    EXPECT_EQ((*r_states)[1].first, ms(3));
    EXPECT_EQ((*r_states)[2].first, ms(4));
  });
}

TEST(FifoBuffer, IntraPeDelayPerBit) {
  // An int is 32 bits, so 1 ns per bit gives 32 ns. The 0.0 row checks that a delay of zero lets
  // both tasks finish at time zero.
  for (double per_bit_ns : {1.0, 0.0}) {
    // The element is connected to a resource, yet both tasks share it, so the link must resolve to
    // "net" and still count as internal. CYCLE_EXECUTIVE is set because the tasks have no
    // priorities, which would bring a warning where user priorities dispatch.
    ZEMLO_ISOLATED({
      static fifo_buffer<int>* ch;
      static sc_time written, read_at;
      processing_element* pe = new processing_element("pe");
      pe->set_intra_pe_max_transfer_delay_per_bit(ns(per_bit_ns));
      pe->connect(new phy_comm_res_t("net"));
      task_info_t* w = zt::make_task("w", [] {
        // The writer spends the transfer delay inside write, before the token becomes available.
        // Both times are therefore equal: the reader cannot finish earlier, and the writer has
        // nothing left to wait for.
        ch->write(7);
        written = sc_time_stamp();
      });
      task_info_t* r = zt::make_task("r", [] {
        ch->read();
        read_at = sc_time_stamp();
      });
      ch = new fifo_buffer<int>("ch", 4, "w", "r");
      scheduler* s = scheduler_on("s", pe, {w, r});
      s->set_preemptive();  // the blocked reader gives the processor to the writer
      s->set_policy(CYCLE_EXECUTIVE);
      set_global_simulation_time_limit(ms(1));
      sc_start(ms(1));
      EXPECT_EQ(written, ns(32 * per_bit_ns));
      EXPECT_EQ(read_at, ns(32 * per_bit_ns));
      EXPECT_TRUE(ch->get_phy_link().is_intracomm());
      EXPECT_EQ(ch->get_comm_res(), phy_commres_by_name.at("net"));
    });
  }
}

// Between two PEs the writer spends the link delay itself; with a network
// interface it goes on at once and the reader waits for the interface.
TEST(FifoBuffer, InterPeTransferWithAndWithoutNetworkInterface) {
  // The reader must see the value at 10 us either way; only the time at which write returns tells
  // the two variants apart. The interface is given to the sending element alone.
  for (bool with_netif : {false, true}) {
    // The link delay is not set here but by delay_setter within sc_start. The channel must
    // register exactly one logic link on the resource, and the last expectation counts it.
    ZEMLO_ISOLATED({
      static fifo_buffer<double>* ch;
      static sc_time write_returned, read_returned;
      processing_element* pe1 = new processing_element("PE1");
      processing_element* pe2 = new processing_element("PE2");
      if (with_netif) pe1->set_has_netif();
      phy_comm_res_t* net = new phy_comm_res_t("net");
      pe1->connect(net);
      pe2->connect(net);
      task_info_t* w = zt::make_task("w", [] {
        // The time is taken before the writer's own 1 ms of work, so it shows only what write
        // cost: 10 us without an interface and zero with one.
        ch->write(1.5);
        write_returned = sc_time_stamp();
        consume(ms(1));
      });
      task_info_t* r = zt::make_task("r", [] {
        // The value is checked inside the task, so the run shows that the token arrives intact as
        // well as on time.
        EXPECT_EQ(ch->read(), 1.5);
        read_returned = sc_time_stamp();
        consume(ms(1));
      });
      ch = new fifo_buffer<double>("ch", 4, "w", "r");
      scheduler_on("s1", pe1, {w});
      scheduler_on("s2", pe2, {r});
      new delay_setter("delays", net, pe1, pe2, us(10));
      set_global_simulation_time_limit(ms(5));
      sc_start(ms(5));
      EXPECT_EQ(write_returned, with_netif ? SC_ZERO_TIME : us(10));
      EXPECT_EQ(read_returned, us(10));
      EXPECT_EQ(net->number_of_llinks(ch->get_phy_link()), 1u);
    });
  }
}

TEST(FifoBuffer, UnsetDelayOnAGenericNetworkWarnsOnce) {
  // No delay is ever set for the link between the two elements. The transfers then take no time,
  // so the third read still happens at time zero. Three transfers must give one warning in total,
  // not one each.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    static fifo_buffer<int>* ch;
    static sc_time last_read;
    processing_element* pe1 = new processing_element("PE1");
    processing_element* pe2 = new processing_element("PE2");
    phy_comm_res_t* net = new phy_comm_res_t("net");
    pe1->connect(net);
    pe2->connect(net);
    task_info_t* w = zt::make_task("w", [] {
      // Three values fit into the capacity of 4, so the writer cannot block whatever order the two
      // tasks run in.
      for (int i = 0; i < 3; ++i) ch->write(i);
    });
    task_info_t* r = zt::make_task("r", [] {
      for (int i = 0; i < 3; ++i) ch->read();
      last_read = sc_time_stamp();
    });
    ch = new fifo_buffer<int>("ch", 4, "w", "r");
    scheduler_on("s1", pe1, {w});
    scheduler_on("s2", pe2, {r});
    sc_start(ms(1));
    EXPECT_EQ(last_read, SC_ZERO_TIME);
    EXPECT_EQ(zt::texts(SC_WARNING).size(), 1u);
    EXPECT_TRUE(zt::texts(SC_ERROR).empty());
  });
}

TEST(FifoBuffer, MappingFailureIsReportedWithoutCrash) {
  // A resource exists, so the channel tries to map itself and has to report that it cannot. This
  // differs from the plain FIFO test, where there is no resource and no error. After the report
  // the channel must go on working without a link, and the 5 still has to reach the reader.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    static fifo_buffer<int>* ch;
    static int got;
    processing_element* lonely = new processing_element("lonely");
    new phy_comm_res_t("net");  // exists, but the PE is not connected to it
    task_info_t* w = zt::make_task("w", [] { ch->write(5); });
    task_info_t* r = zt::make_task("r", [] { got = ch->read(); });
    ch = new fifo_buffer<int>("ch", 4, "w", "r");
    scheduler* s = scheduler_on("s", lonely, {w, r});
    s->set_preemptive();  // the blocked reader gives the processor to the writer
    s->set_policy(CYCLE_EXECUTIVE);
    sc_start(ms(1));
    EXPECT_EQ(zt::texts(SC_ERROR),
              std::vector<std::string>{"Automatic mapping from channel ch to a communication resource failed."});
    EXPECT_EQ(got, 5);
  });
}

TEST(FifoBuffer, IoDirections) {
  // The two flags say which end lies in the environment. An empty error text means that no error
  // is expected, and the comparison turns it into an empty list.
  struct io_case {
    bool src_env, dest_env;
    io_comm_synch_sense_t sense;
    std::string error;
  };
  // The sense is taken from the system's point of view: a source in the environment makes the
  // channel an input, a destination there makes it an output. If both ends lie on the same side
  // there is no direction to derive, so the sense stays UNSET and an error says which side it is.
  const std::vector<io_case> cases = {
      {true, false, INPUT, ""},
      {false, true, OUTPUT, ""},
      {false, false, UNSET,
       "Channel io seems to be actually a system channel, since source and destination tasks (a->b) both belong to "
       "the system. However, the channel has been stated as I/O."},
      {true, true, UNSET,
       "Channel io seems to be actually an environment channel, since source and destination tasks (a->b) both "
       "belong to the environment. However, the channel has been stated as I/O."},
  };
  for (const auto& c : cases) {
    // Environment tasks are entered by hand in env_tasks_by_name under the same names the channel
    // is given, since the channel knows its ends only by name. The role is set before sc_start
    // because the ends are resolved during elaboration.
    ZEMLO_ISOLATED({
      zt::capture_reports(false);
      task_info_t* a = new task_info_t("a", zt::periodic_body, c.src_env ? ENV_TASK : SYSTEM_TASK);
      task_info_t* b = new task_info_t("b", zt::periodic_body, c.dest_env ? ENV_TASK : SYSTEM_TASK);
      if (c.src_env) env_tasks_by_name["a"] = a;
      if (c.dest_env) env_tasks_by_name["b"] = b;
      auto* io = new fifo_buffer<int>("io", 4, "a", "b");
      io->set_role(IO_COMMSYNCH);
      sc_start(SC_ZERO_TIME);
      EXPECT_EQ(io->get_IO_sense(), c.sense);
      EXPECT_EQ(zt::texts(SC_ERROR), c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
    });
  }
}

TEST(FifoBuffer, UnresolvedIoLink) {
  // Only the source can be found, as the destination name is empty. The message must describe each
  // end separately, naming the task that was found and saying that the other is not connected.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    task_info_t* env = new task_info_t("env", zt::periodic_body, ENV_TASK);
    env_tasks_by_name["env"] = env;
    auto* io = new fifo_buffer<int>("io", 4, "env", "");
    io->set_role(IO_COMMSYNCH);
    sc_start(SC_ZERO_TIME);
    EXPECT_EQ(zt::texts(SC_ERROR),
              std::vector<std::string>{"The logic link for the comm&synch channel io is not resolved. The channel is "
                                       "connected to a system task and an environment task, butThe source is "
                                       "connected to  the environment task envThe destination is not connected."});
  });
}

// Environment thread writes into the system: only the system reader is
// marked as communicating.
TEST(FifoBuffer, InputChannelFromTheEnvironment) {
  // The task "env" only gives the channel's source a name and a side; the tokens come from an
  // ordinary SystemC thread. With a single task and no preemptive setting the reader keeps the
  // processor while blocked, so its first letter is C and not the X seen in the plain FIFO test.
  ZEMLO_ISOLATED({
    static fifo_buffer<int>* in;
    static std::vector<int> got;
    task_info_t* env = new task_info_t("env", zt::periodic_body, ENV_TASK);
    env_tasks_by_name["env"] = env;
    task_info_t* r = zt::make_task("r", [] {
      // The first value arrives at 1 ms and the second read blocks again at once, so C lasts until
      // 2 ms. The 1 ms of work then ends at 3 ms.
      got.push_back(in->read());
      got.push_back(in->read());
      consume(ms(1));
    });
    in = new fifo_buffer<int>("in", 4, "env", "r");
    in->set_role(IO_COMMSYNCH);
    struct environment : sc_module {
      explicit environment(sc_module_name n) : sc_module(n) {
        sc_spawn([] {
          // This thread belongs to no scheduler, so it passes time with the kernel's own wait and
          // not with consume.
          sc_core::wait(ms(1));
          in->write(10);
          sc_core::wait(ms(1));
          in->write(20);
        }, "env_thread");
      }
    };
    new environment("environment");
    zt::on_pe(new scheduler(zt::taskset_of({r}), "s"));
    auto* states = zt::record_states(r);
    set_global_simulation_time_limit(ms(10));
    sc_start(ms(10));
    EXPECT_EQ(in->get_IO_sense(), INPUT);
    EXPECT_EQ(got, (std::vector<int>{10, 20}));
    // Alone, it waits on the channel holding the processor ('C').
    EXPECT_EQ(zt::state_letters(*states), "CEF");
    EXPECT_EQ((*states)[1].first, ms(2));
    EXPECT_EQ((*states)[2].first, ms(3));
  });
}

TEST(FifoBuffer, ThroughputOfTheWriteSide) {
  // Tokens of 32 bits pass every 10 ms, which gives 32 / 0.01 s = 3200 bits per second, 100 tokens
  // per second or a period of 10 ms. The idle end of the run must not count: 96 bits over the full
  // 40 ms would give only 2400. Both measurements are switched on before sc_start, as they cannot
  // be activated later.
  ZEMLO_ISOLATED({
    static fifo_buffer<int>* ch;
    task_info_t* w = zt::make_task("w", [] {
      for (int i = 0; i < 3; ++i) {
        consume(ms(10));
        ch->write(i);
      }
      // Keeps the writer busy until 31 ms, after its last token. This must not change the measured
      // rates.
      consume(ms(1));
    });
    task_info_t* r = zt::make_task("r", [] {
      // The reader empties the channel as fast as it fills, so the read side has the same 10 ms
      // period as the write side. It has no end of its own; the 40 ms limit ends the run.
      for (;;) ch->read();
    });
    ch = new fifo_buffer<int>("ch", 4, "w", "r");
    ch->measure_write_throughput();
    ch->measure_read_throughput();
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({w, r}), "s"));
    s->set_preemptive();
    set_global_simulation_time_limit(ms(40));
    sc_start(ms(40));
    EXPECT_DOUBLE_EQ(ch->get_write_throughput("b"), 3200.0);
    EXPECT_DOUBLE_EQ(ch->get_write_stationary_throughput("b"), 3200.0);
    EXPECT_DOUBLE_EQ(ch->get_normalized_write_throughput("H"), 100.0);
    EXPECT_DOUBLE_EQ(ch->get_write_period("m"), 10.0);
    EXPECT_DOUBLE_EQ(ch->get_read_period("m"), 10.0);
    EXPECT_DOUBLE_EQ(ch->get_normalized_read_stationary_throughput("H"), 100.0);
  });
}

TEST(FifoBuffer, MeasurementErrors) {
  // A query that cannot be answered returns -1. The first call breaks two rules, being too early
  // and never activated, so it alone produces the first two errors. The query after sc_start
  // breaks only the second rule.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    struct late : sc_module {
      fifo_buffer<int>* ch;
      late(sc_module_name n, fifo_buffer<int>* c) : sc_module(n), ch(c) {}
      // Channels finish their elaboration before modules do, so this activation arrives too late
      // and is refused. Its error falls between those of the two queries.
      void end_of_elaboration() override { ch->measure_write_throughput(); }
    };
    auto* ch = new fifo_buffer<int>("ch", 4, "", "");
    new late("late", ch);
    EXPECT_EQ(ch->get_read_period("m"), -1.0);
    sc_start(SC_ZERO_TIME);
    EXPECT_EQ(ch->get_normalized_read_throughput("H"), -1.0);
    EXPECT_EQ(zt::texts(SC_ERROR),
              (std::vector<std::string>{
                  "get_read_period has to be called after simulation start.",
                  "get_read_period, called for channel ch, can be called only after a previous activation of the "
                  "measurement through the measure_wread_throughput method, before the simulation start.",
                  "Activation of write throughput measurement (via measure_write_throughput method) of channel "
                  "chhas to be done before the end of the elaboration.",
                  "get_normalized_read_throughput, called for channel ch, can be called can be called only after a "
                  "previous activation of the measurement through the measure_read_throughput method, before the "
                  "simulation start."}));
  });
}

TEST(FifoBuffer, InitialisationFunctionRunsOnce) {
  // The function is called during sc_start and not by set_init, so the token is present once
  // elaboration has run. The counter is static because the lambda captures nothing, and it would
  // show 2 if the channel called the function a second time.
  ZEMLO_ISOLATED({
    static int calls = 0;
    static fifo_buffer<int>* ch;
    ch = new fifo_buffer<int>("ch", 4, "", "");
    ch->set_init([] {
      ++calls;
      ch->initial_write(42);
    });
    EXPECT_TRUE(ch->has_init());
    zt::capture_reports(false);
    sc_start(SC_ZERO_TIME);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ch->num_available(), 1);
  });
}

// The worked TDMA figures are what a reader on another PE sees: the writer on
// PE1 (2 slots, or 1) spends the bus delay before its token enters the FIFO.
TEST(FifoBuffer, TransferOverATdmaBus) {
  // A row is one transfer: the accuracy level of the bus model, the message size, the slots
  // allocated to the sender, and the delay expected from them.
  struct tdma_case {
    int level;
    unsigned bits;
    unsigned slots;
    double delay_us;
  };
  // Each message is tried at all three levels, and its delay never gets shorter as the level
  // rises: 250 bits take 75, 80 and 120 us. At level 2 the delays are whole multiples of the 40 us
  // passed to the bus, namely 120, 80 and 80 us.
  const std::vector<tdma_case> cases = {
      {0, 250, 2, 75}, {1, 250, 2, 80}, {2, 250, 2, 120}, {0, 200, 2, 50}, {1, 200, 2, 50},
      {2, 200, 2, 80}, {0, 50, 1, 45},  {1, 50, 1, 50},   {2, 50, 1, 80},
  };
  for (const auto& c : cases) {
    // Both elements are connected to the bus before slots are allocated to them. The message size
    // is set by hand because an int token would count as 32 bits. The writer starts at time zero,
    // so the moment of the read is the delay itself, and 1 ms leaves ample room for the longest
    // one, 120 us.
    ZEMLO_ISOLATED({
      static fifo_buffer<int>* ch;
      static sc_time read_at;
      processing_element* pe1 = new processing_element("PE1");
      processing_element* pe2 = new processing_element("PE2");
      tdma_bus* bus = new tdma_bus(4, us(10), 100, us(40), SC_ZERO_TIME, "bus");
      bus->set_accuracy_level(c.level);
      pe1->connect(bus);
      pe2->connect(bus);
      bus->allocate_channels(pe1, c.slots);
      bus->allocate_channels(pe2, 1);
      task_info_t* w = zt::make_task("w", [] { ch->write(1); });
      task_info_t* r = zt::make_task("r", [] {
        ch->read();
        read_at = sc_time_stamp();
      });
      ch = new fifo_buffer<int>("ch", 4, "w", "r");
      ch->set_message_size(c.bits);
      scheduler_on("s1", pe1, {w});
      scheduler_on("s2", pe2, {r});
      zt::capture_stdout([] { sc_start(ms(1)); });
      EXPECT_EQ(read_at, us(c.delay_us)) << "level " << c.level << ", " << c.bits << " bits, " << c.slots << " slots";
      EXPECT_EQ(ch->get_comm_res(), bus);
    });
  }
}
