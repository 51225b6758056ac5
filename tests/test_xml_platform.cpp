// Builders of the software and hardware platforms, the two mappings and the
// front-end options: models built from small descriptions, checked on the
// library objects they create and on the messages of every refusal.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "create_app_to_platform_mapping.h"
#include "create_hw_platform.h"
#include "create_platform_mapping.h"
#include "create_sw_platform.h"
#include "read_sysconf_parameters.h"
#include "xml_test_support.h"
#include "zemlo_xml_analysis.h"
#include "zemlo_xml_configuration.h"

using namespace sc_core;
using namespace zemlo;

namespace {

// The comparator orders the keys by their text, so a literal such as "r0" finds the set entered
// under the name held by a scheduler. Reading an unknown name with [] inserts a null set, which is
// why the tests check size() or count() first.
typedef std::map<const char*, taskset_by_name_t*, const_char_cmp> taskset_index_t;

// ---------------------------------------------------------------- fixtures

std::string items(std::initializer_list<const char*> names) {
  // The order of the names is kept, since it is the order of the schedule: items({"T5", "T4"})
  // schedules T5 first. An empty list gives an empty string, which leaves the enclosing element
  // without items.
  std::string out;
  for (const char* n : names) out += std::string("<item value=\"") + n + "\"/>";
  return out;
}

// An RTOS statically scheduled by the given static_scheduling content (and
// attributes), with optional extra children (a comm_scheduler).
std::string rtos(const std::string& attrs, const std::string& schedule, const std::string& schedule_attrs = "",
                 const std::string& extra = "") {
  // The arguments are pasted in as raw XML, so attrs is a whole attribute such as name="cpu0", or
  // empty for an RTOS without a name. schedule_attrs goes into the static_scheduling tag, where
  // value="_sched" takes the list from a parameter. The extra text becomes a sibling of
  // task_scheduler, the place where the builder looks for a comm_scheduler.
  return "<rtos " + attrs + "><task_scheduler><scheduler_policy><static_scheduling " + schedule_attrs + ">" + schedule +
         "</static_scheduling></scheduler_policy></task_scheduler>" + extra + "</rtos>";
}

// The result is meant as the last argument of rtos(). The schedule comes from the items or from a
// value attribute, just as for the tasks.
std::string comm_scheduler(const std::string& schedule, const std::string& schedule_attrs = "") {
  return "<comm_scheduler><scheduler_policy><static_scheduling " + schedule_attrs + ">" + schedule +
         "</static_scheduling></scheduler_policy></comm_scheduler>";
}

std::string pe(const std::string& name, const std::string& children = "") {
  return "<PE name=\"" + name + "\">" + children + "</PE>";
}

// The connection is named after its PE, so the one for p0 is c_p0, a name that the expected
// messages repeat. What binds the PE is the instance attribute; extra carries slots_number for a
// TDMA bus.
std::string connection(const std::string& pe_name, const std::string& extra = "") {
  return "<HW_Connection name=\"c_" + pe_name + "\" instance=\"" + pe_name + "\" " + extra + "/>";
}

// A whole description; each piece is the content of its section.
struct description {
  // An empty piece leaves its whole section out, not an empty element, so a description with sw
  // alone has no HW_platform at all. The platform element itself is always written, and the pieces
  // are inserted without escaping.
  std::string parameters, configuration, sw, hw, platform_mapping, application_mapping;
  std::string text() const {
    std::string out = "<system>";
    if (!parameters.empty()) out += "<parameters>" + parameters + "</parameters>";
    if (!configuration.empty()) out += "<zemlo_configuration>" + configuration + "</zemlo_configuration>";
    out += "<platform>";
    if (!sw.empty()) out += "<SW_platform>" + sw + "</SW_platform>";
    if (!hw.empty()) out += "<HW_platform><HW_Architecture>" + hw + "</HW_Architecture></HW_platform>";
    if (!platform_mapping.empty()) out += "<platform_mapping>" + platform_mapping + "</platform_mapping>";
    out += "</platform>";
    if (!application_mapping.empty()) out += "<application_mapping>" + application_mapping + "</application_mapping>";
    return out + "</system>";
  }
};

// Parses a description and enters its parameters, as the driver does.
xmlDoc* load(const std::string& text) {
  xmlDoc* doc = zt::parse_xml(text);
  // The parameters have to be in the global table before a builder runs, because the builders
  // resolve values such as "_sched" at the moment they read them. A document that did not parse is
  // handed back as null without touching the table.
  if (doc != nullptr) read_sysconf_parameters(doc, description_parameters_xpath, global_parameters);
  return doc;
}
xmlDoc* load(const description& d) { return load(d.text()); }

// The schedulers come back in the order of the rtos elements, and the tests rely on that when they
// address them by index. The same holds for build_hw and the PE elements.
std::vector<scheduler*> build_sw(xmlDoc* doc) {
  std::vector<scheduler*> rtos_vec;
  create_SW_platform(doc, rtos_vec);
  return rtos_vec;
}

std::vector<processing_element*> build_hw(xmlDoc* doc) {
  std::vector<processing_element*> pes;
  create_HW_platform(doc, pes);
  return pes;
}

template <class T>
std::vector<std::string> names_of(const std::vector<T*>& elements) {
  std::vector<std::string> out;
  // A null element shows up as "(null)" in the failed comparison instead of ending the test run
  // with a crash.
  for (const T* e : elements) out.push_back(e != nullptr ? e->name() : "(null)");
  return out;
}

std::vector<std::string> keys_of(const taskset_by_name_t& set) {
  std::vector<std::string> out;
  // The set is keyed by task name, so the result follows the order of the keys and not the order
  // of mapping, and a task mapped twice appears once.
  for (const auto& entry : set) out.push_back(entry.first);
  return out;
}

// The tasks built by task() need a function to point at, but their tests look at names, schedules
// and times, so the body can return at once.
void idle_body() {}

// The WCET is given in microseconds. It matters where the simulation time limit is checked, since
// that limit is derived from the sum over a schedule; elsewhere the default of 1 us will do.
task_info_t* task(const char* name, double wcet_us = 1) {
  auto* t = new task_info_t(name, idle_body, SYSTEM_TASK);
  t->set_WCET(zt::us(wcet_us));
  return t;
}

// One refused description: the builder must throw exactly this error.
struct refusal {
  // "what" is a label for the failure output. The type has a default because nearly all refusals
  // come from the front end; a case names another type when the library object itself refuses, as
  // with the slots of a TDMA bus.
  const char* what;
  std::string xml;
  std::string message;
  std::string type = "ZemLO/xml";
};

// The description is loaded outside thrown_error, so the expected error has to come from the
// builder and not from reading the parameters. Severity, type and full text must match. Then the
// source line that the report names is read back: it must hold ZEMLO_XML_ERROR if the file lies
// under /xml/, otherwise some ZEMLO_ macro, which fails when an error is raised in a shared helper
// under the helper's own position.
void expect_refusals(const std::vector<refusal>& cases, const std::function<void(xmlDoc*)>& build) {
  for (const refusal& c : cases) {
    ZEMLO_ISOLATED({
      zt::capture_reports(true);
      xmlDoc* doc = load(c.xml);
      const zt::report_record e = zt::thrown_error([&] { build(doc); });
      EXPECT_EQ(e.severity, SC_ERROR) << c.what;
      EXPECT_EQ(e.type, c.type) << c.what;
      EXPECT_EQ(e.text, c.message) << c.what;
      // The report names its own statement, not a helper's line.
      const bool front_end = e.file.find("/xml/") != std::string::npos;
      EXPECT_NE(zt::reported_line(e).find(front_end ? "ZEMLO_XML_ERROR" : "ZEMLO_"), std::string::npos)
          << c.what << ": " << e.file << ":" << e.line << " is not the reporting statement";
    });
  }
}

// Reports of one severity and type, in order.
std::vector<std::string> texts(sc_severity severity, const std::string& type = "ZemLO/xml") {
  // Filtering by type keeps the reports of the library and the kernel out of exact comparisons.
  // zt::texts, called with a severity alone, is used where errors of whatever type have to be
  // counted or ruled out.
  std::vector<std::string> out;
  for (const auto& r : zt::reports())
    if (r.severity == severity && r.type == type) out.push_back(r.text);
  return out;
}

// The whole text has to be equal; a message that merely includes the expected words does not
// count.
bool contains(const std::vector<std::string>& all, const std::string& one) {
  for (const auto& s : all)
    if (s == one) return true;
  return false;
}

// Whether every expected text is among all, in the same order.
::testing::AssertionResult in_order(const std::vector<std::string>& all, const std::vector<std::string>& expected) {
  // Other texts may lie between the expected ones. The position moves past each match, so a text
  // expected twice has to occur twice: with a, b, c reported, {a, c} succeeds, while {c, a} and
  // {a, a} fail.
  std::size_t at = 0;
  for (const auto& e : expected) {
    while (at < all.size() && all[at] != e) ++at;
    if (at == all.size()) return ::testing::AssertionFailure() << "missing or out of order: " << e;
    ++at;
  }
  return ::testing::AssertionSuccess();
}

// A fresh working directory for files a model writes; removed at the end.
struct scratch_dir {
  // The constructor changes the working directory of the whole process, so an object of this type
  // has to exist before the model creates its files and has to outlive the checks on them. Files
  // are looked for directly in the directory, not in subdirectories.
  std::string path;
  std::string previous;
  scratch_dir() {
    // mkdtemp writes the generated name over the six X characters, so the template must be a
    // writable array and not a pointer to a literal.
    char name[] = "/tmp/zemlo_plat_XXXXXX";
    path = mkdtemp(name);
    char cwd[4096];
    // The old directory has to be asked for before chdir. If it cannot be determined, /tmp serves
    // as the place to return to.
    previous = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/tmp";
    EXPECT_EQ(chdir(path.c_str()), 0);
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') out.push_back(e->d_name);
      closedir(d);
    }
    // readdir gives the entries in no particular order, so they are sorted to allow comparison
    // with a fixed list. The test on the first character has already dropped "." and ".." along
    // with hidden files.
    std::sort(out.begin(), out.end());
    return out;
  }
  ~scratch_dir() {
    // rmdir removes only an empty directory, so the files go first, by full path. The process then
    // steps back to its earlier directory before the scratch directory is removed.
    for (const auto& f : files()) unlink((path + "/" + f).c_str());
    if (chdir(previous.c_str()) != 0) std::perror("chdir");
    rmdir(path.c_str());
  }
};

