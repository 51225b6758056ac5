// The TDMA bus: slot and bandwidth allocation, the configuration checks and
// derivations before the end of elaboration, the three worst-case delay
// models, the link delays kept per message size, and the configuration report.
#include "harness.h"

#include <sstream>

#include "comm_res/buses/tdma_bus.h"

using namespace sc_core;
using namespace zemlo;
using zt::ms;
using zt::us;

namespace {


// Every captured report, for failure messages.
std::string captured() {
  std::string all;
  for (const zt::report_record& r : zt::reports()) all += "\n[" + r.type + "] " + r.text;
  return all;
}

// Four 10 us slots without guard in a 40 us cycle, 100 payload bits a slot.
tdma_bus* example_bus() { return new tdma_bus(4, us(10), 100, us(40), SC_ZERO_TIME, "bus"); }

// Runs the elaboration callbacks (and one delta cycle) of the model built so far.
void elaborate() { sc_start(SC_ZERO_TIME); }

struct delay_case {
  unsigned int msg_bits;
  unsigned int slots;
  double l0_us, l1_us, l2_us;
};

// Bus of example_bus(): S = 10 us, C = 40 us, P = 100 bits.
const delay_case delay_cases[] = {
    // The three reference cases of the delay models.
    {250, 2, 75, 80, 120},
    {200, 2, 50, 50, 80},
    {50, 1, 45, 50, 80},
    // One full slot; a slot count filling the last cycle exactly.
    {100, 1, 50, 50, 80},
    {400, 2, 90, 90, 120},
    // A bit over a slot boundary: the last slot is charged 1 % at level 0.
    {301, 2, 80.1, 90, 120},
    {101, 1, 80.1, 90, 120},
    // Several cycles with one slot; three slots leave a 20 us offset.
    {350, 1, 165, 170, 200},
    {250, 3, 45, 50, 80},
    {700, 3, 110, 110, 160},
};

}  // namespace

TEST(TdmaBus, Construction) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    tdma_bus* plain = new tdma_bus("plain");
    EXPECT_EQ(plain->get_n_channels(), 0u);
    EXPECT_EQ(plain->get_slot_time(), SC_ZERO_TIME);
    EXPECT_EQ(plain->get_cycle_time(), SC_ZERO_TIME);
    EXPECT_EQ(plain->get_channel_payload_bits(), 0u);
    EXPECT_EQ(plain->get_channel_payload_rate(), 0.0);
    EXPECT_EQ(plain->get_accuracy_level(), 0);
    EXPECT_EQ(plain->get_n_allocated_channels(), 0u);
    // Its delays depend on the message size.
    EXPECT_FALSE(plain->are_connections_message_size_invariant());
    EXPECT_EQ(phy_commres_by_name.at("plain"), plain);

    tdma_bus* given = new tdma_bus(8, us(5), 99.9, us(50), us(1), "given");
    EXPECT_EQ(given->get_n_channels(), 8u);
    EXPECT_EQ(given->get_slot_time(), us(5));
    EXPECT_EQ(given->get_channel_payload_bits(), 99u);  // truncated, not rounded
    EXPECT_EQ(given->get_cycle_time(), us(50));
    EXPECT_EQ(given->get_guard_time(), us(1));
    EXPECT_EQ(given->get_channel_capacity(), 0u);
    EXPECT_FALSE(given->are_connections_message_size_invariant());
    EXPECT_EQ(phy_commres_by_name.at("given"), given);
    EXPECT_TRUE(zt::reports().empty()) << captured();
  });
}

TEST(TdmaBus, DelayModels) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    tdma_bus* bus = example_bus();
    for (const delay_case& c : delay_cases) {
      SCOPED_TRACE(::testing::Message() << c.msg_bits << " bits, " << c.slots << " slots");
      EXPECT_EQ(bus->calculate_MaxP2Pdelay_L0(c.msg_bits, c.slots), us(c.l0_us));
      EXPECT_EQ(bus->calculate_MaxP2Pdelay_L1(c.msg_bits, c.slots), us(c.l1_us));
      EXPECT_EQ(bus->calculate_MaxP2Pdelay_L2(c.msg_bits, c.slots), us(c.l2_us));
    }
    EXPECT_TRUE(zt::reports().empty()) << captured();
  });
}

