// Links, link figures, registration of logic links and address lookups.
#include "harness.h"

#include <sstream>
#include <unordered_map>

using namespace sc_core;
using namespace zemlo;

// Both ends are given as names, so the link stays unresolved until resolve_bind_by_name() turns
// them into task pointers. The test enters "sensor" in env_tasks_by_name itself, while "writer"
// needs nothing beyond being constructed as a SYSTEM_TASK. Finding the source among the
// environment tasks must not leave a report behind about the system tasks, hence the empty report
// list.
TEST(Links, ResolveByNameFindsSystemThenEnvironmentTasks) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    task_info_t* w = new task_info_t("writer", zt::periodic_body, SYSTEM_TASK);
    task_info_t* env = new task_info_t("sensor", zt::periodic_body, ENV_TASK);
    env_tasks_by_name["sensor"] = env;
    logic_link_info_t link("ch", "sensor", "writer");
    EXPECT_FALSE(link.resolved());
    link.resolve_bind_by_name();
    EXPECT_TRUE(link.resolved());
    EXPECT_EQ(link.src, env);
    EXPECT_EQ(link.dest, w);
    EXPECT_FALSE(link.is_intracomm());
    EXPECT_TRUE(zt::reports().empty());
  });
}

// The two ends fail differently: a name that matches no task is an error, an empty name only a
// warning, and a link left incomplete adds a closing warning. The error list is compared whole, so
// the empty destination must not produce a second error.
TEST(Links, UnresolvableEndsWarn) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    logic_link_info_t unknown("ch1", "nobody", "");
    unknown.resolve_bind_by_name();
    EXPECT_EQ(zt::texts(SC_ERROR),
              std::vector<std::string>{"Logic address (task info pointer) could not be obtained for task nobody"});
    EXPECT_TRUE(zt::has_report(SC_WARNING, "ZemLO/channel",
                               "Destination address cannot be resolved by the end of elaboration because no "
                               "destination (task) name was provided to the channel"));
    EXPECT_TRUE(zt::has_report(SC_WARNING, "ZemLO/channel", "Link ch1 not resolved."));
  });
}

// Equality, hash and ordering have to agree, or a link could not be a key in both kinds of map.
// They ignore the link's own name but respect direction: a and b both go from PE1 to PE2 and share
// one key, c goes back and has its own, so three insertions leave two entries.
TEST(Links, IdentityIsTheTwoEnds) {
  ZEMLO_ISOLATED({
    processing_element* p1 = new processing_element("PE1");
    processing_element* p2 = new processing_element("PE2");
    phy_link_t a("a", p1, p2), b("b", p1, p2), c("c", p2, p1);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_EQ(std::hash<phy_link_t>()(a), std::hash<phy_link_t>()(b));
    std::map<phy_link_t, int> by_link;
    by_link[a] = 1;
    by_link[b] = 2;
    by_link[c] = 3;
    EXPECT_EQ(by_link.size(), 2u);
    std::unordered_map<phy_link_t, int> hashed{{a, 1}};
    EXPECT_EQ(hashed.count(b), 1u);
    EXPECT_TRUE(phy_link_t("self", p1, p1).is_intracomm());
  });
}

// Addresses change from run to run, so the expected text is built by streaming the same pointers.
// A null end prints as NULL(@0), without asking it for a name.
TEST(Links, PrintingPhysicalLinks) {
  ZEMLO_ISOLATED({
    processing_element* p1 = new processing_element("PE1");
    processing_element* p2 = new processing_element("PE2");
    std::ostringstream both, addr1, addr2, null_src, null_dest;
    both << phy_link_t("l", p1, p2);
    addr1 << static_cast<const void*>(p1);
    addr2 << static_cast<const void*>(p2);
    EXPECT_EQ(both.str(), "(PE1(" + addr1.str() + "),PE2(" + addr2.str() + "))");
    null_src << phy_link_t("l", nullptr, p2);
    EXPECT_EQ(null_src.str(), "(NULL(@0),PE2(" + addr2.str() + "))");
    null_dest << phy_link_t("l", p1, nullptr);
    EXPECT_EQ(null_dest.str(), "(PE1(" + addr1.str() + "),NULL(@0))");
  });
}

// A bandwidth of -1.0 means none was given yet, whereas delays start at zero.
TEST(LinkInfo, InitialValuesAndSetters) {
  link_info_t info;
  EXPECT_EQ(info.getMinBW(), -1.0);
  EXPECT_EQ(info.getCurrentBW(), -1.0);
  EXPECT_EQ(info.getAvgBW(), -1.0);
  EXPECT_EQ(info.getMaxP2Pdelay(1), SC_ZERO_TIME);
  info.setMaxP2Pdelay(zt::us(5), 64);
  info.setAvgBW(1e6, 7);
  // The delay was stored with size 64 and is read with 999: it comes back as it was set, not
  // scaled by the size.
  EXPECT_EQ(info.getMaxP2Pdelay(999), zt::us(5));
  // Maximum, current and average are kept apart, so setting one leaves the others at their initial
  // values.
  EXPECT_EQ(info.getCurrentP2Pdelay(1), SC_ZERO_TIME);
  EXPECT_EQ(info.getAvgP2Pdelay(1), SC_ZERO_TIME);
  EXPECT_EQ(info.getAvgBW(), 1e6);
  EXPECT_EQ(info.getMinBW(), -1.0);
}

// Two links may share a name. sys_conn keeps both, the map by name keeps the later one, and
// mapped_llinks_t counts two because it does not merge links of equal name.
TEST(LogicLinks, RegisterByPositionAndName) {
  ZEMLO_ISOLATED({
    logic_link_info_t* first = new logic_link_info_t("ch");
    logic_link_info_t* second = new logic_link_info_t("ch");
    EXPECT_EQ(sys_conn, (system_level_connection_set_t{first, second}));
    EXPECT_EQ(sys_conn_by_name.at("ch"), second);
    mapped_llinks_t mapped;
    mapped.assign(*first);
    mapped.assign(*second);
    EXPECT_EQ(mapped.get_number_llinks(), 2u);
  });
}

// A lookup that fails returns nullptr and must not add an entry for the missing name, as
// operator[] of a map would; the size before and after shows it. The task's processing element is
// asked for after a zero-length sc_start, which completes elaboration without advancing time.
TEST(Addresses, LookupsByName) {
  ZEMLO_ISOLATED({
    processing_element* pe = new processing_element("cpu");
    EXPECT_EQ(get_address_by_elem_name<processing_element*>("cpu"), pe);
    const size_t before = PEref_by_name.size();
    EXPECT_EQ(get_address_by_elem_name<processing_element*>("gpu"), nullptr);
    EXPECT_EQ(PEref_by_name.size(), before);
    task_info_t* t = new task_info_t("t", zt::periodic_body, SYSTEM_TASK);
    scheduler* s = new scheduler(zt::taskset_of({t}), "s");
    s->map_to(pe);
    sc_start(SC_ZERO_TIME);
    EXPECT_EQ(get_phy_address(t), pe);
  });
}