std::string file_text(const std::string& path) {
  // A file that cannot be opened gives an empty string and no error of its own, so a check that
  // some text is present fails in that case, while a check that text is absent would pass.
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// ================================================================ SW platform

TEST(XmlSwPlatform, OneStaticSchedulerPerRtosWithTheFixedSettings) {
  // The RTOS without a name becomes sched_0, and cpu2 takes T5, T4 from the parameter although it
  // also has an item. The WCETs are powers of two, so a sum reveals which tasks went into it: cpu0
  // needs 2 + 1 = 3 us, sched_0 4 us and cpu2 16 + 8 = 24 us. The expected limit is the largest of
  // these, 24 us, times the 1000000000 hyperperiods.
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    description d;
    d.parameters = "<parameter name=\"sched\">" + items({"T5", "T4"}) + "</parameter>";
    d.sw = rtos("name=\"cpu0\"", items({"T2", "T1"})) + rtos("", items({"T3"})) +
           rtos("name=\"cpu2\"", items({"ignored"}), "value=\"_sched\"");
    xmlDoc* doc = load(d);
    std::vector<scheduler*> rtos_vec = build_sw(doc);

    EXPECT_EQ(names_of(rtos_vec), (std::vector<std::string>{"cpu0", "sched_0", "cpu2"}));
    EXPECT_EQ(N_hyperperiods_for_sim_time, 1000000000u);
    for (scheduler* s : rtos_vec) {
      // The lookup table must lead to the very same object for given and generated names alike.
      // The settings below do not come from the description: the builder applies them to all three
      // schedulers, including the 10 ms tick.
      EXPECT_EQ(scheds_by_name[s->name()], s);
      EXPECT_EQ(s->get_policy(), STATIC_SCHEDULING) << s->name();
      EXPECT_TRUE(s->is_non_preemptive()) << s->name();
      EXPECT_FALSE(s->time_slicing_enabled()) << s->name();
      EXPECT_EQ(s->get_tick_timer_delay(), zt::ms(10)) << s->name();
      EXPECT_FALSE(s->static_comm_scheduling_set()) << s->name();
    }

    // The schedules are matched to the tasks at the end of elaboration, in
    // the order written; each scheduler asks for N hyperperiods of its
    // schedule as simulation time.
    const double wcet_us[] = {1, 2, 4, 8, 16};
    const char* names[] = {"T1", "T2", "T3", "T4", "T5"};
    std::vector<task_info_t*> t;
    for (int i = 0; i < 5; ++i) t.push_back(task(names[i], wcet_us[i]));
    zt::on_pe(rtos_vec[0])->allocate(zt::taskset_of({t[0], t[1]}));
    zt::on_pe(rtos_vec[1])->allocate(zt::taskset_of({t[2]}));
    zt::on_pe(rtos_vec[2])->allocate(zt::taskset_of({t[3], t[4]}));
    sc_start(SC_ZERO_TIME);
    EXPECT_EQ(names_of(rtos_vec[0]->get_static_schedule()), (std::vector<std::string>{"T2", "T1"}));
    EXPECT_EQ(names_of(rtos_vec[1]->get_static_schedule()), (std::vector<std::string>{"T3"}));
    EXPECT_EQ(names_of(rtos_vec[2]->get_static_schedule()), (std::vector<std::string>{"T5", "T4"}));
    EXPECT_EQ(get_global_simulation_time_limit(), zt::us(24) * 1e9);
    EXPECT_TRUE(zt::texts(SC_ERROR).empty());
  });
}

// The undefined parameter of r3 is no error here, unlike in most attributes, because its items C
// and D stand in. r4 has neither source, so it gets a warning and no "Configured" line. At the end
// the reader is called directly: for r3 it returns 2, the names it added and not the vector size
// of 3, and for r4 it returns 0; the entry "first" stays in front.
TEST(XmlSwPlatform, ScheduleSourcesAndTheirReports) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    description d;
    d.parameters = "<parameter name=\"sched\">" + items({"A", "B"}) + "</parameter>";
    // A vector parameter wins over the items; an undefined one falls back to
    // them; two RTOS sharing one parameter each get the whole list.
    d.sw = rtos("name=\"r1\"", items({"X"}), "value=\"_sched\"") + rtos("name=\"r2\"", "", "value=\"_sched\"") +
           rtos("name=\"r3\"", items({"C", "D"}), "value=\"_undefined\"") + rtos("name=\"r4\"", "");
    xmlDoc* doc = load(d);
    global_zemlo_xml_verbosity = true;
    std::vector<scheduler*> rtos_vec;
    zt::capture_stdout([&] { rtos_vec = build_sw(doc); });

    EXPECT_EQ(rtos_vec.size(), 4u);
    EXPECT_TRUE(zt::texts(SC_ERROR).empty());
    const auto infos = texts(SC_INFO);
    EXPECT_TRUE(contains(infos, "Configured static scheduling [A,B] associated to RTOS r1"));
    EXPECT_TRUE(contains(infos, "Configured static scheduling [A,B] associated to RTOS r2"));
    EXPECT_TRUE(contains(infos, "Configured static scheduling [C,D] associated to RTOS r3"));
    EXPECT_FALSE(contains(infos, "Configured static scheduling [] associated to RTOS r4"));
    EXPECT_EQ(
        texts(SC_WARNING),
        (std::vector<std::string>{"RTOS r1 has no communication scheduler.", "RTOS r2 has no communication scheduler.",
                                  "RTOS r3 has no communication scheduler.", "Static scheduling specified no task",
                                  "RTOS r4 has no communication scheduler."}));

    // The reader appends and counts.
    xmlXPathObject* nodes = getNodeSet(doc, "//static_scheduling");
    ASSERT_NE(nodes, nullptr);
    std::vector<std::string> schedule = {"first"};
    EXPECT_EQ(getStaticSchedule(nodes->nodesetval->nodeTab[2], schedule), 2u);
    EXPECT_EQ(getStaticSchedule(nodes->nodesetval->nodeTab[3], schedule), 0u);
    EXPECT_EQ(schedule, (std::vector<std::string>{"first", "C", "D"}));
  });
}

// The builder sets the static policy even for an empty schedule but passes no list on. The fault
// therefore surfaces later, at the end of elaboration, as an error of the scheduler itself.
// Reports are set to return so that sc_start comes back and the recorded error can be checked.
TEST(XmlSwPlatform, EmptyScheduleIsNotHandedOver) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    description d;
    d.sw = rtos("name=\"cpu\"", "");
    std::vector<scheduler*> rtos_vec = build_sw(load(d));
    ASSERT_EQ(rtos_vec.size(), 1u);
    EXPECT_EQ(rtos_vec[0]->get_policy(), STATIC_SCHEDULING);
    zt::on_pe(rtos_vec[0])->allocate(zt::taskset_of({task("T1")}));
    sc_start(SC_ZERO_TIME);
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/scheduler", "Scheduler cpu : No static schedule was provided."));
  });
}

// The four RTOS cover the sources of a communication schedule: items for a, an empty
// comm_scheduler for b, a parameter for c and no comm_scheduler for d. b and d both end without a
// communication schedule but are reported differently: b counts as having a scheduler and is
// warned about the empty list, d is warned that it has none. No case is an error.
TEST(XmlSwPlatform, CommunicationSchedules) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    description d;
    d.parameters = "<parameter name=\"links\">" + items({"l2", "l1"}) + "</parameter>";
    d.sw = rtos("name=\"a\"", items({"T"}), "", comm_scheduler(items({"ch1", "ch2"}))) +
           rtos("name=\"b\"", items({"T"}), "", comm_scheduler("")) +
           rtos("name=\"c\"", items({"T"}), "", comm_scheduler("", "value=\"_links\"")) +
           rtos("name=\"d\"", items({"T"}));
    xmlDoc* doc = load(d);
    global_zemlo_xml_verbosity = true;
    std::vector<scheduler*> rtos_vec;
    zt::capture_stdout([&] { rtos_vec = build_sw(doc); });
    ASSERT_EQ(rtos_vec.size(), 4u);
    EXPECT_TRUE(zt::texts(SC_ERROR).empty());
    EXPECT_TRUE(rtos_vec[0]->static_comm_scheduling_set());
    EXPECT_FALSE(rtos_vec[1]->static_comm_scheduling_set());
    EXPECT_TRUE(rtos_vec[2]->static_comm_scheduling_set());
    EXPECT_FALSE(rtos_vec[3]->static_comm_scheduling_set());
    const auto infos = texts(SC_INFO);
    for (const char* expected :
         {"RTOS a has communication scheduling.", "Static communication scheduling [ch1,ch2] associated to RTOS a",
          "RTOS b has communication scheduling.", "Static communication scheduling [] associated to RTOS b",
          "Static communication scheduling [l2,l1] associated to RTOS c"})
      EXPECT_TRUE(contains(infos, expected)) << expected;
    const auto warnings = texts(SC_WARNING);
    EXPECT_TRUE(contains(warnings, "Static communication scheduling specified no comm_synch element"));
    EXPECT_TRUE(contains(warnings, "RTOS d has no communication scheduler."));
    EXPECT_FALSE(contains(warnings, "RTOS a has no communication scheduler."));
  });
}

// Without verbosity even the remark about a missing communication scheduler is withheld, so both
// output and reports must be empty. Verbosity is set after load(), which keeps the lines of the
// parameter scan out of the second comparison.
TEST(XmlSwPlatform, ProgressLinesOnlyWhenVerbose) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    description d;
    d.sw = rtos("name=\"cpu\"", items({"T"})) + rtos("", items({"T"}));
    xmlDoc* doc = load(d);
    global_zemlo_xml_verbosity = false;
    EXPECT_EQ(zt::capture_stdout([&] { build_sw(doc); }), "");
    EXPECT_TRUE(zt::reports().empty());
  });
  // The same description is built a second time in its own isolated body, because names used by
  // the first build could not be taken again in the same model. The unnamed RTOS is announced
  // before its name is known; the later warning already calls it sched_0.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    description d;
    d.sw = rtos("name=\"cpu\"", items({"T"})) + rtos("", items({"T"}));
    xmlDoc* doc = load(d);
    global_zemlo_xml_verbosity = true;
    const std::string out = zt::capture_stdout([&] { build_sw(doc); });
    const std::string named =
        "zemlo-XML INFO: Creating scheduler cpu for RTOS instance cpu.\nZemlo-xml INFO: Fixing static scheduling "
        "policy\n";
    const std::string unnamed =
        "zemlo-XML INFO: Creating scheduler for RTOS instance.No name found in XML file for RTOS instance. ZemLO "
        "will assign an unique name for the RTOS instance.\nZemlo-xml INFO: Fixing static scheduling policy\n";
    EXPECT_NE(out.find(named), std::string::npos) << out;
    EXPECT_NE(out.find(unnamed), std::string::npos) << out;
    EXPECT_LT(out.find(named), out.find(unnamed));
    EXPECT_TRUE(contains(texts(SC_WARNING), "RTOS sched_0 has no communication scheduler."));
  });
}

