// Command line of zemlo-xml: accepted forms, refused forms with their
// messages, and buffers that are never overrun.
#include <cstring>
#include <string>
#include <vector>

#include "parse_zemlo_xml_command.h"
#include "xml_test_support.h"

using namespace sc_core;
using namespace zemlo;

namespace {

// Compared character for character with what append_zemlo_xml_command_use appends, so spelling,
// spacing, tabs and the two closing line breaks are all part of the expectation.
const char* kUsage =
    "Usage:\n"
    "zemlo-xml <XML system file> [--xml_system_configuration=sc_path_name] [--xml_system_metrics=sm_path_name] "
    "[--reference_xsd=xsd_path_name]\n"
    " [--xml_system_metrics_definition=smd_path_name]\n"
    "   where optional parameters can be passed in any order, and before or after the XML system file.\n"
    "\t * sc_path_name: path to system configuration file (where ZemLO reads input parameters whic complete system "
    "definition).\n"
    "\t * sm_path_name: path to system metrics file (where ZemLO has to dump its output).\n"
    "\t * xsd_path_name: path to reference schema defined by M3Explorer for M3Explorer/ZemLO interface.\n"
    "\t * smd_path_name: path to system metrics definition file (which output paramaters have to be actually "
    "reported by ZemLO). The design space definition file can be passed for it, otherwise, ALL available metrics "
    "reported.\n"
    "Note: argument values have to immediately follow the = character.\n\n";

// The expected message for a malformed command line is the same whatever argument was at fault:
// this heading, then the whole usage.
const std::string kCommandError = std::string("In arguments passed to zemlo-xml command.\n\n") + kUsage;

// The driver's five buffers, each followed by a guard band that must stay
// untouched.
struct command_buffers {
  // The parser receives bare pointers and no length, so this size has to agree with the limit it
  // applies by itself. 500 bytes hold at most 499 characters and the closing null.
  static const int size = 500;
  static const int guard = 200;
  // The rows lie one behind the other in a single array, so a write running past the end of one
  // buffer meets that row's guard before it reaches the next buffer.
  char area[5][size + guard];

  // The fill has to come first, since the defaults then overwrite the start of each row. "unset"
  // lets a test tell a system file that was never stored from one that was; "output.xml" is the
  // metrics path expected when no option replaces it.
  command_buffers() {
    std::memset(area, '#', sizeof area);
    std::strcpy(area[0], "unset");
    area[1][0] = '\0';
    std::strcpy(area[2], "output.xml");
    area[3][0] = '\0';
    area[4][0] = '\0';
  }
  std::string sys() const { return area[0]; }
  std::string sc() const { return area[1]; }
  std::string sm() const { return area[2]; }
  std::string xsd() const { return area[3]; }
  std::string smd() const { return area[4]; }
  // Looks at bytes 500 to 699 of each row. A stray '#' would look untouched, so arguments meant to
  // provoke an overrun should use another character.
  bool guards_intact() const {
    for (const auto& buffer : area)
      for (int i = size; i < size + guard; ++i)
        if (buffer[i] != '#') return false;
    return true;
  }

  // Takes the arguments by value because the program name is put in front and the parser gets
  // writable pointers into the strings. The buffers go in the order system file, configuration,
  // metrics, schema, metrics definition.
  void parse(std::vector<std::string> args, unsigned* timeout_seconds = nullptr) {
    args.insert(args.begin(), "zemlo-xml");
    std::vector<char*> argv;
    // The pointers are taken after the insertion, which could have moved the strings. For an empty
    // argument, &a[0] points at the closing null, so the parser sees an empty C string.
    for (auto& a : args) argv.push_back(&a[0]);
    // As for main, a null pointer ends the list but is not counted: for {"sys.xml"} the count is 2
    // and argv has 3 entries.
    argv.push_back(nullptr);
    parse_command_line(static_cast<int>(args.size()), argv.data(), area[0], area[1], area[2], area[3], area[4],
                       timeout_seconds);
  }
};

}  // namespace