// The accuracy level selects the model that computes and stores link delays.
TEST(TdmaBus, LinkDelaysFollowTheAccuracyLevel) {
  for (int level : {0, 1, 2}) {
    ZEMLO_ISOLATED({
      zt::capture_reports(false);
      processing_element* p1 = new processing_element("PE1");
      processing_element* p2 = new processing_element("PE2");
      tdma_bus* bus = example_bus();
      bus->set_accuracy_level(level);
      for (const delay_case& c : delay_cases) {
        SCOPED_TRACE(::testing::Message() << "level " << level << ", " << c.msg_bits << " bits, " << c.slots
                                          << " slots");
        const sc_time expected = us(level == 0 ? c.l0_us : level == 1 ? c.l1_us : c.l2_us);
        bus->allocate_channels(p1, c.slots);
        phy_link_t link("", p1, p2);
        bus->add_link(link);
        bus->set_MaxP2Pdelay(link, c.msg_bits);
        link_info_t* record = bus->get_properties(link, c.msg_bits);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->getMaxP2Pdelay(c.msg_bits), expected);
        EXPECT_EQ(bus->get_MaxP2Pdelay(link, c.msg_bits), expected);
        EXPECT_EQ(bus->get_MaxP2Pdelay(p1, p2, c.msg_bits), expected);
      }
      EXPECT_TRUE(zt::reports().empty()) << captured();
    });
  }
}

TEST(TdmaBus, SlotAllocation) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    processing_element* p1 = new processing_element("PE1");
    processing_element* p2 = new processing_element("PE2");
    tdma_bus* bus = example_bus();
    bus->allocate_channels(p1, 3);
    EXPECT_TRUE(zt::reports().empty()) << captured();
    bus->allocate_channels(p2, 2);
    ASSERT_EQ(zt::reports().size(), 1u);
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/platform",
                               "Trying to assign 2 transmission channels (slots) to sender physical address (PE) PE2"));
    // Made all the same, and found again before the end of elaboration.
    EXPECT_EQ(bus->get_allocated_channels(p2), 2u);
    EXPECT_EQ(bus->get_n_allocated_channels(), 5u);
    elaborate();
    EXPECT_EQ(zt::texts(SC_ERROR).size(), 2u);
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/platform",
                               "5 channels allocated, to channelbus, which has a capacity of 4."));
  });
}

// A new allocation to a sender replaces its earlier one, also in the count
// of allocated slots, so reallocating never looks like an overflow.
TEST(TdmaBus, ReallocationReplacesTheEarlierAllocation) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    processing_element* p1 = new processing_element("PE1");
    processing_element* p2 = new processing_element("PE2");
    tdma_bus* bus = example_bus();
    bus->allocate_channels(p1, 3);
    bus->allocate_channels(p1, 2);
    bus->allocate_channels(p1, 4);
    bus->allocate_channels(p1, 1);
    bus->allocate_channels(p2, 3);
    EXPECT_TRUE(zt::reports().empty()) << captured();
    EXPECT_EQ(bus->get_allocated_channels(p1), 1u);
    EXPECT_EQ(bus->get_n_allocated_channels(), 4u);
    // The delay uses the latest allocation: 50 bits with 1 slot.
    bus->set_accuracy_level(1);
    phy_link_t link("", p1, p2);
    bus->add_link(link);
    EXPECT_EQ(bus->get_MaxP2Pdelay(link, 50), us(50));
    elaborate();
    EXPECT_TRUE(zt::reports().empty()) << captured();
    // Growing a sender beyond the free slots is still refused.
    bus->allocate_channels(p1, 2);
    EXPECT_EQ(zt::texts(SC_ERROR),
              std::vector<std::string>{
                  "Trying to assign 2 transmission channels (slots) to sender physical address (PE) PE1"});
  });
}