TEST(XmlSwPlatform, RefusedDescriptions) {
  const std::string ok = items({"T"});
  // The body is written out in full for cases that leave out an element which rtos() would add,
  // such as the task_scheduler or its policy. The other cases use rtos() and vary one part of a
  // valid description.
  auto sw = [](const std::string& body) {
    return "<system><platform><SW_platform>" + body + "</SW_platform></platform></system>";
  };
  // A literal value on static_scheduling is refused because that attribute takes a vector, which
  // only a parameter can supply. This differs from an undefined vector parameter, which falls back
  // to the items. For a name there is no such fallback: "_nm" must be defined. The last cases
  // cover the rules for names: unique in the model, and without blanks or slashes.
  expect_refusals(
      {
          {"no RTOS", "<system><platform/></system>",
           "SW platform creation failed. No RTOS was read in the XML input."},
          {"no task scheduler", sw("<rtos name=\"cpu\"><comm_scheduler/></rtos>"), "RTOS cpu has no task scheduler."},
          {"no policy", sw("<rtos name=\"cpu\"><task_scheduler/></rtos>"), "No Scheduler Policy for RTOS instance."},
          {"other policy",
           sw("<rtos name=\"cpu\"><task_scheduler><scheduler_policy><lottery/></scheduler_policy>"
              "</task_scheduler></rtos>"),
           "The scheduler_policy of RTOS cpu names no scheduling policy: give one of static_scheduling, "
           "fixed_priorities, earliest_deadline_first, cycle_executive or round_robin."},
          {"comm scheduler without policy", sw(rtos("name=\"cpu\"", ok, "", "<comm_scheduler/>")),
           "No Scheduler Policy for RTOS instance."},
          {"comm scheduler with another policy",
           sw(rtos("name=\"cpu\"", ok, "",
                   "<comm_scheduler><scheduler_policy><fifo/></scheduler_policy></comm_scheduler>")),
           "Unsupported communication scheduling for RTOS cpu. Currently, XML interface of ZemLO supports only static "
           "communication scheduling policies."},
          {"literal schedule", sw(rtos("name=\"cpu\"", "", "value=\"T1,T2\"")),
           "Property 'value' of node 'static_scheduling' is expected to be a vector value.For it, either specify "
           "such property through a vector param, starting by '_', and defining the vector param in the "
           "configuration file, or remove property 'value' from node 'static_scheduling' and add the <item value=> "
           "list hanging from such node."},
          {"item without value", sw(rtos("name=\"cpu\"", "<item/>")),
           "No value found in an item of the vector value associated to a 'static_scheduling' node."},
          {"undefined name parameter", sw(rtos("name=\"_nm\"", ok)),
           "Parameter nm was not found in the parameter list."},
          {"name taken by another RTOS", sw(rtos("name=\"cpu\"", ok) + rtos("name=\"cpu\"", ok)),
           "RTOS name cpu is already used by another element of the model. Please, give every task, channel, "
           "RTOS, PE and communication resource a name of its own."},
          {"malformed name", sw(rtos("name=\"my cpu\"", ok)),
           "RTOS name 'my cpu' is an invalid name: it holds a blank. Names may not hold '/', '.', blanks or control "
           "characters."},
          {"name with a slash", sw(rtos("name=\"a/b\"", ok)),
           "RTOS name 'a/b' is an invalid name: it holds '/' (it separates the parts of metric names). Names may not "
           "hold '/', '.', blanks or control characters."},
      },
      [](xmlDoc* doc) { build_sw(doc); });
}

// ================================================================ HW platform

TEST(XmlHwPlatform, ClockPeriodsFromFrequencies) {
  // The period is 1000 divided by the frequency in MHz, rounded to whole nanoseconds with halves
  // going up: 300 MHz gives 3.33 and so 3, 1.5 GHz gives 0.67 and so 1, 400 MHz gives 2.5 and so
  // 3, and 2000 MHz gives 0.5 and so 1. A frequency without unit is in Hz, so 100000000 means 10
  // ns. The first freq element counts, and without one the period is 20 ns.
  struct freq_case {
    const char* freq;  // the freq element, or "" for none
    unsigned period_ns;
  };
  const std::vector<freq_case> cases = {
      {"<freq value=\"100\" unit=\"MHz\"/>", 10},
      {"<freq value=\"300\" unit=\"MHz\"/>", 3},
      {"<freq value=\"1.5\" unit=\"GHz\"/>", 1},
      {"<freq value=\"100000000\"/>", 10},
      {"<freq value=\"2000\" unit=\"MHz\"/>", 1},
      {"<freq value=\"1\" unit=\"kHz\"/>", 1000000},
      {"<freq value=\"_f\" unit=\"_u\"/>", 4},
      {"<freq value=\"400\" unit=\"MHz\"/><freq value=\"1\"/>", 3},
      {"", 20},
  };
  // All cases are built as PEs of one platform, with the names p0, p1 and so on following the
  // index. The size check stops the test before the loop would index past the end of a shorter
  // result.
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    description d;
    d.parameters = "<parameter name=\"f\" value=\"250\"/><parameter name=\"u\" value=\"MHz\"/>";
    for (std::size_t i = 0; i < cases.size(); ++i) d.hw += pe("p" + std::to_string(i), cases[i].freq);
    std::vector<processing_element*> pes = build_hw(load(d));
    ASSERT_EQ(pes.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // The name ties the PE at this position to its case; without that check a change of order
      // would look like a wrong period.
      EXPECT_EQ(pes[i]->name(), "p" + std::to_string(i));
      EXPECT_EQ(PEref_by_name[pes[i]->name()], pes[i]);
      EXPECT_EQ(pes[i]->get_clock_period_ns(), cases[i].period_ns) << cases[i].freq;
    }
  });
}

TEST(XmlHwPlatform, CpiAndNetworkInterfaces) {
  // The two buffer fields have a meaning only for a PE with a network interface, and buffer_bits
  // only when the buffer is finite. Cases without them carry false and 0.
  struct pe_case {
    const char* children;
    unsigned cpi;
    bool netif;
    bool finite_buffer;
    unsigned buffer_bits;
  };
  // The first CPI element counts, here the parameter value 3 and not 9; a CPI without value or no
  // CPI gives 1. The interface exists only for the exact text true. With "yes" the buffer size is
  // not even looked at, so its nonsense unit draws no report. Sizes are held in bits: 16 byte
  // becomes 128, and 16 without unit stays 16. An interface without tx_buffer_size has an
  // unlimited buffer.
  const std::vector<pe_case> cases = {
      {"<CPI value=\"4\"/>", 4, false, false, 0},
      {"<CPI value=\"_cpi\"/><CPI value=\"9\"/>", 3, false, false, 0},
      {"<CPI/>", 1, false, false, 0},
      {"", 1, false, false, 0},
      {"<netif value=\"true\"/>", 1, true, false, 0},
      {"<netif value=\"true\"><tx_buffer_size value=\"16\" unit=\"byte\"/></netif>", 1, true, true, 128},
      {"<netif value=\"true\"><tx_buffer_size value=\"16\" unit=\"bit\"/></netif>", 1, true, true, 16},
      {"<netif value=\"true\"><tx_buffer_size value=\"16\"/></netif>", 1, true, true, 16},
      {"<netif value=\"yes\"><tx_buffer_size value=\"16\" unit=\"parsecs\"/></netif>", 1, false, false, 0},
      {"<netif value=\"True\"/>", 1, false, false, 0},
  };
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    description d;
    d.parameters = "<parameter name=\"cpi\" value=\"3\"/>";
    for (std::size_t i = 0; i < cases.size(); ++i) d.hw += pe("p" + std::to_string(i), cases[i].children);
    std::vector<processing_element*> pes = build_hw(load(d));
    ASSERT_EQ(pes.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const pe_case& c = cases[i];
      EXPECT_EQ(pes[i]->get_CPI(), c.cpi) << c.children;
      ASSERT_EQ(pes[i]->has_netif(), c.netif) << c.children;
      // A PE without an interface has nothing more to check, so the calls through get_netif() are
      // left out for it.
      if (!c.netif) continue;
      EXPECT_EQ(pes[i]->get_netif()->finite_tx_buffer(), c.finite_buffer) << c.children;
      if (c.finite_buffer) EXPECT_EQ(pes[i]->get_netif()->get_tx_buffer_size(), c.buffer_bits) << c.children;
    }
    EXPECT_TRUE(zt::reports().empty());
  });
}

// Frequencies are reported in MHz whatever unit was written, so 1.5 GHz appears as 1500. The
// buffer size is reported in the unit of the description, 16 bytes, although the interface holds
// it as 128 bits. Leaving out the unit gives a warning, not an error. The PE without a name is
// announced as such first and called PE_0 from then on.
TEST(XmlHwPlatform, ProcessingElementReportsWhenVerbose) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    description d;
    d.hw = pe("fast",
              "<freq value=\"1.5\" unit=\"GHz\"/><CPI value=\"2\"/><netif value=\"true\">"
              "<tx_buffer_size value=\"16\" unit=\"byte\"/></netif>") +
           pe("bits", "<netif value=\"true\"><tx_buffer_size value=\"8\" unit=\"bit\"/></netif>") +
           pe("plain", "<netif value=\"false\"/>") +
           pe("none", "<netif value=\"true\"><tx_buffer_size value=\"8\"/></netif>") + "<PE/>";
    xmlDoc* doc = load(d);
    global_zemlo_xml_verbosity = true;
    std::vector<processing_element*> pes;
    const std::string out = zt::capture_stdout([&] { pes = build_hw(doc); });
    ASSERT_EQ(pes.size(), 5u);
    EXPECT_EQ(pes[4]->name(), std::string("PE_0"));
    EXPECT_TRUE(zt::texts(SC_ERROR).empty());
    const auto infos = texts(SC_INFO);
    for (const char* expected : {
             "Creating PE fast",
             "PE fast frequency = 1500 (MHz). Setting clock period to 1 ns.",
             "PE fast CPI= 2.",
             "PE fast has network interface.",
             "Setting Tx buffer capabylity of PE fast network interface to 16 bytes.",
             "Setting Tx buffer capabylity of PE bits network interface to 8 bits.",
             "No frequency for PE bits.settled. ZemLO sets 20ns as default clock PE period.",
             "PE plain does not have network interface.",
             "Creating PE.No name found in XML file, ZemLO will assign an unique name for the PE.",
             "PE PE_0 CPI= 1.",
         })
      EXPECT_TRUE(contains(infos, expected)) << expected;
    EXPECT_TRUE(contains(texts(SC_WARNING),
                         "Unit of transmission buffer size of network interface of PE none not provided. The default "
                         "unit taken by default is -bit-. Suported units (-bit-,-byte-)"));
    EXPECT_NE(out.find("zemlo-XML INFO: No CPI specified for PE.ZemLO will assign CPI=1 by default.\n"),
              std::string::npos);
    EXPECT_NE(out.find("zemlo-XML INFO: No network interface flag for PE PE_0 settled. ZemLO assumes no network "
                       "interface by default.\n"),
              std::string::npos);
  });
  // A CPI element without value has its own message, different from the one for no CPI element at
  // all; both lead to 1. The description also has no communication resource, which is worth a
  // warning and nothing more.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    description d;
    d.hw = pe("p", "<CPI/>");
    xmlDoc* doc = load(d);
    global_zemlo_xml_verbosity = true;
    const std::string out = zt::capture_stdout([&] { build_hw(doc); });
    EXPECT_NE(out.find("zemlo-xml WARNING: CPI specified, but not value attribute given.ZemLO-xml will assign CPI=1 "
                       "by default.\n"),
              std::string::npos)
        << out;
    // Without PE or resource sections the builder only warns.
    EXPECT_TRUE(
        contains(texts(SC_WARNING),
                 "No Communication Resources where specified. ZemLO will not consider communication penalties"));
  });
  // An empty description is acceptable for the hardware side: although errors would throw here,
  // the builder returns no PEs and gives one warning for each absent section. For the software
  // side the lack of an RTOS is an error.
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    xmlDoc* doc = load("<system/>");
    global_zemlo_xml_verbosity = true;
    std::vector<processing_element*> pes;
    zt::capture_stdout([&] { pes = build_hw(doc); });
    EXPECT_TRUE(pes.empty());
    EXPECT_EQ(texts(SC_WARNING),
              (std::vector<std::string>{
                  "No Processing elements where specified. ZemLO will assume a PE per scheduler",
                  "No Communication Resources where specified. ZemLO will not consider communication penalties"}));
  });
}