TEST(XmlCommandLine, AcceptedCommandLinesFillTheirBuffers) {
  struct accepted_case {
    std::vector<std::string> args;
    std::string sys, sc, sm, xsd, smd;
  };
  const std::string long_path = "/" + std::string(498, 'p');  // 499 characters, the longest accepted
  // The expected values after each argument list follow the buffer order. An option name matches
  // in any letter case, the value starts after the first '=' and may hold more of them or be
  // empty, and the last of repeated system files or options wins. In the last case the option
  // prefix takes 32 characters, so with 466 more the argument has 498, still below the limit.
  const std::vector<accepted_case> cases = {
      {{"sys.xml"}, "sys.xml", "", "output.xml", "", ""},
      {{"--xml_system_configuration=conf.xml", "--xml_system_metrics=m.xml", "sys.xml", "--reference_xsd=s.xsd",
        "--xml_system_metrics_definition=def.xml"},
       "sys.xml", "conf.xml", "m.xml", "s.xsd", "def.xml"},
      {{"sys.xml", "--XML_SYSTEM_METRICS=caps.xml"}, "sys.xml", "", "caps.xml", "", ""},
      {{"sys.xml", "--xml_system_metrics="}, "sys.xml", "", "", "", ""},
      {{"--xml_system_configuration=a=b=c", "sys.xml"}, "sys.xml", "a=b=c", "output.xml", "", ""},
      {{"first.xml", "second.xml"}, "second.xml", "", "output.xml", "", ""},
      {{"-dash.xml"}, "-dash.xml", "", "output.xml", "", ""},
      {{"sys.xml", "--xml_system_metrics=one.xml", "--xml_system_metrics=two.xml"}, "sys.xml", "", "two.xml", "",
       ""},
      {{long_path, "--xml_system_metrics_definition=" + std::string(466, 'd')},
       long_path, "", "output.xml", "", std::string(466, 'd')},
  };
  for (const auto& c : cases) {
    // An empty error text stands for a parse that reported nothing; the first argument is printed
    // on failure to identify the case.
    ZEMLO_ISOLATED({
      zt::capture_reports(true);
      command_buffers b;
      const zt::report_record error = zt::thrown_error([&] { b.parse(c.args); });
      EXPECT_EQ(error.text, "") << c.args[0];
      EXPECT_EQ(b.sys(), c.sys);
      EXPECT_EQ(b.sc(), c.sc);
      EXPECT_EQ(b.sm(), c.sm);
      EXPECT_EQ(b.xsd(), c.xsd);
      EXPECT_EQ(b.smd(), c.smd);
      EXPECT_TRUE(b.guards_intact());
    });
  }
}

TEST(XmlCommandLine, MalformedCommandLinesReportTheUsage) {
  // The first case passes the program name alone, and the last has options but no system file. The
  // names ending in "metric" and "metricss" show that an option name must match in full, neither
  // cut short nor extended.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"sys.xml", "--xml_system_metrics"},
      {"sys.xml", "--=out.xml"},
      {"sys.xml", "--"},
      {"sys.xml", "--xml_system_metric=out.xml"},
      {"sys.xml", "--xml_system_metricss=out.xml"},
      {"sys.xml", "--unknown=x"},
      {""},
      {"--xml_system_metrics=out.xml", "--reference_xsd=s.xsd"},
  };
  // The failure message tests for an empty list first, because back() on an empty vector is
  // undefined.
  for (const auto& args : cases) {
    ZEMLO_ISOLATED({
      zt::capture_reports(true);
      command_buffers b;
      const zt::report_record error = zt::thrown_error([&] { b.parse(args); });
      EXPECT_EQ(error.severity, SC_ERROR) << (args.empty() ? "(none)" : args.back());
      EXPECT_EQ(error.type, "ZemLO/xml");
      EXPECT_EQ(error.text, kCommandError);
    });
  }
}