TEST(TdmaBus, BandwidthAllocation) {
  struct bw_case {
    unsigned int required_bps, slots, granted_bps;
  };
  // 250 bps a channel: an exact multiple still gets one slot more.
  const bw_case cases[] = {{500, 3, 750}, {499, 2, 500}, {250, 2, 500}, {0, 1, 250}, {1000, 5, 1250}};
  // Before the end of elaboration the bandwidth comes from the configuration
  // at hand (payload bits, or capacity and rate); after it, from the bus.
  for (int when : {0, 1, 2}) {
    ZEMLO_ISOLATED({
      zt::capture_reports(false);
      // 10 payload bits per 40 ms cycle: 250 bps a channel.
      tdma_bus* bus = new tdma_bus(16, ms(1), when == 1 ? 0 : 10, ms(40), SC_ZERO_TIME, "bus");
      if (when == 1) {
        bus->set_channel_capacity(20);
        bus->set_channel_payload_rate(0.5);
      }
      std::vector<processing_element*> senders;
      for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        senders.push_back(new processing_element(sc_gen_unique_name("PE")));
      if (when == 2) {
        elaborate();
        EXPECT_EQ(bus->get_channel_eBW(), 250u);
      }
      unsigned int total = 0;
      for (const bw_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << when << ", " << c.required_bps << " bps");
        processing_element* pe = senders[&c - cases];
        EXPECT_EQ(bus->allocate_BW(pe, c.required_bps), c.granted_bps);
        EXPECT_EQ(bus->get_allocated_channels(pe), c.slots);
        total += c.slots;
      }
      EXPECT_EQ(bus->get_n_allocated_channels(), total);
      EXPECT_TRUE(zt::reports().empty()) << captured();
    });
  }
}

TEST(TdmaBus, BandwidthAllocationWithoutPayloadOrCycle) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    processing_element* pe = new processing_element("PE1");
    tdma_bus* no_payload = new tdma_bus(4, us(10), 0, us(40), SC_ZERO_TIME, "no_payload");
    tdma_bus* no_cycle = new tdma_bus(4, us(10), 100, SC_ZERO_TIME, SC_ZERO_TIME, "no_cycle");
    EXPECT_EQ(no_payload->allocate_BW(pe, 1000), 0u);
    EXPECT_EQ(no_cycle->allocate_BW(pe, 1000), 0u);
    EXPECT_EQ(no_payload->get_n_allocated_channels(), 0u);
    EXPECT_EQ(no_cycle->get_allocated_channels(pe), 0u);
    EXPECT_EQ(zt::texts(SC_ERROR).size(), 2u);
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/platform",
                               "Allocating 1000 bps to sender physical address (PE) PE1 in TDMA bus no_payload: the "
                               "effective bandwidth of a channel is 0 (check the slot payload and the cycle time). "
                               "No slot allocated."));
  });
}