TEST(XmlHwPlatform, RefusedProcessingElements) {
  // The content goes into one PE named p, the name in the expected messages. The case of a taken
  // name needs two PEs and therefore spells out its whole description.
  auto hw = [](const std::string& children) {
    return "<system><platform><HW_platform><HW_Architecture>" + pe("p", children) +
           "</HW_Architecture></HW_platform></platform></system>";
  };
  // The limits follow from the period being a whole number of nanoseconds in 32 bits. 2000 MHz is
  // 0.5 ns and still rounds up to 1; the largest period, 4294967295 ns, corresponds to about 0.233
  // Hz.
  const std::string range =
      " (MHz) gives no clock period that a PE can take: clock periods are whole nanoseconds, from 1 ns to 4294967295 "
      "ns (frequencies from 2000 MHz down to about 0.233 Hz).";
  // Several values sit just outside a range. 3 GHz is 0.33 ns and rounds to 0. 0.1 Hz would need
  // 10000000000 ns, and shows as 1e-07 because the message is in MHz. A CPI of 4294967296 is one
  // above the 32-bit maximum, and 536870912 byte times 8 gives that same number of bits. Negative
  // numbers are refused and do not wrap round to large ones, and trailing text as in 100MHz is
  // refused as well.
  expect_refusals(
      {
          {"freq without value", hw("<freq unit=\"MHz\"/>"), "Frequency specification without value."},
          {"freq not a number", hw("<freq value=\"fast\" unit=\"MHz\"/>"),
           "Frequency value fast of PE p is not a positive decimal number."},
          {"freq with trailing text", hw("<freq value=\"100MHz\"/>"),
           "Frequency value 100MHz of PE p is not a positive decimal number."},
          {"zero freq", hw("<freq value=\"0\" unit=\"MHz\"/>"), "Frequency value 0 of PE p is not a positive decimal number."},
          {"negative freq", hw("<freq value=\"-5\" unit=\"MHz\"/>"),
           "Frequency value -5 of PE p is not a positive decimal number."},
          {"freq rounding to 0 ns", hw("<freq value=\"3\" unit=\"GHz\"/>"), "PE p frequency = 3000" + range},
          {"freq beyond the longest period", hw("<freq value=\"0.1\" unit=\"Hz\"/>"), "PE p frequency = 1e-07" + range},
          {"CPI not a number", hw("<CPI value=\"x\"/>"), "CPI value x of PE p is not a positive decimal integer."},
          {"CPI zero", hw("<CPI value=\"0\"/>"), "CPI value 0 of PE p is not a positive decimal integer."},
          {"CPI negative", hw("<CPI value=\"-1\"/>"), "CPI value -1 of PE p is not a positive decimal integer."},
          {"CPI real", hw("<CPI value=\"2.5\"/>"), "CPI value 2.5 of PE p is not a positive decimal integer."},
          {"CPI too large", hw("<CPI value=\"4294967296\"/>"),
           "CPI value 4294967296 of PE p is not a positive decimal integer."},
          {"CPI undefined parameter", hw("<CPI value=\"_c\"/>"), "Parameter c was not found in the parameter list."},
          {"netif without value", hw("<netif/>"), "network interface specification without value."},
          {"tx buffer without value", hw("<netif value=\"true\"><tx_buffer_size unit=\"bit\"/></netif>"),
           "Problem reading transmission buffer size of network interface of PE p"},
          {"tx buffer unit", hw("<netif value=\"true\"><tx_buffer_size value=\"4\" unit=\"kB\"/></netif>"),
           "Unrecognized unit provided for the transmission buffer size of the PE p network interface."},
          {"tx buffer of zero", hw("<netif value=\"true\"><tx_buffer_size value=\"0\"/></netif>"),
           "Transmission buffer size 0 of the PE p network interface is not a positive decimal integer."},
          {"tx buffer not a number", hw("<netif value=\"true\"><tx_buffer_size value=\"big\"/></netif>"),
           "Transmission buffer size big of the PE p network interface is not a positive decimal integer."},
          {"tx buffer overflowing in bits",
           hw("<netif value=\"true\"><tx_buffer_size value=\"536870912\" unit=\"byte\"/></netif>"),
           "Transmission buffer size 536870912 byte of the PE p network interface exceeds the largest size of "
           "4294967295 bits."},
          {"name taken",
           "<system><platform><HW_platform><HW_Architecture>" + pe("p") + pe("p") +
               "</HW_Architecture></HW_platform></platform></system>",
           "PE name p is already used by another element of the model. Please, give every task, channel, "
           "RTOS, PE and communication resource a name of its own."},
      },
      [](xmlDoc* doc) { build_hw(doc); });
}

// Three parameters have two element names, and bus gives both with different values to show which
// one wins: n_channels (8) over slots_number (2), slot_payload (16 byte, so 128 bits) over
// payload, and accuracy_level (2) over accuracy. alt uses just the second names and must work the
// same. Quantities are converted: a capacity of 5 byte is 40 bits, a slot time of 0.000001 s is 1
// us.
TEST(XmlHwPlatform, TdmaBusesWithEitherElementName) {
  // Connections are found at any depth below their comm_res, so p1 inside the group counts and bus
  // has 3 + 2 = 5 of its 8 channels allocated. p0 is connected to bus and later to bare, and the
  // later one becomes its resource. Optional elements without a value are passed over, which
  // leaves the default of the bus; for the slot time and the number of channels that would be an
  // error.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    description d;
    d.parameters = "<parameter name=\"n\" value=\"8\"/>";
    d.hw = pe("p0") + pe("p1") + pe("p2") +
           "<comm_res name=\"bus\" type=\"tdma_bus\">"
           "<n_channels value=\"_n\"/><slots_number value=\"2\"/><slot_time value=\"10\" unit=\"us\"/>"
           "<slot_payload value=\"16\" unit=\"byte\"/><payload value=\"1\"/><slot_capacity value=\"200\"/>"
           "<slot_payload_rate value=\"0.64\"/><cycle_time value=\"100\" unit=\"us\"/>"
           "<accuracy_level value=\"2\"/><accuracy value=\"1\"/>" +
           connection("p0", "slots_number=\"3\"") + "<group>" + connection("p1", "slots_number=\"2\"") + "</group>" +
           "</comm_res>"
           "<comm_res name=\"alt\" type=\"tdma_bus\">"
           "<slots_number value=\"4\"/><slot_time value=\"0.000001\" unit=\"s\"/><payload value=\"32\" unit=\"bit\"/>"
           "<slot_capacity value=\"5\" unit=\"byte\"/><cycle_time value=\"0.001\" unit=\"s\"/><accuracy value=\"1\"/>"
           "<slot_payload_rate/>" +
           connection("p2", "slots_number=\"4\"") +
           "</comm_res>"
           "<comm_res name=\"bare\" type=\"tdma_bus\"><n_channels value=\"1\"/><slot_time value=\"1\" unit=\"ms\"/>"
           "<slot_payload/><slot_capacity/><accuracy_level/>" +
           connection("p0", "slots_number=\"0\"") + "</comm_res>";
    xmlDoc* doc = load(d);
    global_zemlo_xml_verbosity = true;
    std::vector<processing_element*> pes;
    zt::capture_stdout([&] { pes = build_hw(doc); });
    EXPECT_TRUE(zt::texts(SC_ERROR).empty());
    ASSERT_EQ(pes.size(), 3u);

    auto* bus = dynamic_cast<tdma_bus*>(phy_commres_by_name["bus"]);
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->get_n_channels(), 8u);
    EXPECT_EQ(bus->get_slot_time(), zt::us(10));
    EXPECT_EQ(bus->get_channel_payload_bits(), 128u);
    EXPECT_EQ(bus->get_channel_capacity(), 200u);
    EXPECT_DOUBLE_EQ(bus->get_channel_payload_rate(), 0.64);
    EXPECT_EQ(bus->get_cycle_time(), zt::us(100));
    EXPECT_EQ(bus->get_accuracy_level(), 2);
    EXPECT_EQ(bus->get_allocated_channels(pes[0]), 3u);
    EXPECT_EQ(bus->get_allocated_channels(pes[1]), 2u);
    EXPECT_EQ(bus->get_n_allocated_channels(), 5u);
    EXPECT_EQ(names_of(bus->get_connected_elements()), (std::vector<std::string>{"p0", "p1"}));

    auto* alt = dynamic_cast<tdma_bus*>(phy_commres_by_name["alt"]);
    ASSERT_NE(alt, nullptr);
    EXPECT_EQ(alt->get_n_channels(), 4u);
    EXPECT_EQ(alt->get_slot_time(), zt::us(1));
    EXPECT_EQ(alt->get_channel_payload_bits(), 32u);
    EXPECT_EQ(alt->get_channel_capacity(), 40u);
    EXPECT_EQ(alt->get_channel_payload_rate(), 0.0);
    EXPECT_EQ(alt->get_cycle_time(), zt::ms(1));
    EXPECT_EQ(alt->get_accuracy_level(), 1);
    EXPECT_EQ(alt->get_allocated_channels(pes[2]), 4u);
    EXPECT_EQ(pes[2]->get_connected_comm_res(), alt);

    // Elements without value leave the bus defaults.
    auto* bare = dynamic_cast<tdma_bus*>(phy_commres_by_name["bare"]);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->get_channel_payload_bits(), 0u);
    EXPECT_EQ(bare->get_channel_capacity(), 0u);
    EXPECT_EQ(bare->get_accuracy_level(), 0);
    EXPECT_EQ(pes[0]->get_connected_comm_res(), bare) << "the last connection of a PE is its resource";

    const auto infos = texts(SC_INFO);
    const std::vector<std::string> bus_reports = {
        "Setting TDMA bus bus parameter: number of channels or slots=8",
        "Setting TDMA bus bus parameter: slot time=10 us",
        "Setting TDMA bus bus parameter: channel payload=16 byte",
        "Setting TDMA bus bus parameter: slot capacity=200 bits (default unit)",
        "Setting TDMA bus bus parameter: slot capacity rate=0.64",
        "Setting TDMA bus bus parameter: cycle time=100 us",
        "Setting TDMA bus bus parameter: accuracy level=2",
        "Number of HW connections to bus communication resource: 2",
        "Connection c_p0 binding processing element p0 to communication resource bus",
        "Connection c_p1 binding processing element p1 to communication resource bus",
        "Allocating 3 slots to processing element p0",
        "Allocating 2 slots to processing element p1",
        "Creating Communication Resource bus of type tdma_bus",
    };
    EXPECT_TRUE(in_order(infos, bus_reports));
    for (const char* expected : {
             "Setting TDMA bus alt parameter: channel payload=32 bit",
             "Setting TDMA bus alt parameter: slot capacity=5 byte",
             "Setting TDMA bus alt parameter: cycle time=1 ms",
             "Setting TDMA bus alt parameter: accuracy level=1",
             "Setting TDMA bus alt parameter: slot time=1 us",
         })
      EXPECT_TRUE(contains(infos, expected)) << expected;
    EXPECT_FALSE(contains(infos,
                          "Accuracy Level for bare bus not stablished. Default one is 0 (slot resolution for "
                          "max. p2p delay)."))
        << "an accuracy element without value is skipped, not missing";
    for (const auto& s : infos)
      EXPECT_EQ(s.find("Setting TDMA bus alt parameter: slot capacity rate"), std::string::npos)
          << "a rate without value is skipped";
  });
}