// --timeout=seconds fills no path buffer; its seconds go to the driver,
// the last one given, in any letter case like the other option names.
TEST(XmlCommandLine, TimeoutOption) {
  struct timeout_case {
    std::vector<std::string> args;
    unsigned seconds;
  };
  // Without the option the expected value is 0. The last case shows both that the later option
  // replaces 3 and that leading zeros are read as decimal: 0012 gives 12, not the octal 10.
  const std::vector<timeout_case> cases = {
      {{"sys.xml"}, 0},
      {{"sys.xml", "--timeout=5"}, 5},
      {{"--TimeOut=1000000000", "sys.xml"}, 1000000000},
      {{"--timeout=3", "sys.xml", "--timeout=0012"}, 12},
  };
  for (const auto& c : cases) {
    // The path checks confirm that the option is neither taken for the system file nor stored over
    // the default metrics path.
    ZEMLO_ISOLATED({
      zt::capture_reports(true);
      command_buffers b;
      unsigned seconds = 0;
      const zt::report_record error = zt::thrown_error([&] { b.parse(c.args, &seconds); });
      EXPECT_EQ(error.text, "") << c.args.back();
      EXPECT_EQ(seconds, c.seconds) << c.args.back();
      EXPECT_EQ(b.sys(), "sys.xml");
      EXPECT_EQ(b.sm(), "output.xml");
      EXPECT_TRUE(b.guards_intact());
    });
  }
  // A caller that does not ask for the time-out still has it checked.
  ZEMLO_ISOLATED({
    zt::capture_reports(true);
    command_buffers b;
    const zt::report_record error = zt::thrown_error([&] { b.parse({"sys.xml", "--timeout=soon"}); });
    EXPECT_EQ(error.type, "ZemLO/xml");
    EXPECT_EQ(error.text,
              "The time-out of argument '--timeout=soon' is not a whole number of seconds from 1 to 1000000000.");
  });
}

TEST(XmlCommandLine, UsageTextIsAppended) {
  // Starts with text already in the string, to show that the usage is added behind it and does not
  // replace it.
  std::string msg = "before:";
  append_zemlo_xml_command_use(msg);
  EXPECT_EQ(msg, std::string("before:") + kUsage);
}

TEST(XmlCommandLine, ArgumentOfBufferSizeIsRefusedByLength) {
  // The limit applies to the whole argument, not to the value alone: the 21 characters of the
  // option prefix and 479 more make 500, which is refused although 479 characters would fit the
  // buffer. The metrics path must keep its default.
  for (const std::string& arg : {std::string(500, 'x'), "--xml_system_metrics=" + std::string(479, 'm')}) {
    ZEMLO_ISOLATED({
      zt::capture_reports(true);
      command_buffers b;
      const zt::report_record error = zt::thrown_error([&] { b.parse({"sys.xml", arg}); });
      EXPECT_EQ(error.type, "ZemLO/xml");
      EXPECT_EQ(error.text, "Argument " + arg + " is too long (current limit 500characteres).");
      EXPECT_EQ(b.sm(), "output.xml");
    });
  }
}

// Should the error reports return, nothing after the first fault is read and
// no buffer is written past its end.
TEST(XmlCommandLine, ParseStopsAtTheFirstFaultWhenReportsReturn) {
  // 900 characters exceed even the buffer and its guard together, 700 bytes, so a copy made
  // despite the report would show. With capture_reports(false) the call returns and the report is
  // read back from the list; exactly one is expected, and "unset" proves that the system file
  // behind the fault was not read.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    command_buffers b;
    b.parse({"--xml_system_metrics=" + std::string(900, 'm'), "sys.xml"});
    EXPECT_TRUE(b.guards_intact());
    EXPECT_EQ(b.sm(), "output.xml");
    EXPECT_EQ(b.sys(), "unset");
    ASSERT_EQ(zt::reports().size(), 1u);
    EXPECT_EQ(zt::reports()[0].type, "ZemLO/xml");
  });
  // The same stop after an unknown option: both arguments behind it are valid, yet neither may
  // reach its buffer.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    command_buffers b;
    b.parse({"--bad=x", "sys.xml", "--xml_system_metrics=late.xml"});
    EXPECT_EQ(b.sys(), "unset");
    EXPECT_EQ(b.sm(), "output.xml");
    ASSERT_EQ(zt::reports().size(), 1u);
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/xml", kCommandError));
  });
}