TEST(TdmaBus, ElaborationChecks) {
  struct config {
    const char* what;
    unsigned int n_channels;
    double slot_us, guard_us, cycle_us;
    unsigned int capacity;
    double rate;
    unsigned int payload_bits;
    std::vector<std::string> errors;  // all of type "ZemLO/platform", in order
    unsigned int payload_after;
  };
  const std::string undetermined =
      "Payload bits of the slot has not been configured, and remaining data from the configuration of bus  \"bus do "
      "not allow to extract the it from the current configuration of the tdma bus.";
  const std::string inconsistent =
      "Inconsistent configuration for TDMA bus \"bus\".\n The payload of the channel has been configured by two "
      "means in an inconsistent way, taking into account channel capacity.";
  const std::vector<config> configs = {
      {"consistent", 4, 10, 0, 40, 0, 0, 100, {}, 100},
      {"no channels", 0, 10, 0, 40, 0, 0, 100, {"Mandatory attribute, number of channels not configured in TDMA bus bus"}, 100},
      {"no slot time", 4, 0, 0, 40, 0, 0, 100, {"Mandatory attribute, slot_time not configured in TDMA bus bus"}, 100},
      {"nothing configured",
       0,
       0,
       0,
       0,
       0,
       0,
       0,
       {"Mandatory attribute, number of channels not configured in TDMA bus bus",
        "Mandatory attribute, slot_time not configured in TDMA bus bus", undetermined},
       0},
      {"no payload at all", 4, 10, 0, 40, 0, 0, 0, {undetermined}, 0},
      {"rate without capacity", 4, 10, 0, 40, 0, 0.5, 0, {undetermined}, 0},
      {"capacity without rate", 4, 10, 0, 40, 128, 0, 0, {undetermined}, 0},
      {"payload from capacity and rate", 4, 10, 0, 40, 128, 0.5, 0, {}, 64},
      {"payload from capacity and rate, truncated", 4, 10, 0, 40, 100, 0.333, 0, {}, 33},
      // 100 x 0.29 is 28.999999999999996 in reals.
      {"payload from a rate not exact in reals", 4, 10, 0, 40, 100, 0.29, 0, {}, 29},
      {"payload and rate agree", 4, 10, 0, 40, 128, 0.5, 64, {}, 64},
      {"payload above the rate", 4, 10, 0, 40, 128, 0.5, 70, {inconsistent}, 70},
      {"payload below the rate", 4, 10, 0, 40, 128, 0.5, 60, {inconsistent}, 60},
      {"rate within the tolerance above", 4, 10, 0, 40, 128, 0.5004, 64, {}, 64},
      {"rate beyond the tolerance above", 4, 10, 0, 40, 128, 0.5006, 64, {inconsistent}, 64},
      {"rate within the tolerance below", 4, 10, 0, 40, 128, 0.4996, 64, {}, 64},
      {"rate beyond the tolerance below", 4, 10, 0, 40, 128, 0.4994, 64, {inconsistent}, 64},
      {"payload and rate without capacity", 4, 10, 0, 40, 0, 0.9, 64, {}, 64},
      {"cycle too short",
       4,
       10,
       0,
       30,
       0,
       0,
       100,
       {"The cycle time 30 us of the TDMA bus \"bus\" is smaller than the time required by its 4 slots, a time slot "
        "of 10 us, and an additional guard of 0 s"},
       100},
      {"guards make the cycle too short",
       4,
       10,
       1,
       40,
       0,
       0,
       100,
       {"The cycle time 40 us of the TDMA bus \"bus\" is smaller than the time required by its 4 slots, a time slot "
        "of 10 us, and an additional guard of 1 us"},
       100},
      {"cycle just long enough with guards", 4, 10, 1, 44, 0, 0, 100, {}, 100},
      {"no cycle time",
       4,
       10,
       0,
       0,
       0,
       0,
       100,
       {"The cycle time 0 s of the TDMA bus \"bus\" is smaller than the time required by its 4 slots, a time slot of "
        "10 us, and an additional guard of 0 s"},
       100},
  };
  for (const config& c : configs) {
    SCOPED_TRACE(c.what);
    ZEMLO_ISOLATED({
      zt::capture_reports(false);
      tdma_bus* bus = new tdma_bus("bus");
      bus->set_n_channels(c.n_channels);
      bus->set_slot_time(us(c.slot_us));
      bus->set_guard_time(us(c.guard_us));
      bus->set_cycle_time(us(c.cycle_us));
      bus->set_channel_capacity(c.capacity);
      bus->set_channel_payload_rate(c.rate);
      bus->set_channel_payload_bits(c.payload_bits);
      elaborate();
      EXPECT_EQ(zt::texts(SC_ERROR), c.errors);
      for (const std::string& text : c.errors) EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/platform", text)) << text;
      EXPECT_EQ(bus->get_channel_payload_bits(), c.payload_after);
      EXPECT_EQ(bus->get_channel_payload_rate(), c.rate);  // never derived
    });
  }
}

