// The generic communication resource: link records per message size, the
// invariance checks and the mapping of logic links onto physical links.
#include "harness.h"

#include <sstream>

using namespace sc_core;
using namespace zemlo;
using zt::us;

// A fresh resource reports a bandwidth limit of -1.0, which no real bandwidth can be, and is found
// in phy_commres_by_name under its own name. Connections start size invariant but not time
// invariant; the tests below rely on these defaults and switch a flag only where they need the
// other value.
TEST(CommRes, InitialState) {
  ZEMLO_ISOLATED({
    phy_comm_res_t* net = new phy_comm_res_t("net");
    EXPECT_EQ(net->get_number_of_connected_elements(), 0u);
    EXPECT_EQ(net->get_BW_limit(), -1.0);
    EXPECT_TRUE(net->are_connections_message_size_invariant());
    EXPECT_FALSE(net->are_connections_time_invariant());
    EXPECT_EQ(phy_commres_by_name.at("net"), net);
  });
}

// The resource keeps its default size invariance, and the record written for size 1 answers reads
// for 64 bits. A link object and a pair of elements must lead to the same record: setting AvgBW
// through p1 and p2 leaves the 5 us delay set through the link untouched. Figures not set yet,
// such as MinBW, read their initial -1.0.
TEST(CommRes, RecordsAreReadUnderSizeOne) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    processing_element* p1 = new processing_element("PE1");
    processing_element* p2 = new processing_element("PE2");
    phy_comm_res_t* net = new phy_comm_res_t("net");
    phy_link_t link("", p1, p2);
    net->add_link(link);
    net->set_MaxP2Pdelay(link, us(5), 1);
    EXPECT_EQ(net->get_MaxP2Pdelay(link, 64), us(5));
    EXPECT_EQ(net->get_MaxP2Pdelay(p1, p2, 64), us(5));
    EXPECT_EQ(net->get_MinBW(link, 64), -1.0);
    net->set_AvgBW(p1, p2, 2e6, 1);  // changes the same record in place
    EXPECT_EQ(net->get_AvgBW(link, 1), 2e6);
    EXPECT_EQ(net->get_MaxP2Pdelay(link, 1), us(5));
    EXPECT_TRUE(zt::reports().empty());

    net->add_link(link);  // drops the records
    EXPECT_EQ(net->get_properties(link, 1), nullptr);
    EXPECT_TRUE(net->has_link(link));
  });
}

// The setters run for sizes 128, 64 and 128 again. On an invariant resource the first is silent,
// while the second and third each report an error, since two sizes are then in use. The error does
// not block the write: in both passes size 64 holds 2 us and size 128 holds 3 us, the later value
// replacing 1 us.
TEST(CommRes, TwoMessageSizesOnASizeInvariantResource) {
  for (bool invariant : {true, false}) {
    ZEMLO_ISOLATED({
      zt::capture_reports(false);
      processing_element* p1 = new processing_element("PE1");
      processing_element* p2 = new processing_element("PE2");
      phy_comm_res_t* net = new phy_comm_res_t("net");
      net->set_connections_message_size_invariant(invariant);
      phy_link_t link("", p1, p2);
      net->add_link(link);
      net->set_MaxP2Pdelay(link, us(1), 128);
      net->set_MaxP2Pdelay(link, us(2), 64);
      net->set_MaxP2Pdelay(link, us(3), 128);
      if (invariant) {
        // An assertion that ends the test on failure, because the next check indexes the second
        // error.
        ASSERT_EQ(zt::texts(SC_ERROR).size(), 2u);
        // This is the report of the third setter. It names 64 as the first size although 128 was
        // set earlier. The comparison is exact, so the doubled spaces belong to the expected text.
        EXPECT_EQ(zt::texts(SC_ERROR)[1], "Setting  properties of link " + zt::printed(link) +
                                              " for at least two message sizes, last 128 bits, and first  64 bits, "
                                              "for communication resource  net, whose connections have been stated "
                                              "as message size invariant.");
      } else {
        // With the flag off, different sizes on one link are ordinary use and give no report.
        EXPECT_TRUE(zt::reports().empty());
      }
      EXPECT_EQ(net->get_properties(link, 64)->getMaxP2Pdelay(64), us(2));
      EXPECT_EQ(net->get_properties(link, 128)->getMaxP2Pdelay(128), us(3));
    });
  }
}