// Generated names are numbered per type, so the unnamed generic network and the unnamed bus are
// both number 0. p2 is connected three times: generic_0 is replaced by tdma_bus_0, and the
// crossbar does not replace that, because an unsupported type creates no object. It is not an
// error either, although its "Creating" line still appears among the reports.
TEST(XmlHwPlatform, GenericNetworksAndOtherTypes) {
  // The names are tested with count() before they are read with [], since reading an unknown name
  // would insert a null entry and upset both the size check and the tests for presence.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    description d;
    d.hw = pe("p0") + pe("p1") + pe("p2") + "<comm_res name=\"net\" type=\"generic\">" + connection("p0") + "<links>" +
           connection("p1") +
           "</links></comm_res>"
           "<comm_res type=\"generic\">" +
           connection("p2") +
           "</comm_res>"
           "<comm_res type=\"tdma_bus\"><n_channels value=\"1\"/><slot_time value=\"1\" unit=\"us\"/>" +
           connection("p2", "slots_number=\"1\"") +
           "</comm_res>"
           "<comm_res name=\"xbar\" type=\"crossbar\">" +
           connection("p2") + "</comm_res>";
    xmlDoc* doc = load(d);
    global_zemlo_xml_verbosity = true;
    std::vector<processing_element*> pes;
    zt::capture_stdout([&] { pes = build_hw(doc); });
    EXPECT_TRUE(zt::texts(SC_ERROR).empty());
    ASSERT_EQ(pes.size(), 3u);

    phy_comm_res_t* net = phy_commres_by_name["net"];
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(dynamic_cast<tdma_bus*>(net), nullptr);
    EXPECT_EQ(names_of(net->get_connected_elements()), (std::vector<std::string>{"p0", "p1"}));
    EXPECT_EQ(pes[0]->get_connected_comm_res(), net);
    EXPECT_EQ(pes[1]->get_connected_comm_res(), net);

    // Unnamed resources take names from their type; the unsupported one is
    // only reported.
    ASSERT_EQ(phy_commres_by_name.count("generic_0"), 1u);
    ASSERT_EQ(phy_commres_by_name.count("tdma_bus_0"), 1u);
    EXPECT_EQ(phy_commres_by_name.count("xbar"), 0u);
    EXPECT_EQ(phy_commres_by_name.size(), 3u);
    EXPECT_EQ(pes[2]->get_connected_comm_res(), phy_commres_by_name["tdma_bus_0"]);
    const auto infos = texts(SC_INFO);
    for (const char* expected : {
             "No name assigned to Communication Resource. ZemLO automatically assigns the name generic_0",
             "Creating Communication Resource generic_0 of type generic",
             "Communication Resource Type (crossbar) not supported by ZemLO XML interface.",
             "Creating Communication Resource xbar of type crossbar",
             "Number of HW connections to net communication resource: 2",
             "Accuracy Level for tdma_bus_0 bus not stablished. Default one is 0 (slot resolution for max. p2p "
             "delay).",
         })
      EXPECT_TRUE(contains(infos, expected)) << expected;
  });
}

TEST(XmlHwPlatform, RefusedCommunicationResources) {
  // Two PEs, p0 and p1, stand ready in each description, so a case can connect either of them or a
  // name that does not exist.
  auto hw = [](const std::string& resources) {
    return "<system><platform><HW_platform><HW_Architecture>" + pe("p0") + pe("p1") + resources +
           "</HW_Architecture></HW_platform></platform></system>";
  };
  auto bus = [](const std::string& params, const std::string& conns) {
    return "<comm_res name=\"b\" type=\"tdma_bus\">" + params + conns + "</comm_res>";
  };
  // These two strings form a bus that would be accepted: 4 channels, a slot time of 1 us, and one
  // slot for each of the two PEs. A case adds a single faulty element to them, so the expected
  // message has one possible cause.
  const std::string base = "<n_channels value=\"4\"/><slot_time value=\"1\" unit=\"us\"/>";
  const std::string two = connection("p0", "slots_number=\"1\"") + connection("p1", "slots_number=\"1\"");
  // Two cases share this message: no element for the number of slots, and an n_channels without
  // value. In the second the valid slots_number beside it does not help, because the presence of
  // n_channels decides which element is read.
  const std::string no_slots =
      "The number of slots or channels of the TDMA bus b has not been stablished. Set "
      "n_channels attribute.";
  // Three slots for p0 and two for p1 make 5 on a bus of 4. The front end passes the numbers on
  // and the bus itself refuses, hence the type ZemLO/platform. The substr(8) cuts the leading
  // <system>, eight characters, so that a parameter section can be put in front. That case shows
  // that the unit of a payload is taken literally, unlike its value. 600000000 byte would be
  // 4800000000 bits, above the 32-bit limit.
  expect_refusals(
      {
          {"no type", hw("<comm_res name=\"net\">" + connection("p0") + "</comm_res>"),
           "Problem reading the Type of the Communication Resource net"},
          {"no type nor name", hw("<comm_res>" + connection("p0") + "</comm_res>"),
           "Problem reading the Type of the Communication Resource (without name)"},
          {"no connection", hw("<comm_res name=\"net\" type=\"generic\"/>"),
           "No HW connections from communication resource. Currently this is the only way in ZemLO to connect PEs "
           "to communication resources.So it should appear if a communication resource is specified."},
          {"connections of another resource only",
           hw("<comm_res name=\"a\" type=\"generic\">" + connection("p0") +
              "</comm_res><comm_res name=\"net\" type=\"generic\"/>"),
           "No HW connections from communication resource. Currently this is the only way in ZemLO to connect PEs "
           "to communication resources.So it should appear if a communication resource is specified."},
          {"unknown PE", hw("<comm_res name=\"net\" type=\"generic\">" + connection("p9") + "</comm_res>"),
           "HW connection c_p9 of communication resource net binds processing element p9, which was not found. "
           "Please, check that it has been declared in the HW platform section."},
          {"PE name of another case", hw("<comm_res name=\"net\" type=\"generic\">" + connection("P0") + "</comm_res>"),
           "HW connection c_P0 of communication resource net binds processing element P0, which was not found. "
           "Please, check that it has been declared in the HW platform section."},
          {"no instance", hw("<comm_res name=\"net\" type=\"generic\"><HW_Connection name=\"c\"/></comm_res>"),
           "HW connection c of communication resource net does not name the processing element it connects "
           "(instance attribute)."},
          {"TDMA connection without slots", hw(bus(base, connection("p0", "slots_number=\"1\"") + connection("p1"))),
           "HW connection c_p1 of TDMA bus b does not give the number of slots of processing element p1 "
           "(slots_number attribute)."},
          {"TDMA slots not a number", hw(bus(base, connection("p0", "slots_number=\"two\""))),
           "HW connection c_p0 of TDMA bus b gives processing element p0 a number of slots, two, that is not a "
           "decimal integer."},
          {"more slots than the bus has",
           hw(bus(base, connection("p0", "slots_number=\"3\"") + connection("p1", "slots_number=\"2\""))),
           "Trying to assign 2 transmission channels (slots) to sender physical address (PE) p1", "ZemLO/platform"},
          {"no number of slots", hw(bus("<slot_time value=\"1\" unit=\"us\"/>", two)), no_slots},
          {"number of slots without value",
           hw(bus("<n_channels/><slots_number value=\"4\"/><slot_time value=\"1\" unit=\"us\"/>", two)), no_slots},
          {"zero slots", hw(bus("<n_channels value=\"0\"/><slot_time value=\"1\" unit=\"us\"/>", two)),
           "Value 0 of the number of channels or slots of the TDMA bus b is not a positive decimal integer."},
          {"slots not a number", hw(bus("<slots_number value=\"4.0\"/><slot_time value=\"1\" unit=\"us\"/>", two)),
           "Value 4.0 of the number of channels or slots of the TDMA bus b is not a positive decimal integer."},
          {"no slot time", hw(bus("<n_channels value=\"4\"/>", two)),
           "The slot time of the TDMA bus b has not been stablished. Set slot_time attribute."},
          {"slot time without value", hw(bus("<n_channels value=\"4\"/><slot_time unit=\"us\"/>", two)),
           "Error reading time value", "ZemLO/xml"},
          {"payload unit", hw(bus(base + "<slot_payload value=\"8\" unit=\"word\"/>", two)),
           "Unrecognized unit provided for the slot payload attributed of the TDMA bus b. Valid values are bit or "
           "byte. You can also omit the unit setting and bit will be taken as default unit."},
          {"payload unit through a parameter is literal",
           "<system><parameters><parameter name=\"u\" value=\"byte\"/></parameters>" +
               hw(bus(base + "<payload value=\"8\" unit=\"_u\"/>", two)).substr(8),
           "Unrecognized unit provided for the slot payload attributed of the TDMA bus b. Valid values are bit or "
           "byte. You can also omit the unit setting and bit will be taken as default unit."},
          {"capacity unit", hw(bus(base + "<slot_capacity value=\"8\" unit=\"Byte\"/>", two)),
           "Unrecognized unit provided for the slot capacity attributed of the TDMA bus b. Valid values are bit or "
           "byte. You can also omit the unit setting and bit will be taken as default unit."},
          {"payload not a number", hw(bus(base + "<slot_payload value=\"1.5\"/>", two)),
           "Value 1.5 of the slot payload of the TDMA bus b is not a decimal integer."},
          {"capacity overflowing in bits", hw(bus(base + "<slot_capacity value=\"600000000\" unit=\"byte\"/>", two)),
           "Value 600000000 byte of the slot capacity of the TDMA bus b exceeds the largest size of 4294967295 bits."},
          {"payload rate above 1", hw(bus(base + "<slot_payload_rate value=\"1.5\"/>", two)),
           "Value 1.5 of the slot payload rate of the TDMA bus b is not a number from 0 to 1 (payload bits per slot "
           "capacity)."},
          {"payload rate not a number", hw(bus(base + "<slot_payload_rate value=\"most\"/>", two)),
           "Value most of the slot payload rate of the TDMA bus b is not a number from 0 to 1 (payload bits per slot "
           "capacity)."},
          {"accuracy level 3", hw(bus(base + "<accuracy_level value=\"3\"/>", two)),
           "Value 3 of the accuracy level of the TDMA bus b is not one of the accuracy levels 0, 1 or 2."},
          {"accuracy level negative", hw(bus(base + "<accuracy value=\"-1\"/>", two)),
           "Value -1 of the accuracy level of the TDMA bus b is not one of the accuracy levels 0, 1 or 2."},
          {"name of a PE", hw("<comm_res name=\"p0\" type=\"generic\">" + connection("p1") + "</comm_res>"),
           "Communication resource name p0 is already used by another element of the model. Please, give every task, channel, "
           "RTOS, PE and communication resource a name of its own."},
      },
      [](xmlDoc* doc) { build_hw(doc); });
}

// ================================================================ mappings

namespace {

// All three static schedules name t1. The platform mapping tests are not concerned with that, but
// the application mapping requires a map_task for a scheduled task, so a description that uses
// these RTOS and leaves t1 unmapped is refused there.
const std::string three_rtos =
    rtos("name=\"r0\"", items({"t1"})) + rtos("name=\"r1\"", items({"t1"})) + rtos("name=\"r2\"", items({"t1"}));
const std::string two_pes = pe("p0") + pe("p1");

// The source is the element being placed and the target the one it is placed on: an RTOS onto a PE
// here, a task onto an RTOS in map_task.
std::string map_rtos(const std::string& source, const std::string& target) {
  return "<map_rtos source=\"" + source + "\" target=\"" + target + "\"/>";
}
std::string map_task(const std::string& source, const std::string& target) {
  return "<map_task source=\"" + source + "\" target=\"" + target + "\"/>";
}

}  // namespace