// With the default report actions the first configuration error ends the
// elaboration.
TEST(TdmaBus, ConfigurationErrorStopsTheRun) {
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    new tdma_bus(4, us(10), 100, us(30), SC_ZERO_TIME, "bus");
    EXPECT_EQ(zt::start_until_error(),
              "The cycle time 30 us of the TDMA bus \"bus\" is smaller than the time required by its 4 slots, a time "
              "slot of 10 us, and an additional guard of 0 s");
  });
}

TEST(TdmaBus, DerivedBandwidths) {
  struct bw_config {
    unsigned int n_channels, capacity;
    double rate;
    unsigned int payload_bits;
    double cycle_us;
    unsigned int channel_BW, channel_eBW, eBW;
  };
  const bw_config configs[] = {
      // 128 raw and 64 payload bits per 40 us cycle.
      {4, 128, 0.5, 0, 40, 3200000, 1600000, 6400000},
      // Without a capacity there is no raw bandwidth; 100 bits per 40 us.
      {4, 0, 0, 100, 40, 0, 2500000, 10000000},
      // Fractions of a bit per second are dropped: 10 bits per 3 ms cycle.
      {3, 30, 0, 10, 3000, 10000, 3333, 9999},
      // Beyond 32 bits the figures saturate instead of wrapping.
      {4, 0, 0, 100000, 10, 0, 4294967295u, 4294967295u},
  };
  for (const bw_config& c : configs) {
    SCOPED_TRACE(::testing::Message() << c.payload_bits << " payload bits, cycle " << c.cycle_us << " us");
    ZEMLO_ISOLATED({
      zt::capture_reports(false);
      tdma_bus* bus = new tdma_bus("bus");
      bus->set_n_channels(c.n_channels);
      bus->set_slot_time(us(1));
      bus->set_cycle_time(us(c.cycle_us));
      bus->set_channel_capacity(c.capacity);
      bus->set_channel_payload_rate(c.rate);
      bus->set_channel_payload_bits(c.payload_bits);
      EXPECT_EQ(bus->get_eBW(), 0u);  // nothing derived before the elaboration
      elaborate();
      EXPECT_TRUE(zt::reports().empty()) << captured();
      EXPECT_EQ(bus->get_channel_BW(), c.channel_BW);
      EXPECT_EQ(bus->get_channel_eBW(), c.channel_eBW);
      EXPECT_EQ(bus->get_eBW(), c.eBW);
    });
  }
}

TEST(TdmaBus, AccuracyLevelOutsideTheModels) {
  for (int level : {3, -1}) {
    ZEMLO_ISOLATED({
      zt::capture_reports(false);
      processing_element* p1 = new processing_element("PE1");
      processing_element* p2 = new processing_element("PE2");
      tdma_bus* bus = example_bus();
      bus->set_accuracy_level(level);  // accepted as it is
      EXPECT_EQ(bus->get_accuracy_level(), level);
      EXPECT_TRUE(zt::reports().empty()) << captured();
      bus->allocate_channels(p1, 2);
      phy_link_t link("", p1, p2);
      bus->add_link(link);
      EXPECT_EQ(bus->get_MaxP2Pdelay(link, 250), SC_ZERO_TIME);
      EXPECT_EQ(zt::texts(SC_ERROR),
                std::vector<std::string>{"Configuring TDMA bus bus: unknown accuracy level. Supported ones range "
                                         "0(most accurate, slower) to 2(faster-less accurate)"});
      EXPECT_EQ(zt::reports()[0].type, "ZemLO/platform");
    });
  }
}

TEST(TdmaBus, AccuracyLevelIsSetBeforeTheSimulation) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    tdma_bus* bus = example_bus();
    bus->set_accuracy_level(2);
    elaborate();
    EXPECT_TRUE(zt::reports().empty()) << captured();
    bus->set_accuracy_level(1);
    EXPECT_EQ(zt::texts(SC_ERROR),
              std::vector<std::string>{"set_accuracy_level has to be called before simulation start."});
    EXPECT_EQ(bus->get_accuracy_level(), 1);  // applied once the report returns
  });
}