// Error counts accumulate through the test: one from the setter on the unknown link, still one
// after the reads of the registered link, two after the read from p1 to p3. The three reads of
// back use two sizes, three figures and both ways of naming the link, yet share a single warning.
TEST(CommRes, UnregisteredAndUnsetLinks) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    processing_element* p1 = new processing_element("PE1");
    processing_element* p2 = new processing_element("PE2");
    phy_comm_res_t* net = new phy_comm_res_t("net");
    phy_link_t link("", p1, p2);
    // A setter on an unknown link reports it, then registers it.
    net->set_CurrentP2Pdelay(link, us(7), 1);
    EXPECT_EQ(zt::texts(SC_ERROR), std::vector<std::string>{"Physical Link " + zt::printed(link) +
                                                              " not found in communication resource net"});
    EXPECT_EQ(net->get_CurrentP2Pdelay(link, 1), us(7));
    // A registered link nobody gave figures reads the initial values, with
    // one warning however often it is read.
    phy_link_t back("", p2, p1);
    net->add_link(back);
    EXPECT_EQ(net->get_MaxP2Pdelay(back, 32), SC_ZERO_TIME);
    EXPECT_EQ(net->get_MinBW(p2, p1, 32), -1.0);
    EXPECT_EQ(net->get_AvgP2Pdelay(back, 8), SC_ZERO_TIME);
    EXPECT_EQ(zt::texts(SC_WARNING).size(), 1u);
    EXPECT_EQ(zt::texts(SC_ERROR).size(), 1u);
    // Never registered at all: the not-found error, and still an answer.
    processing_element* p3 = new processing_element("PE3");
    EXPECT_EQ(net->get_MaxP2Pdelay(p1, p3, 8), SC_ZERO_TIME);
    EXPECT_EQ(zt::texts(SC_ERROR).size(), 2u);
  });
}

// Connecting PE1 before the simulation starts is silent and counts one element. The changes made
// from the running task are reported as errors, so the checks on them come after sc_start has let
// the body run.
TEST(CommRes, PluggingAndTimeInvariance) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    static phy_comm_res_t* net;
    static processing_element* late_pe;
    net = new phy_comm_res_t("net");
    late_pe = new processing_element("late_pe");
    processing_element* p1 = new processing_element("PE1");
    p1->connect(net);
    EXPECT_EQ(net->get_number_of_connected_elements(), 1u);
    EXPECT_TRUE(zt::reports().empty());
    task_info_t* t = zt::make_task("t", [] {
      // The body captures nothing; it can use net and late_pe only because they are static.
      net->plug(late_pe);
      // Turned on before the delay is set, since the second expected error concerns link
      // properties on a time invariant resource.
      net->set_connections_time_invariant(true);
      // A link from the element to itself is enough to give the setter something to act on.
      phy_link_t link("", late_pe, late_pe);
      net->add_link(link);
      net->set_MaxP2Pdelay(link, us(1), 1);
    });
    zt::on_pe(new scheduler(zt::taskset_of({t}), "s"));
    sc_start(us(1));
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/platform",
                               "Trying to dynamically set a new connection of the element late_pe in communication "
                               "resource net, which is time invariant"));
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/platform",
                               "Trying to dynamically set set link properties in communication resource net, which "
                               "is time invariant"));
    EXPECT_EQ(net->get_number_of_connected_elements(), 2u);  // made all the same
  });
}

// Logic links are counted per direction: three mapped from p1 to p2 leave the count from p2 to p1
// at zero. Neither physical link was added to the resource first, so mapping and counting work
// without add_link.
TEST(CommRes, MappingLogicLinks) {
  ZEMLO_ISOLATED({
    processing_element* p1 = new processing_element("PE1");
    processing_element* p2 = new processing_element("PE2");
    phy_comm_res_t* net = new phy_comm_res_t("net");
    phy_link_t link("", p1, p2), other("", p2, p1);
    for (const char* n : {"c1", "c2", "c3"}) {
      // Allocated on the heap so that each logic link outlives its loop pass; the counts are read
      // after the loop.
      logic_link_info_t* ch = new logic_link_info_t(n);
      net->map(*ch, link);
    }
    EXPECT_EQ(net->number_of_llinks(link), 3u);
    EXPECT_EQ(net->number_of_llinks(other), 0u);
  });
}

// An element remembers only the resource it was connected to last, while both resources go on
// listing it. Reading the network interface before set_has_netif gives a null pointer and an
// error, so callers must ask has_netif first. The interface takes its name from the element, PE1
// giving PE1_netif.
TEST(Attachments, ConnectAndNetworkInterface) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    processing_element* pe = new processing_element("PE1");
    EXPECT_EQ(pe->get_connected_comm_res(), nullptr);
    EXPECT_FALSE(pe->has_netif());
    EXPECT_EQ(pe->get_netif(), nullptr);
    EXPECT_EQ(zt::texts(SC_ERROR),
              std::vector<std::string>{"Trying to access network interface of PE PE1 throw a NULL pointer. Ensure "
                                       "that has_netif for such PE before accessing it."});
    phy_comm_res_t* r1 = new phy_comm_res_t("r1");
    phy_comm_res_t* r2 = new phy_comm_res_t("r2");
    pe->connect(r1);
    pe->connect(r2);
    EXPECT_EQ(pe->get_connected_comm_res(), r2);
    EXPECT_EQ(r1->get_connected_elements(), std::vector<processing_element*>{pe});
    EXPECT_EQ(r2->get_connected_elements(), std::vector<processing_element*>{pe});
    pe->set_has_netif();
    ASSERT_TRUE(pe->has_netif());
    EXPECT_STREQ(pe->get_netif()->name(), "PE1_netif");
    EXPECT_FALSE(pe->get_netif()->finite_tx_buffer());
  });
}