// The PEs are mapped crosswise, r0 to p1 and r1 to p0, so pairing by position would fail the test.
// An exact repetition of a map_rtos is accepted and printed again. r2 is left out on purpose: no
// error is raised, and it has no PE yet. Verbosity is switched on after the builders, so the
// captured text holds the mapping lines alone.
TEST(XmlPlatformMapping, RtosOntoProcessingElements) {
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    description d;
    d.sw = three_rtos;
    d.hw = two_pes;
    d.platform_mapping = map_rtos("r0", "p1") + map_rtos("r1", "p0") + map_rtos("r0", "p1");
    xmlDoc* doc = load(d);
    std::vector<scheduler*> rtos_vec = build_sw(doc);
    std::vector<processing_element*> pes = build_hw(doc);
    global_zemlo_xml_verbosity = true;
    const std::string out = zt::capture_stdout([&] { create_platform_mapping(doc, rtos_vec, pes); });
    EXPECT_EQ(rtos_vec[0]->get_PE(), pes[1]) << "a map_rtos repeated as it is maps again";
    EXPECT_EQ(rtos_vec[1]->get_PE(), pes[0]);
    EXPECT_EQ(rtos_vec[2]->get_PE(), nullptr) << "unmapped RTOS get their default PE at elaboration";
    EXPECT_EQ(out,
              "zemlo-XML INFO: Platform mapping...\n"
              "zemlo-XML INFO: Platform mapping (RTOS) r0 -> (PE) p1 .\n"
              "zemlo-XML INFO: Platform mapping (RTOS) r1 -> (PE) p0 .\n"
              "zemlo-XML INFO: Platform mapping (RTOS) r0 -> (PE) p1 .\n");

    // The lookups take the first element of that exact name.
    EXPECT_EQ(getRTOSByName(rtos_vec, "r2"), rtos_vec[2]);
    EXPECT_EQ(getPEByName(pes, "p1"), pes[1]);
    std::vector<scheduler*> twice = {rtos_vec[1], rtos_vec[1], rtos_vec[0]};
    EXPECT_EQ(getRTOSByName(twice, "r1"), rtos_vec[1]);
  });
}

// The mapping works on the vectors it is given, so an empty one is taken as a sign that the
// functions were called in the wrong order, and the message says which builder has to come first.
// In the last part the error reports return: r9 and p9 cost one error each, r1 stays without a PE,
// and the valid pair r2 to p1 is still carried out.
TEST(XmlPlatformMapping, RefusedMappings) {
  // The arguments are the contents of the software, hardware and mapping sections. An empty hw
  // leaves out the hardware section, which is how the first case reaches the mapping without a PE.
  auto full = [](const std::string& sw, const std::string& hw, const std::string& maps) {
    description d;
    d.sw = sw;
    d.hw = hw;
    d.platform_mapping = maps;
    return d.text();
  };
  const std::string no_rtos_instance =
      "RTOS mapping failed. No RTOS instance calledr9was found.\nPlease, check that it has been declared in the SW "
      "platform section.";
  // Names are compared as a whole and with regard to case, so R0 does not find r0 and p does not
  // find p0. In the case of the unknown RTOS a valid pair stands first, which shows that later
  // elements are checked as well.
  expect_refusals(
      {
          {"no PE at all", full(three_rtos, "", map_rtos("r0", "p0")),
           "Creation of mapping from SW platform to HW platform failed.\nNo PE loaded by the XML front-end. Please, "
           "check that the create_platform_mapping function is called after the create_HW_platform function.",
           "ZemLO/xml"},
          {"no map_rtos", full(three_rtos, two_pes, "<other/>"),
           "Mapping of SW platform to HW platform failed. No RTOS mapping was read in the XML input."},
          {"unknown RTOS", full(three_rtos, two_pes, map_rtos("r0", "p0") + map_rtos("r9", "p0")), no_rtos_instance},
          {"RTOS name of another case", full(three_rtos, two_pes, map_rtos("R0", "p0")),
           "RTOS mapping failed. No RTOS instance calledR0was found.\nPlease, check that it has been declared in the "
           "SW platform section."},
          {"unknown PE", full(three_rtos, two_pes, map_rtos("r0", "ghost")),
           "RTOS mapping failed. No processing element instance called ghostwas found.\nPlease, check that it has "
           "been declared in the HW platform section."},
          {"PE name prefix", full(three_rtos, two_pes, map_rtos("r0", "p")),
           "RTOS mapping failed. No processing element instance called pwas found.\nPlease, check that it has been "
           "declared in the HW platform section."},
          {"no source", full(three_rtos, two_pes, "<map_rtos target=\"p0\"/>"),
           "Mapping of SW platform to HW platform failed. A map_rtos element has no source attribute (the RTOS to "
           "map)."},
          {"no target", full(three_rtos, two_pes, "<map_rtos source=\"r1\"/>"),
           "Mapping of SW platform to HW platform failed. The map_rtos element of RTOS r1 has no target attribute "
           "(the processing element to map it onto)."},
          // The second mapping would replace the first without a word.
          {"RTOS on two PEs", full(three_rtos, two_pes, map_rtos("r0", "p1") + map_rtos("r0", "p0")),
           "RTOS mapping failed. RTOS r0 is mapped to two processing elements, p1 and p0: an RTOS runs on one "
           "processing element."},
      },
      [](xmlDoc* doc) {
        // Both builders run inside the function under test, so an unexpected error of theirs would
        // be caught too, and the comparison of the text would expose it. The mapping comes last
        // because it looks up names among the objects already built.
        std::vector<scheduler*> rtos_vec = build_sw(doc);
        std::vector<processing_element*> pes = build_hw(doc);
        create_platform_mapping(doc, rtos_vec, pes);
      });
  // Called before the software platform was built.
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    xmlDoc* doc = load(full(three_rtos, two_pes, map_rtos("r0", "p0")));
    std::vector<scheduler*> none;
    std::vector<processing_element*> pes = build_hw(doc);
    const zt::report_record e = zt::thrown_error([&] { create_platform_mapping(doc, none, pes); });
    EXPECT_EQ(e.type, "ZemLO/xml");
    EXPECT_EQ(e.text,
              "Creation of mapping from SW platform to HW platform failed.\tNo RTOS intance loaded by the XML "
              "front-end. Please, check that the create_platform_mapping function is called after the "
              "create_sw_platform function.");
  });
  // When error reports return, a failed lookup maps nothing.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    xmlDoc* doc = load(full(three_rtos, two_pes, map_rtos("r9", "p0") + map_rtos("r1", "p9") + map_rtos("r2", "p1")));
    std::vector<scheduler*> rtos_vec = build_sw(doc);
    std::vector<processing_element*> pes = build_hw(doc);
    create_platform_mapping(doc, rtos_vec, pes);
    EXPECT_EQ(zt::texts(SC_ERROR).size(), 2u);
    EXPECT_EQ(rtos_vec[1]->get_PE(), nullptr);
    EXPECT_EQ(rtos_vec[2]->get_PE(), pes[1]);
  });
}

// A set is created for each RTOS before the first pair is mapped, and the sets are allocated after
// the last one; the captured lines show these three phases. "_task" resolves to t2, and its
// repetition by name adds nothing, since r0 still has t1 and t2. The schedules of r1 and r2 also
// name t1, but mapping it to r0 is enough to pass the check on scheduled tasks.
TEST(XmlAppMapping, OneTaskSetPerRtos) {
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    description d;
    d.parameters = "<parameter name=\"task\" value=\"t2\"/>";
    d.sw = three_rtos;
    d.application_mapping =
        map_task("t1", "r0") + map_task("_task", "r0") + map_task("t3", "r1") + map_task("t2", "r0");
    xmlDoc* doc = load(d);
    std::vector<task_info_t*> tasks = {task("t1"), task("t2"), task("t3")};
    std::vector<scheduler*> rtos_vec = build_sw(doc);
    taskset_index_t index;
    global_zemlo_xml_verbosity = true;
    const std::string out = zt::capture_stdout([&] { create_app_to_platform_mapping(doc, tasks, rtos_vec, index); });

    ASSERT_EQ(index.size(), 3u);
    for (scheduler* s : rtos_vec) {
      // The presence of the name is asserted first, because the [] on the next line would insert a
      // null set for an unknown one. The scheduler has to hold the same set object as the index,
      // not a copy with equal content.
      ASSERT_EQ(index.count(s->name()), 1u) << s->name();
      EXPECT_EQ(s->get_allocated_taskset(), index[s->name()]) << s->name();
    }
    EXPECT_EQ(keys_of(*index["r0"]), (std::vector<std::string>{"t1", "t2"}));
    EXPECT_EQ((*index["r0"])["t2"], tasks[1]);
    EXPECT_EQ(keys_of(*index["r1"]), (std::vector<std::string>{"t3"}));
    EXPECT_EQ((*index["r1"])["t3"], tasks[2]);
    EXPECT_TRUE(index["r2"]->empty()) << "an RTOS nobody maps to gets an empty set";
    EXPECT_NE(index["r0"], index["r2"]);
    EXPECT_EQ(out,
              "zemlo-XML INFO: Creating ZemLO task set for RTOS r0\n"
              "zemlo-XML INFO: Creating ZemLO task set for RTOS r1\n"
              "zemlo-XML INFO: Creating ZemLO task set for RTOS r2\n"
              "zemlo-XML INFO: Application mapping...\n"
              "zemlo-XML INFO: Application mapping (Task) t1 -> (RTOS) r0 .\n"
              "zemlo-XML INFO: Application mapping (Task) t2 -> (RTOS) r0 .\n"
              "zemlo-XML INFO: Application mapping (Task) t3 -> (RTOS) r1 .\n"
              "zemlo-XML INFO: Application mapping (Task) t2 -> (RTOS) r0 .\n"
              "zemlo-XML INFO: Allocate tasksets to RTOS instances...\n");
  });
}

// The tasks of r0 are mapped in the order a, b but scheduled as b, a, and the scheduler must
// follow the schedule. The load is small, 10 + 20 us on p0 and 30 us on p1 within a period of 1
// ms, so running for 2 ms without an error is expected.
TEST(XmlAppMapping, MappedModelElaborates) {
  // The whole chain, platforms and both mappings, gives schedulers that run
  // their static schedules on the named processing elements.
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    description d;
    d.sw = rtos("name=\"r0\"", items({"b", "a"})) + rtos("name=\"r1\"", items({"c"}));
    d.hw = pe("p0", "<freq value=\"100\" unit=\"MHz\"/>") + pe("p1");
    d.platform_mapping = map_rtos("r0", "p0") + map_rtos("r1", "p1");
    d.application_mapping = map_task("a", "r0") + map_task("b", "r0") + map_task("c", "r1");
    xmlDoc* doc = load(d);
    std::vector<task_info_t*> tasks = {zt::periodic_task("a", zt::us(10), zt::ms(1)),
                                       zt::periodic_task("b", zt::us(20), zt::ms(1)),
                                       zt::periodic_task("c", zt::us(30), zt::ms(1))};
    std::vector<scheduler*> rtos_vec = build_sw(doc);
    std::vector<processing_element*> pes = build_hw(doc);
    taskset_index_t index;
    create_platform_mapping(doc, rtos_vec, pes);
    create_app_to_platform_mapping(doc, tasks, rtos_vec, index);
    EXPECT_EQ(zt::start_until_error(zt::ms(2)), "");
    EXPECT_EQ(names_of(rtos_vec[0]->get_static_schedule()), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(tasks[0]->get_scheduler(), rtos_vec[0]);
    EXPECT_EQ(tasks[2]->get_scheduler(), rtos_vec[1]);
    EXPECT_EQ(rtos_vec[1]->get_PE(), pes[1]);
    EXPECT_GT(rtos_vec[0]->get_number_of_schedulings(), 0u);
    EXPECT_TRUE(zt::texts(SC_ERROR).empty());
  });
}