// Where no delay can be computed the bus reports it and answers zero; it
// never divides by zero nor lets a time wrap around.
TEST(TdmaBus, UncomputableDelays) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    tdma_bus* no_payload = new tdma_bus(4, us(10), 0, us(40), SC_ZERO_TIME, "no_payload");
    tdma_bus* bus = example_bus();
    typedef sc_time (tdma_bus::*model_t)(unsigned int, unsigned int);
    const model_t models[] = {&tdma_bus::calculate_MaxP2Pdelay_L0, &tdma_bus::calculate_MaxP2Pdelay_L1,
                              &tdma_bus::calculate_MaxP2Pdelay_L2};
    for (model_t model : models) {
      EXPECT_EQ((no_payload->*model)(250, 2), SC_ZERO_TIME);
      EXPECT_EQ((bus->*model)(250, 0), SC_ZERO_TIME);
    }
    const std::vector<std::string> errors = zt::texts(SC_ERROR);
    ASSERT_EQ(errors.size(), 6u);
    for (size_t i = 0; i < errors.size(); i += 2) {
      EXPECT_EQ(errors[i],
                "TDMA bus no_payload: the maximum point-to-point delay of a 250 bits message cannot be computed, "
                "because the payload of a slot is 0 bits. A zero delay is taken.");
      EXPECT_EQ(errors[i + 1],
                "TDMA bus bus: the maximum point-to-point delay of a 250 bits message cannot be computed, because "
                "the sender has no slot allocated. A zero delay is taken.");
    }
    // An empty message takes no slot, and needs no report.
    for (model_t model : models) EXPECT_EQ((bus->*model)(0, 2), SC_ZERO_TIME);
    EXPECT_EQ(zt::texts(SC_ERROR).size(), 6u);
  });
}

// A cycle shorter than the sender's own slots is reported before the end of
// elaboration; computed anyway, the offset is taken as zero instead of
// wrapping round to an immense time.
TEST(TdmaBus, CycleShorterThanTheSendersSlots) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    tdma_bus* bus = new tdma_bus(4, us(10), 100, us(10), SC_ZERO_TIME, "bus");
    // Three slots of 10 us cannot precede each other in a 10 us cycle: no
    // offset is left, one cycle per further slot round.
    EXPECT_EQ(bus->calculate_MaxP2Pdelay_L1(100, 3), us(10));
    EXPECT_EQ(bus->calculate_MaxP2Pdelay_L1(400, 3), us(10) + us(10));
    EXPECT_EQ(bus->calculate_MaxP2Pdelay_L0(50, 3), us(5));
    EXPECT_TRUE(zt::reports().empty()) << captured();
  });
}

TEST(TdmaBus, LinkWithoutSlots) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    processing_element* p1 = new processing_element("PE1");
    processing_element* p2 = new processing_element("PE2");
    tdma_bus* bus = example_bus();
    bus->allocate_channels(p2, 2);  // the other direction has slots
    phy_link_t link("", p1, p2);
    bus->add_link(link);
    bus->set_MaxP2Pdelay(link, 100);
    EXPECT_EQ(zt::texts(SC_ERROR), std::vector<std::string>{"No slot allocated for the physical link (PE1,PE2)."});
    EXPECT_EQ(bus->get_properties(link, 100), nullptr);  // nothing stored

    sc_time& delay = bus->get_MaxP2Pdelay(p1, p2, 100);
    EXPECT_EQ(delay, SC_ZERO_TIME);
    EXPECT_EQ(zt::texts(SC_ERROR),
              (std::vector<std::string>{"No slot allocated for the physical link (PE1,PE2).",
                                        "No slot allocated for the physical link (PE1,PE2).",
                                        "Setting properties of link " + zt::printed(link) + " in TDMA bus bus failed."}));
    // The zero answer is not shared state a caller could spoil.
    delay = us(99);
    EXPECT_EQ(bus->get_MaxP2Pdelay(link, 100), SC_ZERO_TIME);
  });
}

TEST(TdmaBus, UnresolvedLink) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    processing_element* p1 = new processing_element("PE1");
    tdma_bus* bus = example_bus();
    bus->allocate_channels(p1, 2);
    phy_link_t link("", p1, nullptr);
    const std::string error = "Physical link " + zt::printed(link) +
                              " in TDMA bus bus is not resolved: no delay can be computed or stored for it.";
    bus->set_MaxP2Pdelay(link, 100);
    EXPECT_EQ(bus->get_MaxP2Pdelay(link, 100), SC_ZERO_TIME);
    EXPECT_EQ(bus->get_MaxP2Pdelay(nullptr, p1, 100), SC_ZERO_TIME);
    const std::vector<std::string> errors = zt::texts(SC_ERROR);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], error);
    EXPECT_EQ(errors[1], error);
    EXPECT_NE(errors[2].find("Physical link (NULL(@0),PE1("), std::string::npos) << errors[2];
  });
}

TEST(TdmaBus, DelaysAreKeptPerLinkAndMessageSize) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    processing_element* p1 = new processing_element("PE1");
    processing_element* p2 = new processing_element("PE2");
    tdma_bus* bus = example_bus();
    bus->set_accuracy_level(1);
    bus->allocate_channels(p1, 2);
    bus->allocate_channels(p2, 1);
    phy_link_t forth("", p1, p2), back("", p2, p1);
    bus->add_link(forth);
    bus->add_link(back);

    // Computed on demand and kept under the size asked for.
    EXPECT_EQ(bus->get_properties(forth, 250), nullptr);
    EXPECT_EQ(bus->get_MaxP2Pdelay(forth, 250), us(80));
    ASSERT_NE(bus->get_properties(forth, 250), nullptr);
    EXPECT_EQ(bus->get_properties(forth, 250)->getMaxP2Pdelay(250), us(80));
    EXPECT_EQ(bus->get_MaxP2Pdelay(forth, 200), us(50));
    EXPECT_EQ(bus->get_properties(forth, 250)->getMaxP2Pdelay(250), us(80));
    // Each direction uses the slots of its own sender.
    EXPECT_EQ(bus->get_MaxP2Pdelay(p2, p1, 250), us(130));
    bus->set_MaxP2Pdelay(p2, p1, 50);
    EXPECT_EQ(bus->get_properties(back, 50)->getMaxP2Pdelay(50), us(50));
    // A stored figure is read as it is, not recomputed.
    bus->set_MaxP2Pdelay(forth, us(7), 250);
    EXPECT_EQ(bus->get_MaxP2Pdelay(forth, 250), us(7));
    // A second channel on the link drops the records; they come back on demand.
    bus->add_link(forth);
    EXPECT_EQ(bus->get_properties(forth, 250), nullptr);
    EXPECT_EQ(bus->get_MaxP2Pdelay(forth, 250), us(80));
    EXPECT_TRUE(zt::reports().empty()) << captured();

    // A link the bus was never told about is reported, then computed.
    processing_element* p3 = new processing_element("PE3");
    phy_link_t unknown("", p1, p3);
    EXPECT_EQ(bus->get_MaxP2Pdelay(unknown, 250), us(80));
    EXPECT_TRUE(
        zt::has_report(SC_ERROR, "ZemLO/platform", "Physical Link " + zt::printed(unknown) + " not found in communication resource bus"));
  });
}

namespace {
// Does at the end of elaboration what a channel between two PEs does with
// its resource, then, while simulating, charges the link's delay once.
struct channel_stand_in : sc_module {
  tdma_bus* bus;
  phy_link_t plink;
  logic_link_info_t llink;
  unsigned int bits;
  sc_time transfer_done;