// The model has no channel at all, so resolving the two names must fail, and the errors serve as
// proof that they arrived. ch2 is reported before ch1, as written. Reports are set to return,
// otherwise the first error would hide the second, and the texts are filtered by the type of the
// platform library, which raises them.
TEST(XmlAppMapping, CommunicationScheduleReachesTheNetworkInterface) {
  // The names of the communication schedule, in their order, are what the
  // interface of the RTOS's PE resolves at the end of elaboration.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    description d;
    d.sw = rtos("name=\"r0\"", items({"a"}), "", comm_scheduler(items({"ch2", "ch1"})));
    d.hw = pe("p0", "<netif value=\"true\"/>");
    d.platform_mapping = map_rtos("r0", "p0");
    d.application_mapping = map_task("a", "r0");
    xmlDoc* doc = load(d);
    std::vector<task_info_t*> tasks = {zt::periodic_task("a", zt::us(10), zt::ms(1))};
    std::vector<scheduler*> rtos_vec = build_sw(doc);
    std::vector<processing_element*> pes = build_hw(doc);
    taskset_index_t index;
    create_platform_mapping(doc, rtos_vec, pes);
    create_app_to_platform_mapping(doc, tasks, rtos_vec, index);
    sc_start(SC_ZERO_TIME);
    EXPECT_EQ(texts(SC_ERROR, "ZemLO/platform"),
              (std::vector<std::string>{"System level connection ch2 specified in the static communication "
                                        "scheduling of the PE p0 network interface doest not exist in the model.",
                                        "System level connection ch1 specified in the static communication "
                                        "scheduling of the PE p0 network interface doest not exist in the model."}));
  });
}

// Cases cover faulty pairs, then calls in the wrong order, then reports that return. The wrong
// order is detected before a set is created, so the index is still empty afterwards. In the last
// part t9 and r9 give two errors; since the pair with r9 was the only one for t1, that task ends
// up scheduled but unmapped and gives the third. t2 is mapped to r1 regardless.
TEST(XmlAppMapping, RefusedMappings) {
  // There is no hardware section: mapping tasks onto RTOS needs the software platform and the
  // tasks, but no PEs.
  auto with_maps = [](const std::string& maps) {
    description d;
    d.sw = three_rtos;
    d.application_mapping = maps;
    return d.text();
  };
  // Repeating t1 to r0 is accepted, so in the case with three pairs it is the third, to r2, that
  // is refused, and the message names r0 and r2. When t2 alone is mapped, t1 is reported with r0,
  // the first RTOS that schedules it, although r1 and r2 schedule it too. As with the platform
  // mapping, the case of a name matters: T1 is not t1.
  expect_refusals(
      {
          {"no map_task", with_maps("<map_rtos source=\"r0\" target=\"p0\"/>"),
           "Mapping of Application Tasks to platform failed. No task mapping was read in the XML input."},
          {"no source", with_maps(map_task("t1", "r0") + "<map_task target=\"r0\"/>"),
           "Error reading application mapping source."},
          {"no target", with_maps("<map_task source=\"t1\"/>"),
           "Application to platform mapping failed. The map_task element of task t1 has no target attribute (the "
           "RTOS to map it onto)."},
          // Two schedulers would drive one task's signals (the kernel's
          // "more than one driver" error at run time).
          {"task in two RTOS", with_maps(map_task("t1", "r0") + map_task("t1", "r0") + map_task("t1", "r2")),
           "Application to platform mapping failed. Task t1 is mapped to two RTOS instances, r0 and r2: a task runs "
           "on one RTOS only."},
          {"scheduled task in no map_task", with_maps(map_task("t2", "r0")),
           "Application to platform mapping failed. Task t1 is in the static schedule of RTOS r0, but no map_task "
           "element maps it to an RTOS. Please, add <map_task source=\"t1\" target=\"r0\"/> to the application "
           "mapping."},
          {"unknown task", with_maps(map_task("t9", "r0")),
           "Application to platform mapping failed. No Task instance calledt9was found.\nPlease, check that it has "
           "been declared in the application section"},
          {"task name of another case", with_maps(map_task("T1", "r0")),
           "Application to platform mapping failed. No Task instance calledT1was found.\nPlease, check that it has "
           "been declared in the application section"},
          {"unknown RTOS", with_maps(map_task("t1", "r9")),
           "Application to platform mapping failed. Task t1 is mapped to RTOS r9, but no RTOS instance of that name "
           "was found.\nPlease, check that it has been declared in the SW platform section."},
      },
      [](xmlDoc* doc) {
        // The tasks are created by hand, not read from an application section. These two names are
        // the whole application, so t9 and T1 have nothing to match.
        std::vector<task_info_t*> tasks = {task("t1"), task("t2")};
        std::vector<scheduler*> rtos_vec = build_sw(doc);
        taskset_index_t index;
        create_app_to_platform_mapping(doc, tasks, rtos_vec, index);
      });
  // Called out of order: without tasks, or without schedulers.
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    xmlDoc* doc = load(with_maps(map_task("t1", "r0")));
    std::vector<task_info_t*> tasks = {task("t1")};
    std::vector<task_info_t*> no_tasks;
    std::vector<scheduler*> rtos_vec = build_sw(doc);
    std::vector<scheduler*> no_rtos;
    taskset_index_t index;
    zt::report_record e = zt::thrown_error([&] { create_app_to_platform_mapping(doc, no_tasks, rtos_vec, index); });
    EXPECT_EQ(e.type, "ZemLO/xml");
    EXPECT_EQ(e.text,
              "Creation of mapping from application to platform failed.\n\tNo task loaded by the XML front-end. "
              "Please, check that the create_app_to_platform_mapping function is called after the create_application "
              "function.");
    e = zt::thrown_error([&] { create_app_to_platform_mapping(doc, tasks, no_rtos, index); });
    EXPECT_EQ(e.type, "ZemLO/xml");
    EXPECT_EQ(e.text,
              "Creation of mapping from application to platform failed.\nNo RTOS intance loaded by the XML front-end. "
              "Please, check that the create_app_to_platform_mapping function is called after the create_sw_platform "
              "function.");
    EXPECT_TRUE(index.empty());
  });
  // When error reports return, the bad pairs are skipped and the rest mapped.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    xmlDoc* doc = load(with_maps(map_task("t9", "r0") + map_task("t1", "r9") + map_task("t2", "r1")));
    std::vector<task_info_t*> tasks = {task("t1"), task("t2")};
    std::vector<scheduler*> rtos_vec = build_sw(doc);
    taskset_index_t index;
    create_app_to_platform_mapping(doc, tasks, rtos_vec, index);
    ASSERT_EQ(zt::texts(SC_ERROR).size(), 3u);  // and t1, scheduled but unmapped
    EXPECT_NE(zt::texts(SC_ERROR)[2].find("Task t1 is in the static schedule of RTOS r0"), std::string::npos);
    EXPECT_TRUE(index["r0"]->empty());
    EXPECT_EQ(keys_of(*index["r1"]), (std::vector<std::string>{"t2"}));
    EXPECT_EQ(rtos_vec[1]->get_allocated_taskset(), index["r1"]);
  });
}

// ================================================================ options

TEST(XmlConfiguration, OnOffOptionsAndSketchFileName) {
  // The four flags stand in the order in which they are checked: verbosity of the front end,
  // verbosity of the library, export of the sketch, functional validation. The configuration
  // string is the content of the zemlo_configuration section, and an empty one leaves the section
  // out.
  struct option_case {
    const char* what;
    std::string configuration;
    bool xml_verbose, verbose, sketch, validation;
    std::string sketch_file;
  };
  // An option is on only for the exact text true, so "True", "1" and " true" leave it off without
  // a report. The default file name applies when its element is absent; an empty value is taken as
  // given and yields an empty name. Of repeated elements the first counts: export_sketch resolves
  // "_on" to true although false follows, and functional_validation stays false although true
  // follows.
  const std::vector<option_case> cases = {
      {"none", "", false, false, false, false, "system_sketch"},
      {"all on",
       "<xml_front_end_verbose value=\"true\"/><verbose value=\"true\"/><export_sketch value=\"true\"/>"
       "<functional_validation value=\"true\"/><sketch_file_name value=\"my_sketch\"/>",
       true, true, true, true, "my_sketch"},
      {"only the exact text true",
       "<xml_front_end_verbose value=\"yes\"/><verbose value=\"True\"/><export_sketch value=\"1\"/>"
       "<functional_validation value=\" true\"/>",
       false, false, false, false, "system_sketch"},
      {"each option its own element", "<verbose value=\"true\"/><sketch_file_name value=\"\"/>", false, true, false,
       false, ""},
      {"parameters and the first of repeated elements",
       "<export_sketch value=\"_on\"/><export_sketch value=\"false\"/><functional_validation value=\"false\"/>"
       "<functional_validation value=\"true\"/><sketch_file_name value=\"_name\"/>",
       false, false, true, false, "from_param"},
  };
  for (const option_case& c : cases) {
    // The two parameters are defined for every case, though just the last one refers to them. Each
    // case has its own isolated body, so the parameter table starts afresh.
    ZEMLO_ISOLATED({
      zt::capture_reports(true);
      description d;
      d.parameters = "<parameter name=\"on\" value=\"true\"/><parameter name=\"name\" value=\"from_param\"/>";
      d.configuration = c.configuration;
      xmlDoc* doc = load(d);
      EXPECT_EQ(get_configured_zemlo_xml_verbosity(doc), c.xml_verbose) << c.what;
      EXPECT_EQ(get_configured_zemlo_verbosity(doc), c.verbose) << c.what;
      EXPECT_EQ(get_configured_export_sketch(doc), c.sketch) << c.what;
      EXPECT_EQ(get_configured_functional_validation(doc), c.validation) << c.what;
      EXPECT_EQ(std::string(get_configured_sketch_file_name(doc)), c.sketch_file) << c.what;
      EXPECT_TRUE(zt::reports().empty()) << c.what;
    });
  }
  // The descriptions name each option in its messages.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    xmlDoc* doc = load("<system/>");
    global_zemlo_xml_verbosity = true;
    zt::capture_stdout([&] {
      // The order of these calls fixes the order of the expected warnings. An absent element is no
      // error: the option falls back to its default, and this is mentioned only because verbosity
      // is on.
      get_configured_zemlo_xml_verbosity(doc);
      get_configured_zemlo_verbosity(doc);
      get_configured_export_sketch(doc);
      get_configured_functional_validation(doc);
      EXPECT_EQ(std::string(get_configured_sketch_file_name(doc)), "system_sketch");
    });
    EXPECT_EQ(texts(SC_WARNING, "ZemLO/xml"),
              (std::vector<std::string>{
                  "No configuration of verbosity of ZemLO XML front-end. The option is disabled by default.",
                  "No configuration of verbosity of ZemLO library. The option is disabled by default.",
                  "No configuration of export sketch enabled. The option is disabled by default.",
                  "No configuration of functional validation enabled. The option is disabled by default.",
                  "No configuration of sketch file namedone. The default value is system_sketch."}));
  });
  // These cases concern an element that is present but has no value. That is an error for all five
  // options, whereas a fully absent element means the default. The description is the wording each
  // reader puts into its message.
  struct missing_case {
    const char* element;
    std::function<void(xmlDoc*)> read;
    const char* description;
  };
  // Each reader is wrapped in a lambda that drops its result, so that readers returning a flag and
  // the one returning a name fit the same function type.
  const std::vector<missing_case> missing = {
      {"xml_front_end_verbose", [](xmlDoc* d) { get_configured_zemlo_xml_verbosity(d); },
       "verbosity of ZemLO XML front-end"},
      {"verbose", [](xmlDoc* d) { get_configured_zemlo_verbosity(d); }, "verbosity of ZemLO library"},
      {"export_sketch", [](xmlDoc* d) { get_configured_export_sketch(d); }, "export sketch enabled"},
      {"functional_validation", [](xmlDoc* d) { get_configured_functional_validation(d); },
       "functional validation enabled"},
      {"sketch_file_name", [](xmlDoc* d) { get_configured_sketch_file_name(d); }, "sketch file name"},
  };
  for (const missing_case& m : missing) {
    ZEMLO_ISOLATED({
      zt::capture_reports(true);
      xmlDoc* doc =
          load(std::string("<system><zemlo_configuration><") + m.element + "/></zemlo_configuration></system>");
      const zt::report_record e = zt::thrown_error([&] { m.read(doc); });
      EXPECT_EQ(e.type, "ZemLO/xml") << m.element;
      EXPECT_EQ(e.text, std::string("Error reading the configuration of") + m.description) << m.element;
    });
  }
}

// The reader returns whether a time was configured and writes it through its second argument. The
// later parts check that the argument keeps its value when nothing can be read: after a
// description without a time, and after a time without value once the report returns. In the last
// part the same document is read twice, first with errors thrown, then with errors returning.
TEST(XmlConfiguration, SimulationTime) {
  struct time_case {
    const char* what;
    std::string configuration;
    bool configured;
    sc_time expected;
  };
  // An odd starting value that no case configures. If the reader wrote a default such as zero, the
  // comparison would show it.
  const sc_time untouched = zt::ns(7);
  // The first case has a configuration section, but with another option in it, so the section
  // alone does not count as a configured time. With two elements the former is taken, 3 us and not
  // 1 ms. "_t" is resolved to 250 and combined with the unit ns.
  const std::vector<time_case> cases = {
      {"none", "<verbose value=\"true\"/>", false, untouched},
      {"milliseconds", "<simulation_time value=\"2\" unit=\"ms\"/>", true, zt::ms(2)},
      {"seconds", "<simulation_time value=\"2\" unit=\"s\"/>", true, sc_time(2, SC_SEC)},
      {"first of two", "<simulation_time value=\"3\" unit=\"us\"/><simulation_time value=\"1\" unit=\"ms\"/>", true,
       zt::us(3)},
      {"parameter", "<simulation_time value=\"_t\" unit=\"ns\"/>", true, zt::ns(250)},
  };
  for (const time_case& c : cases) {
    ZEMLO_ISOLATED({
      zt::capture_reports(true);
      description d;
      d.parameters = "<parameter name=\"t\" value=\"250\"/>";
      d.configuration = c.configuration;
      xmlDoc* doc = load(d);
      sc_time t = untouched;
      EXPECT_EQ(get_configured_sim_time(doc, t), c.configured) << c.what;
      EXPECT_EQ(t, c.expected) << c.what;
    });
  }
  // The second simulation_time has no unit and is not used; it just causes the warning about more
  // than one. The warnings appear in the order of the two calls, and the time that was found is
  // printed on standard output, not reported.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    description d;
    d.configuration = "<simulation_time value=\"3\" unit=\"us\"/><simulation_time value=\"1\"/>";
    xmlDoc* doc = load(d);
    xmlDoc* empty = load("<system/>");
    global_zemlo_xml_verbosity = true;
    sc_time t;
    const std::string out = zt::capture_stdout([&] {
      // The variable is shared with the next call on purpose: it must still be 3 us after the
      // empty description has been read.
      EXPECT_TRUE(get_configured_sim_time(doc, t));
      EXPECT_FALSE(get_configured_sim_time(empty, t));
    });
    EXPECT_EQ(t, zt::us(3));
    EXPECT_NE(out.find("zemlo-XML INFO: Configuring simulation time: 3 us\n"), std::string::npos) << out;
    EXPECT_EQ(texts(SC_WARNING, "ZemLO/xml"),
              (std::vector<std::string>{
                  "More than one simulation set detected. ZemLO-XML will take the former one.",
                  "No simulation time configuration available. An sc_start() will be done (simulation ends with ends "
                  "of events)"}));
  });
  // A time without value is an error; if the report returns, no time is
  // configured.
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    xmlDoc* doc = load("<system><zemlo_configuration><simulation_time unit=\"ms\"/></zemlo_configuration></system>");
    sc_time t = untouched;
    const zt::report_record e = zt::thrown_error([&] { get_configured_sim_time(doc, t); });
    EXPECT_EQ(e.type, "ZemLO/xml");
    EXPECT_EQ(e.text, "Error reading time value");
    zt::capture_reports(false);
    EXPECT_FALSE(get_configured_sim_time(doc, t));
    EXPECT_EQ(t, untouched);
  });
}

// ================================================================ analysis

namespace {

// Three statically scheduled RTOS, each with one periodic task on a PE.
std::vector<scheduler*> traced_model(xmlDoc* doc) {
  // Names and schedulers are paired by position, so task a goes to the first RTOS of the
  // description. The names must agree with the schedules in traced_sw(), because a static schedule
  // is matched to the allocated tasks by name. The bound of 3 keeps the index inside the array of
  // names. Each task uses 10 us out of every 100 us, so activity falls within even the shortest
  // run below, 200 us.
  std::vector<scheduler*> rtos_vec = build_sw(doc);
  const char* names[] = {"a", "b", "c"};
  for (std::size_t i = 0; i < rtos_vec.size() && i < 3; ++i)
    zt::on_pe(rtos_vec[i])->allocate(zt::taskset_of({zt::periodic_task(names[i], zt::us(10), zt::us(100))}));
  return rtos_vec;
}

std::string traced_sw() {
  return rtos("name=\"r0\"", items({"a"})) + rtos("name=\"r1\"", items({"b"})) + rtos("name=\"r2\"", items({"c"}));
}

}  // namespace

// The file attribute gives the base name of the trace, r0_util.vcd; without it the name is that of
// the RTOS followed by _trace. r2 is not listed and gets no file. The names are relative, so the
// scratch directory must be entered before the traces are configured. Each task name is searched
// with a blank on both sides, as a lone letter could occur within other words of the file.
TEST(XmlAnalysis, TracesOfTheNamedSchedulers) {
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    scratch_dir dir;
    description d;
    d.configuration = "<analysis><trace_rtos name=\"r0\" file=\"r0_util\"/><trace_rtos name=\"r1\"/></analysis>";
    d.sw = traced_sw();
    xmlDoc* doc = load(d);
    traced_model(doc);
    EXPECT_EQ(getNumberOfTraceRTOS(doc), 2);
    configure_zemlo_analysis(doc);
    EXPECT_EQ(zt::start_until_error(zt::ms(1)), "");
    sc_stop();
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"r0_util.vcd", "r1_trace.vcd"}));
    const std::string r0 = file_text(dir.path + "/r0_util.vcd");
    EXPECT_NE(r0.find(" a "), std::string::npos) << "the task of r0 is traced";
    EXPECT_EQ(r0.find(" b "), std::string::npos);
    EXPECT_NE(file_text(dir.path + "/r1_trace.vcd").find(" b "), std::string::npos);
  });
}

// One call to configure_zemlo_analysis gives the same warning twice, and the list expects both.
// Verbosity is switched off before the elements are counted again, which keeps that call quiet.
// The model then runs for 200 us, two task periods, to show that no file appears during simulation
// either.
TEST(XmlAnalysis, NothingTracedWithoutTraceElements) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    scratch_dir dir;
    description d;
    d.configuration = "<verbose value=\"true\"/>";
    d.sw = traced_sw();
    xmlDoc* doc = load(d);
    traced_model(doc);
    global_zemlo_xml_verbosity = true;
    zt::capture_stdout([&] { configure_zemlo_analysis(doc); });
    EXPECT_EQ(texts(SC_WARNING), (std::vector<std::string>{"No RTOS tracing stated by XML input.",
                                                           "No RTOS tracing stated by XML input."}));
    global_zemlo_xml_verbosity = false;
    EXPECT_EQ(getNumberOfTraceRTOS(doc), 0);
    EXPECT_EQ(zt::start_until_error(zt::us(200)), "");
    sc_stop();
    EXPECT_TRUE(dir.files().empty());
  });
}

// The names are checked when the analysis is configured, before simulation starts, so no sc_start
// is needed to see an error.
TEST(XmlAnalysis, RefusedTraces) {
  // The first string is the content of the analysis element, the second the full expected message.
  // In the second case a valid trace of r0 comes before the unknown r7. In the third the name
  // belongs to a task of the model, which shows that schedulers alone are searched.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<trace_rtos file=\"f\"/>",
       "While parsing the Analysis Description file.RTOS name for rtos_trace was not given."},
      {"<trace_rtos name=\"r0\"/><trace_rtos name=\"r7\" file=\"f\"/>",
       "RTOS tracing failed. No RTOS instance called r7 was found to trace its utilizations.\nPlease, check that it "
       "has been declared in the SW platform section."},
      {"<trace_rtos name=\"a\"/>",
       "RTOS tracing failed. No RTOS instance called a was found to trace its utilizations.\nPlease, check that it "
       "has been declared in the SW platform section."},
      {"<trace_rtos name=\"_missing\"/>", "Parameter missing was not found in the parameter list."},
  };
  for (const auto& c : cases) {
    // A scratch directory is used here too, because a case with a valid trace before the faulty
    // one may already have created a file when the error is thrown. Its destructor runs at the end
    // of the body and cleans up.
    ZEMLO_ISOLATED({
      zt::capture_reports(true);
      scratch_dir dir;
      description d;
      d.configuration = "<analysis>" + c.first + "</analysis>";
      d.sw = traced_sw();
      xmlDoc* doc = load(d);
      traced_model(doc);
      const zt::report_record e = zt::thrown_error([&] { configure_zemlo_analysis(doc); });
      EXPECT_EQ(e.severity, SC_ERROR) << c.first;
      EXPECT_EQ(e.type, "ZemLO/xml") << c.first;
      EXPECT_EQ(e.text, c.second) << c.first;
    });
  }
}