  channel_stand_in(sc_module_name n, tdma_bus* b, processing_element* src, processing_element* dest,
                   unsigned int bits_par)
      : sc_module(n), bus(b), plink("", src, dest), llink(basename()), bits(bits_par) {
    sc_spawn([this] {
      wait(bus->get_MaxP2Pdelay(plink, bits));
      transfer_done = sc_time_stamp();
    }, "writer");
  }
  void end_of_elaboration() override {
    bus->add_link(plink);
    bus->set_MaxP2Pdelay(plink, bits);
    bus->map(llink, plink);
  }
};
}  // namespace

// The payload derived before the end of elaboration is in place when
// channels compute their delays, and a transfer takes the stored delay.
TEST(TdmaBus, ChannelUseAtEndOfElaboration) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    processing_element* p1 = new processing_element("PE1");
    processing_element* p2 = new processing_element("PE2");
    tdma_bus* bus = new tdma_bus("bus");
    bus->set_n_channels(4);
    bus->set_slot_time(us(10));
    bus->set_cycle_time(us(40));
    bus->set_channel_capacity(200);
    bus->set_channel_payload_rate(0.5);  // 100 payload bits
    p1->connect(bus);
    p2->connect(bus);
    bus->allocate_channels(p1, 2);
    channel_stand_in* ch = new channel_stand_in("ch", bus, p1, p2, 250);
    sc_start(ms(1));
    EXPECT_TRUE(zt::reports().empty()) << captured();
    ASSERT_NE(bus->get_properties(ch->plink, 250), nullptr);
    EXPECT_EQ(bus->get_properties(ch->plink, 250)->getMaxP2Pdelay(250), us(75));
    EXPECT_EQ(ch->transfer_done, us(75));
    EXPECT_EQ(bus->number_of_llinks(ch->plink), 1u);
    // Recorded for the sketch once, as a bus only.
    EXPECT_EQ(tdma_buses, std::vector<tdma_bus*>{bus});
    for (phy_comm_res_t* r : phy_commres_set) EXPECT_NE(r, static_cast<phy_comm_res_t*>(bus));
  });
}

TEST(TdmaBus, ConfigurationReport) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    tdma_bus* full = new tdma_bus("full");
    full->set_n_channels(4);
    full->set_slot_time(us(10));
    full->set_guard_time(us(1));
    full->set_cycle_time(us(44));
    full->set_channel_capacity(128);
    full->set_channel_payload_rate(0.5);
    tdma_bus* lean = new tdma_bus(2, us(5), 10, ms(1), SC_ZERO_TIME, "lean");
    elaborate();
    EXPECT_TRUE(zt::reports().empty()) << captured();
    EXPECT_EQ(zt::capture_stdout([&] { full->report_bus_configuration(); }),
              "TDMA Bus full configuration completed: \n"
              "\t\t static channels = 4\n"
              "\t\t static channel capacity (bits) = 128\n"
              "\t\t ch. payload_bits = 64\n"
              "\t\t ch. payload_rate (ch payload bits/channel capacity) = 0.5\n"
              "\t\t slot time (static channel)  = 10 us\n"
              "\t\t guard time (per channel)= 1 us\n"
              "\t\t cycle time = 44 us\n"
              "\t\t channel BW (bps) = 2909090\n"
              "\t\t channel eBW (bps) = 1454545\n"
              "\t\t bus effective BW (bps)= 5818180\n");
    // Capacity, rate and raw bandwidth are left out when they are zero.
    EXPECT_EQ(zt::capture_stdout([&] { lean->report_bus_configuration(); }),
              "TDMA Bus lean configuration completed: \n"
              "\t\t static channels = 2\n"
              "\t\t ch. payload_bits = 10\n"
              "\t\t slot time (static channel)  = 5 us\n"
              "\t\t guard time (per channel)= 0 s\n"
              "\t\t cycle time = 1 ms\n"
              "\t\t channel eBW (bps) = 10000\n"
              "\t\t bus effective BW (bps)= 20000\n");
  });
}
