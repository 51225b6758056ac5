// Application and environment builders of the front end:
// tasks whose functions are loaded from the test task library with dlopen,
// timing properties, channels of the eight token types with their roles and
// sizes, environment tasks, every refusal with its exact message, and a small
// built application simulated for a few milliseconds.
#include <dlfcn.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "create_application.h"
#include "create_environment.h"
#include "xml_test_support.h"
#include "zemlo_xml_utils.h"

#ifndef TASK_LIB_DIR
#error "TASK_LIB_DIR must name the directory of the test task library"
#endif

using namespace sc_core;
using namespace zemlo;
using zt::ms;
using zt::us;

namespace {

// Ends in a slash because the builders join the path and file attributes with no separator of
// their own. These three constants depend on one another, so their order of definition matters:
// kLib is built from the two before it.
const std::string kDir = std::string(TASK_LIB_DIR) + "/";
// Kept apart from the directory so that a test can give path and file separately, leave one out,
// or move the split point between them. FunctionPathIsGluedToTheFile also relies on this name
// being libzemlo_test_tasks.so.
const std::string kFile = TASK_LIB_FILE;
const std::string kLib = kDir + kFile;

// A function element loading sym from the test task library.
std::string fn(const std::string& sym, const char* tag = "function") {
  // The tag is a parameter because tasks load a "function" element and channels an "init_function"
  // element, both with the same three attributes. The symbol is not checked here, so refusal tests
  // can pass names that the library lacks.
  return std::string("<") + tag + " name=\"" + sym + "\" file=\"" + kFile + "\" path=\"" + kDir + "\"/>";
}

// The inner text goes in unescaped, which lets callers nest function and task_properties elements
// by plain concatenation. With no inner text the task has neither, and the application builder
// then gives it the default body.
std::string task(const std::string& name, const std::string& inner = "") {
  return "<task name=\"" + name + "\">" + inner + "</task>";
}

std::string wcet(const std::string& value, const std::string& unit = "") {
  // An empty unit drops the attribute instead of writing unit="". This is how the refusal tests
  // produce a time with no unit, which is an error of its own.
  return "<WCET value=\"" + value + "\"" + (unit.empty() ? "" : " unit=\"" + unit + "\"") + "/>";
}

// A comm_synch element with the given attributes (written as they come).
std::string channel(const std::string& attributes, const std::string& inner = "") {
  // Nothing is filled in for attributes that a test leaves out, so a channel without src, dest,
  // comm_type or name can be written just by omitting it.
  return "<comm_synch " + attributes + ">" + inner + "</comm_synch>";
}

// Result of one run of both builders. The channels are not part of it: tests look them up in the
// global fifo_buffer_* maps, which the application builder fills.
struct built_t {
  // What create_environment returned. It is also handed to create_application, which looks up
  // environment tasks only when it is true.
  bool env = false;
  // Counts only the channels declared with io="true" or io="yes". System channels leave it at
  // zero, however many there are.
  unsigned io = 0;
  // System tasks in document order, which is why tests can address them by index. Environment
  // tasks do not appear here but in env_tasks_by_name.
  std::vector<task_info_t*> tasks;
};

// Runs the environment builder, then the application builder, on a system
// description made of the given sections, as the driver does.
built_t build(const std::string& sections) {
  // The sections are wrapped in the root element here, so a test that passes an empty string gets
  // a valid document with neither an environment nor an application section.
  xmlDoc* doc = zt::parse_xml("<system>" + sections + "</system>");
  built_t b;
  // Has to come before create_application: a channel with an end in the environment is checked
  // against the tasks registered here, and the returned flag decides whether that lookup takes
  // place at all.
  b.env = create_environment(doc, env_tasks_by_name);
  // Fills b.tasks in place and returns the number of input/output channels. When an error throws,
  // build does not return, so refusal tests look at the report instead of a built_t.
  b.io = create_application(doc, b.tasks, channel_registries_t(), b.env);
  return b;
}

std::string app(const std::string& inner) { return "<application>" + inner + "</application>"; }
std::string env(const std::string& inner) { return "<environment>" + inner + "</environment>"; }

// Address of a symbol of the test task library.
void* lib_symbol(const char* sym) {
  // Opening a library that is already loaded gives the same handle, so symbols found here have the
  // same addresses as those the builders loaded. The pointer comparisons in the tests rest on
  // this.
  void* handle = dlopen(kLib.c_str(), RTLD_LAZY);
  EXPECT_NE(handle, nullptr) << dlerror();
  // The null check matters beyond the failed expectation above: on Linux a null handle tells dlsym
  // to search the default scope, which could return an unrelated symbol instead of none.
  return handle != nullptr ? dlsym(handle, sym) : nullptr;
}

std::string lib_log() {
  // The log lives inside the library, so it has to be read in the same process that ran the
  // simulation, and after sc_start has returned. A missing symbol gives an empty log, which then
  // fails the comparison in the test.
  auto log = reinterpret_cast<const char* (*)()>(lib_symbol("zemlo_test_log"));
  return log != nullptr ? log() : "";
}

// A log of "entry@time;" items with the items of one instant sorted: the
// kernel runs processes woken at the same instant in no specified order.
std::string by_instant(const std::string& log) {
  // The time is kept as text and compared as text. Two spellings of one instant, such as "2 ms"
  // and "2000 us", would therefore count as different, so expected logs must use the units that
  // the library prints.
  std::vector<std::pair<std::string, std::string>> items;  // (time, entry)
  std::istringstream in(log);
  // Splitting at ';' yields no empty last item for a log that ends in ';', since getline finds
  // nothing left to read after the final separator.
  for (std::string item; std::getline(in, item, ';');) {
    // The last '@' is taken, so an entry whose own text holds an '@' still splits at its time. An
    // item with no '@' gets an empty time and is grouped with neighbours of the same kind.
    const size_t at = item.rfind('@');
    items.emplace_back(at == std::string::npos ? "" : item.substr(at + 1), item);
  }
  std::string out;
  for (size_t i = 0; i < items.size();) {
    // Only neighbouring items with equal times form a group, [i, j). The order of the instants
    // themselves stays as logged, so an entry logged out of time order still shows up as a
    // difference.
    size_t j = i;
    while (j < items.size() && items[j].first == items[i].first) ++j;
    std::vector<std::string> instant;
    for (size_t k = i; k < j; ++k) instant.push_back(items[k].second);
    // Example: "heard 10@1 ms;stimulus 10@1 ms;" and the same two entries swapped both come out as
    // "heard 10@1 ms;stimulus 10@1 ms;".
    std::sort(instant.begin(), instant.end());
    // Each entry gets its separator back, so the result has the format of the input. Both the real
    // and the expected log must go through this function, or the sorted order would not match.
    for (const std::string& e : instant) out += e + ";";
    // j is at least i + 1, because the item at i matches itself, so the outer loop moves forward
    // on every pass.
    i = j;
  }
  return out;
}

// One description that the builders must refuse with exactly this error.
struct refusal_t {
  // Goes inside the system element as written, so it may hold several sections or none.
  std::string sections;
  // Compared for equality, not as a substring. Any rewording in the builders, down to a space or a
  // tab, must be repeated here.
  std::string message;
};

// Runs build on each description and compares severity, type and text of the error it throws. The
// failing sections are printed with each mismatch, since the cases share one piece of code and
// could not be told apart otherwise.
void expect_refusals(const std::vector<refusal_t>& cases) {
  for (const refusal_t& c : cases) {
    // One isolated block per case, because the builders register tasks and channels in global maps
    // and the cases reuse names such as "t" and "k". The parameter "two" has two values so that a
    // case can refer to it where one value is needed. The last check follows the reported file and
    // line back to the source and requires the reporting macro there, so a location inside some
    // helper fails.
    ZEMLO_ISOLATED({
      global_parameters["two"] = new std::vector<const char*>{"1", "2"};
      const zt::report_record r = zt::thrown_error([&] { build(c.sections); });
      EXPECT_EQ(r.severity, SC_ERROR) << c.sections;
      EXPECT_EQ(r.type, "ZemLO/xml") << c.sections;
      EXPECT_EQ(r.text, c.message) << c.sections;
      EXPECT_NE(zt::reported_line(r).find("ZEMLO_XML_ERROR"), std::string::npos)
          << r.file << ":" << r.line << " is not the reporting statement";
    });
  }
}

// Tasks that make both ends of every role check: s1, s2 in the system, e1, e2
// in the environment.
std::string four_tasks() {
  // The application element is left open on purpose: the caller appends its channels and then
  // "</application>". The environment tasks are given a function because one without a function is
  // refused, while s1 and s2 can do without.
  return env(task("e1", fn("env_idle")) + task("e2", fn("env_idle"))) + "<application>" + task("s1") + task("s2");
}

std::string fifo_attrs(const std::string& name, const std::string& src, const std::string& dest,
                       const std::string& extra = "") {
  // Supplies the four attributes a channel needs, so a test varies only the ends and the extra
  // text. Without an io attribute in extra the channel counts as a system channel.
  return "name=\"" + name + "\" src=\"" + src + "\" dest=\"" + dest +
         "\" comm_type=\"fifo_buffer\" comm_data_type=\"int\"" + (extra.empty() ? "" : " " + extra);
}

}  // namespace

// Pins the exact spellings that comm_type and comm_data_type accept.
TEST(SupportedSets, KindsAndTokenTypes) {
  // The array is compared in order and the set by size, so a ninth token type added to the set
  // fails the size check. Matching is case sensitive ("Int" is refused), and a null name, as an
  // absent attribute would give, is answered with false instead of being dereferenced.
  ZEMLO_ISOLATED({
    EXPECT_EQ(sup_comm[0], "fifo_buffer");
    const std::vector<std::string> types(sup_comm_dt, sup_comm_dt + 8);
    EXPECT_EQ(types, (std::vector<std::string>{"unsigned", "int", "ushort", "short", "float", "double", "char",
                                               "voidp"}));
    EXPECT_EQ(supported_communications, (std::set<std::string>{"fifo_buffer"}));
    EXPECT_EQ(supported_communication_data_types.size(), 8u);
    EXPECT_TRUE(supported_communication("fifo_buffer"));
    EXPECT_FALSE(supported_communication("sc_fifo"));
    EXPECT_FALSE(supported_communication(nullptr));
    EXPECT_TRUE(supported_communication_data_type("voidp"));
    EXPECT_FALSE(supported_communication_data_type("Int"));
    EXPECT_FALSE(supported_communication_data_type(nullptr));
  });
}

// Covers both sources of a task body: a symbol loaded from the library and the default
// functionality for a task without a function element.
TEST(ApplicationTasks, LoadedFunctionsAndDefaultBody) {
  // The function pointers are compared with addresses looked up separately by lib_symbol, which
  // shows that each task got its own symbol and not just some non-null one. The task without a
  // function sits between two that have one, so a body carried over from the previous task would
  // be noticed.
  ZEMLO_ISOLATED({
    const built_t b = build(app(task("alpha", fn("worker_job")) + task("beta") + task("gamma", fn("producer_job"))));
    EXPECT_FALSE(b.env);
    EXPECT_EQ(b.io, 0u);  // no comm_synch: no channel
    ASSERT_EQ(b.tasks.size(), 3u);
    EXPECT_STREQ(b.tasks[0]->name(), "alpha");
    EXPECT_STREQ(b.tasks[1]->name(), "beta");
    EXPECT_STREQ(b.tasks[2]->name(), "gamma");
    EXPECT_EQ(reinterpret_cast<void*>(b.tasks[0]->get_functionality()), lib_symbol("worker_job"));
    EXPECT_EQ(b.tasks[1]->get_functionality(), &default_collaborative_functionality);
    EXPECT_EQ(reinterpret_cast<void*>(b.tasks[2]->get_functionality()), lib_symbol("producer_job"));
    for (task_info_t* t : b.tasks) {
      EXPECT_TRUE(t->is_system_task());
      // The returned vector and the global map must hold the same object, not equal copies: the
      // tests set periods and priorities through the vector, while other code can find the task by
      // name.
      EXPECT_EQ(task_info_by_name.at(t->name()), t);
    }
    EXPECT_TRUE(env_tasks_by_name.empty());
    EXPECT_TRUE(fifo_buffer_int.empty());
  });
}

TEST(ApplicationTasks, FunctionPathIsGluedToTheFile) {
  // Here the split falls inside the file name: the path ends in "libzemlo_" and the file is
  // "test_tasks.so", and together they give kLib. A builder that put a slash between them would
  // look for a file that does not exist.
  ZEMLO_ISOLATED({
    // No separator added: the path prefix and the file make the library path.
    const std::string glued = "<function name=\"worker_job\" file=\"test_tasks.so\" path=\"" + kDir + "libzemlo_" +
                              "\"/>";
    // Without path the file text alone is opened: an absolute file works.
    const std::string absolute = "<function name=\"consumer_job\" file=\"" + kLib + "\"/>";
    const built_t b = build(app(task("glued", glued) + task("absolute", absolute)));
    ASSERT_EQ(b.tasks.size(), 2u);
    EXPECT_EQ(reinterpret_cast<void*>(b.tasks[0]->get_functionality()), lib_symbol("worker_job"));
    EXPECT_EQ(reinterpret_cast<void*>(b.tasks[1]->get_functionality()), lib_symbol("consumer_job"));
  });
}

// Calls the loader directly, without building tasks or channels around it.
TEST(ApplicationTasks, NodeFunctionLoader) {
  // The document is written without white space between elements, so children and next lead
  // straight to the elements a and b instead of to text nodes. Asking for "function" on a, which
  // holds only an init_function, gives null, as does asking on the empty b: an absent element is a
  // normal answer here, not an error.
  ZEMLO_ISOLATED({
    xmlDoc* doc = zt::parse_xml("<system><a>" + fn("fill_data", "init_function") + "</a><b/></system>");
    xmlNode* a = xmlDocGetRootElement(doc)->children;
    xmlNode* b = a->next;
    xmlChar* name = reinterpret_cast<xmlChar*>(const_cast<char*>("a"));
    // The same library opened twice: one handle, one address.
    VOIDFPTR first = get_node_function(doc, a, "Comm&&Synch", name, "init_function");
    VOIDFPTR again = get_node_function(doc, a, "Comm&&Synch", name, "init_function");
    EXPECT_EQ(reinterpret_cast<void*>(first), lib_symbol("fill_data"));
    EXPECT_EQ(first, again);
    EXPECT_EQ(get_node_function(doc, a, "Task", name, "function"), nullptr);
    EXPECT_EQ(get_node_function(doc, b, "Task", name, "function"), nullptr);
  });
}

// The checks below address tasks by index, so a task inserted in the middle of the description
// shifts those after it.
TEST(ApplicationTasks, TimingProperties) {
  // The value "_wcet" is looked up as the parameter "wcet", here 3, and with unit us gives 3 us.
  // The two property elements of "twice" are accepted because 7 ms and 7000 us are the same time;
  // the comparison is made on times, not on text. A WCET without a value leaves the time at zero
  // and raises no error.
  ZEMLO_ISOLATED({
    global_parameters["wcet"] = new std::vector<const char*>{"3"};
    zt::capture_reports(true);
    const built_t b = build(app(
        task("ms", "<task_properties>" + wcet("2", "ms") + "</task_properties>") +
        task("sec", "<task_properties>" + wcet("1.5", "s") + "</task_properties>") +
        task("param", "<task_properties>" + wcet("_wcet", "us") + "</task_properties>") +
        // Two own property elements that agree (in other units).
        task("twice", "<task_properties>" + wcet("7", "ms") + "</task_properties><task_properties>" +
                          wcet("7000", "us") + "</task_properties>") +
        task("instr", "<task_properties><WCEI value=\"1500\" unit=\"instr\"/></task_properties>") +
        task("kinstr", "<task_properties><WCEI value=\"42\" unit=\"kinstr\"/></task_properties>") +
        task("nounit", "<task_properties><WCEI value=\"9\"/></task_properties>") +
        task("novalue", "<task_properties><WCET unit=\"ms\"/></task_properties>") +
        // Given apart only; its WCEI is not read.
        task("apart") + "<task_properties task_name=\"apart\">" + wcet("250", "us") +
        "<WCEI value=\"77\"/></task_properties>"));
    ASSERT_EQ(b.tasks.size(), 9u);
    EXPECT_EQ(b.tasks[0]->get_WCET(), ms(2));
    EXPECT_EQ(b.tasks[1]->get_WCET(), ms(1500));
    EXPECT_EQ(b.tasks[2]->get_WCET(), us(3));
    EXPECT_EQ(b.tasks[3]->get_WCET(), ms(7));
    EXPECT_EQ(b.tasks[4]->get_WCEI(), 1500ull);
    EXPECT_EQ(b.tasks[4]->get_WCET(), SC_ZERO_TIME);
    EXPECT_EQ(b.tasks[5]->get_WCEI(), 42ull);  // an unknown unit is still instructions
    EXPECT_EQ(b.tasks[6]->get_WCEI(), 9ull);
    EXPECT_EQ(b.tasks[7]->get_WCET(), SC_ZERO_TIME);
    EXPECT_EQ(b.tasks[8]->get_WCET(), us(250));
    EXPECT_EQ(b.tasks[8]->get_WCEI(), 0ull);
    // Not verbose: the only report is the unsupported unit.
    ASSERT_EQ(zt::reports().size(), 1u);
    EXPECT_TRUE(zt::has_report(SC_INFO, "ZemLO/xml", "Unsupported unit kinstr."));
  });
}

// Calls the two property readers directly, one after the other on the same task, to show what they
// return and what they leave in the task.
TEST(ApplicationTasks, TimingPropertyReaders) {
  // The return value says whether a time or count other than zero was read, not whether the task
  // was written to. After 2 ms the element with 0 ms returns false and still resets the WCET to
  // zero; the WCEI goes from 5 to 0 in the same way. The nodes are reached through next, so the
  // order of elements in the document matters.
  ZEMLO_ISOLATED({
    xmlDoc* doc = zt::parse_xml(
        "<system><WCET value=\"2\" unit=\"ms\"/><WCET value=\"0\" unit=\"ms\"/><WCEI value=\"5\"/><WCEI value=\"0\"/>"
        "<WCEI/></system>");
    task_info_t* t = new task_info_t("t", default_collaborative_functionality, SYSTEM_TASK);
    xmlNode* n = xmlDocGetRootElement(doc)->children;
    EXPECT_TRUE(readWCET(n, t));
    EXPECT_FALSE(readWCET(n->next, t));
    EXPECT_EQ(t->get_WCET(), SC_ZERO_TIME);
    EXPECT_TRUE(readWCEI(n->next->next, t));
    EXPECT_FALSE(readWCEI(n->next->next->next, t));
    EXPECT_FALSE(readWCEI(n->next->next->next->next, t));  // no value: nothing set
    EXPECT_EQ(t->get_WCEI(), 0ull);
  });
}

// Each token type has a global map of its own, keyed by channel name, and a channel must land in
// the map of its type and in no other.
TEST(ApplicationChannels, EightTokenTypesDepthSizesAndRoles) {
  // All eight channels join the same two tasks, so the type and the optional attributes are what
  // sets them apart. An io of "false" or "no" and an absent io give the same system role. A
  // channel without token_size reports a message size of 0, which stands for "not stated" and is
  // not a real size.
  ZEMLO_ISOLATED({
    const std::string ends = "src=\"p\" dest=\"c\" comm_type=\"fifo_buffer\"";
    const built_t b = build(app(
        task("p") + task("c") +
        channel("name=\"u\" " + ends + " comm_data_type=\"unsigned\" token_size=\"12\"") +
        channel("name=\"i\" " + ends + " comm_data_type=\"int\" io=\"false\"") +
        channel("name=\"us\" " + ends + " comm_data_type=\"ushort\" io=\"no\"") +
        channel("name=\"s\" " + ends + " comm_data_type=\"short\"") +
        channel("name=\"f\" " + ends + " comm_data_type=\"float\" token_size=\"4096\"") +
        channel("name=\"d\" " + ends + " comm_data_type=\"double\"") +
        channel("name=\"ch\" " + ends + " comm_data_type=\"char\"") +
        channel("name=\"v\" " + ends + " comm_data_type=\"voidp\"", fn("fill_data", "init_function"))));
    EXPECT_EQ(b.io, 0u);
    ASSERT_EQ(fifo_buffer_uint.size(), 1u);
    ASSERT_EQ(fifo_buffer_int.size(), 1u);
    ASSERT_EQ(fifo_buffer_ushort.size(), 1u);
    ASSERT_EQ(fifo_buffer_short.size(), 1u);
    ASSERT_EQ(fifo_buffer_float.size(), 1u);
    ASSERT_EQ(fifo_buffer_double.size(), 1u);
    ASSERT_EQ(fifo_buffer_char.size(), 1u);
    ASSERT_EQ(fifo_buffer_voidp.size(), 1u);
    fifo_buffer<unsigned int>* u = fifo_buffer_uint.at("u");
    fifo_buffer<int>* i = fifo_buffer_int.at("i");
    fifo_buffer<float>* f = fifo_buffer_float.at("f");
    fifo_buffer<void*>* v = fifo_buffer_voidp.at("v");
    EXPECT_STREQ(u->name(), "u");
    EXPECT_STREQ(fifo_buffer_ushort.at("us")->name(), "us");
    EXPECT_STREQ(fifo_buffer_short.at("s")->name(), "s");
    EXPECT_STREQ(fifo_buffer_double.at("d")->name(), "d");
    EXPECT_STREQ(fifo_buffer_char.at("ch")->name(), "ch");
    // Depth 16 tokens for every channel.
    EXPECT_EQ(u->num_free(), 16);
    EXPECT_EQ(v->num_free(), 16);
    EXPECT_EQ(fifo_buffer_char.at("ch")->num_free(), 16);
    // Token sizes: the stated ones; the others left to the type's size.
    EXPECT_EQ(u->get_message_size(), 12u);
    EXPECT_EQ(f->get_message_size(), 4096u);
    EXPECT_EQ(i->get_message_size(), 0u);
    for (logic_link_info_t* l : sys_conn) {
      // Every channel leaves one logical link in sys_conn that records its ends by task name. The
      // size check after the loop is needed too, because with an empty container the loop would
      // pass without testing anything.
      EXPECT_EQ(l->src_elem_name, "p");
      EXPECT_EQ(l->dest_elem_name, "c");
    }
    EXPECT_EQ(sys_conn.size(), 8u);
    EXPECT_EQ(u->get_role(), SYSTEM_COMMSYNCH);
    EXPECT_EQ(i->get_role(), SYSTEM_COMMSYNCH);
    EXPECT_EQ(fifo_buffer_ushort.at("us")->get_role(), SYSTEM_COMMSYNCH);
    EXPECT_TRUE(v->has_init());
    EXPECT_FALSE(u->has_init());
  });
}

// Two ways in which channel names could clash: names left out, and names given twice.
TEST(ApplicationChannels, GeneratedNamesAndReplacedEntries) {
  // Names are made from the channel kind and a counter that starts at 0, so the second unnamed
  // channel becomes "fifo_buffer_1". The differing token sizes show which channel got which name:
  // 0 for the first and 8 for the second.
  ZEMLO_ISOLATED({
    const std::string ends = "src=\"p\" dest=\"c\" comm_type=\"fifo_buffer\" comm_data_type=\"double\"";
    build(app(task("p") + task("c") + channel(ends) + channel(ends + " token_size=\"8\"")));
    ASSERT_EQ(fifo_buffer_double.size(), 2u);
    EXPECT_EQ(fifo_buffer_double.at("fifo_buffer_0")->get_message_size(), 0u);
    EXPECT_EQ(fifo_buffer_double.at("fifo_buffer_1")->get_message_size(), 8u);
    EXPECT_STREQ(fifo_buffer_double.at("fifo_buffer_1")->name(), "fifo_buffer_1");
  });
  // With capture_reports(false) the error comes back to the builder instead of throwing, so the
  // state after the refusal can be checked. The size of 0 under "x" proves that the first channel
  // stayed; had the second replaced it, the size would be 99.
  ZEMLO_ISOLATED({
    // A repeated name is refused before the kernel renames the second
    // channel (which task code could then never find).
    zt::capture_reports(false);
    build(app(task("p") + task("c") + channel(fifo_attrs("x", "p", "c")) +
              channel(fifo_attrs("x", "p", "c", "token_size=\"99\""))));
    ASSERT_EQ(fifo_buffer_int.size(), 1u);
    EXPECT_EQ(fifo_buffer_int.at("x")->get_message_size(), 0u);
    EXPECT_EQ(zt::texts(SC_ERROR),
              std::vector<std::string>{"Channel name x is already used by another element of the model. Please, "
                                       "give every task, channel, RTOS, PE and communication resource a name of its "
                                       "own."});
    EXPECT_TRUE(zt::texts(SC_WARNING).empty());  // no renaming by the kernel
  });
}

// Covers channels that cross between system and environment, one in each direction, next to an
// internal one.
TEST(ApplicationChannels, InputOutputChannelsWithTheEnvironment) {
  // The first two channels have exactly one end in the environment, as io requires, and are the
  // two counted in b.io. "loop" has the same task at both ends, which is accepted for a system
  // channel. "in" and "loop" are given the same init_function, so the difference in has_init comes
  // from the role alone.
  ZEMLO_ISOLATED({
    const built_t b =
        build(env(task("sensor", fn("env_stimulus")) + task("actuator", fn("env_idle"))) +
              app(task("ctrl") + channel(fifo_attrs("in", "sensor", "ctrl", "io=\"true\""),
                                         fn("fill_data", "init_function")) +
                  channel(fifo_attrs("out", "ctrl", "actuator", "io=\"yes\"")) +
                  channel(fifo_attrs("loop", "ctrl", "ctrl", "io=\"false\""), fn("fill_data", "init_function"))));
    EXPECT_TRUE(b.env);
    EXPECT_EQ(b.io, 2u);
    ASSERT_EQ(fifo_buffer_int.size(), 3u);
    EXPECT_EQ(fifo_buffer_int.at("in")->get_role(), IO_COMMSYNCH);
    EXPECT_EQ(fifo_buffer_int.at("out")->get_role(), IO_COMMSYNCH);
    EXPECT_EQ(fifo_buffer_int.at("loop")->get_role(), SYSTEM_COMMSYNCH);
    // An input/output channel ignores its initialisation function.
    EXPECT_FALSE(fifo_buffer_int.at("in")->has_init());
    EXPECT_TRUE(fifo_buffer_int.at("loop")->has_init());
    ASSERT_EQ(b.tasks.size(), 1u);  // environment tasks are not system tasks
    EXPECT_EQ(task_info_by_name.count("sensor"), 0u);
  });
}

// Exercises the environment builder on its own, without an application section.
TEST(Environment, TasksLoadedAndRegistered) {
  // The count of 4 is taken from the document and includes the repeated name, while the map ends
  // up with 3 entries, so the two numbers need not agree. The two "late" tasks have different
  // functions so that the check can tell which one was kept. With errors recorded instead of
  // thrown, the builder still returns true here.
  ZEMLO_ISOLATED({
    xmlDoc* doc = zt::parse_xml("<system>" +
                                env(task("sensor", fn("env_stimulus")) + task("actuator", fn("env_idle")) +
                                    task("late", fn("worker_job")) +
                                    task("late", "<function name=\"env_idle\" file=\"" + kLib + "\"/>")) +
                                "</system>");
    zt::capture_reports(false);
    EXPECT_EQ(getNumberOfEnvTasks(doc), 4);
    EXPECT_TRUE(create_environment(doc, env_tasks_by_name));
    ASSERT_EQ(env_tasks_by_name.size(), 3u);
    task_info_t* sensor = env_tasks_by_name.at("sensor");
    EXPECT_STREQ(sensor->name(), "sensor");
    EXPECT_TRUE(sensor->is_env_task());
    EXPECT_EQ(reinterpret_cast<void*>(sensor->get_functionality()), lib_symbol("env_stimulus"));
    EXPECT_EQ(reinterpret_cast<void*>(env_tasks_by_name.at("actuator")->get_functionality()), lib_symbol("env_idle"));
    // A repeated name is refused: the first task of that name stays.
    EXPECT_EQ(reinterpret_cast<void*>(env_tasks_by_name.at("late")->get_functionality()), lib_symbol("worker_job"));
    EXPECT_TRUE(task_info_by_name.empty());
    EXPECT_EQ(zt::texts(SC_ERROR),
              std::vector<std::string>{"Environment task name late is already used by another element of the model. "
                                       "Please, give every task, channel, RTOS, PE and communication resource a name "
                                       "of its own."});

    xmlChar* name = reinterpret_cast<xmlChar*>(const_cast<char*>("sensor"));
    EXPECT_EQ(get_env_task_function(doc, getEnvTasks(doc)->nodesetval->nodeTab[0], name),
              lib_symbol("env_stimulus"));
  });
}

// A description without environment tasks is valid: the builder answers false, which
// create_application then receives as its flag, and no error is raised.
TEST(Environment, AbsentSectionBuildsNothing) {
  // The same call is made twice on one document, first quiet and then verbose, so the two warnings
  // can come only from the verbosity flag. They are compared as a list, which fixes their order as
  // well.
  ZEMLO_ISOLATED({
    xmlDoc* doc = zt::parse_xml("<system><application/></system>");
    zt::capture_reports(false);
    EXPECT_FALSE(create_environment(doc, env_tasks_by_name));
    EXPECT_EQ(getEnvTasks(doc), nullptr);
    EXPECT_EQ(getNumberOfEnvTasks(doc), 0);
    EXPECT_TRUE(zt::reports().empty());  // silent when not verbose
    global_zemlo_xml_verbosity = true;
    zt::capture_stdout([&] { EXPECT_FALSE(create_environment(doc, env_tasks_by_name)); });
    EXPECT_EQ(zt::texts(SC_WARNING),
              (std::vector<std::string>{"No Environment Task was read in the XML input.",
                                        "No Environment tasks were read, environment will not be created."}));
    EXPECT_TRUE(env_tasks_by_name.empty());
  });
}

// What a missing symbol's error adds: C++ names are mangled.
const std::string extern_c_hint =
    " A function named in a description must be exported under its own name: declare it extern \"C\" in C++ "
    "code.";
// Used where the library has no symbol resembling the one asked for. When there is one, as for
// "Worker_job", the message ends in a list of the similar names instead.
const std::string nothing_alike = extern_c_hint + " The library exports no function with a name like it.";
// Repeats the text that dlerror gives for a missing file, so the expected messages depend on the
// wording of the C library on Linux. The path must be the one handed to the loader, including a
// "./" put in front of it.
std::string loader_says(const std::string& path) {
  return " The loader says: " + path + ": cannot open shared object file: No such file or directory.";
}

// Covers missing task names, every part of a function element that can be absent, libraries and
// symbols that cannot be found, and parameter references.
TEST(ApplicationRefusals, TasksAndFunctions) {
  // Written as the builder will join it from path and file, because the message shows the joined
  // path.
  const std::string missing = kDir + "libnot_there.so";
  // An absent application section and an empty one give the same error. A task name with a leading
  // underscore is a parameter reference: "_undefined" has no entry, and "_two" has two values
  // where a single one is needed, and the messages name the parameter without the underscore. The
  // symbol "environ" is a variable of the C library; dlsym finds it because it searches the
  // dependencies of the test library too, so finding a symbol is not enough for a task body.
  expect_refusals({
      {"<application/>", "Application creation failed. No Task was read in the XML input."},
      {"", "Application creation failed. No Task was read in the XML input."},
      {app("<task/>"),
       "While parsing the System Description file and creating Task instance.No name found for a task. This is "
       "currently an error in ZemLO, which obligues each task to have an identifier."},
      {app(task("t", "<function file=\"" + kFile + "\" path=\"" + kDir + "\"/>")),
       "No name was given to function of Task 't'."},
      {app(task("t", "<function name=\"\" file=\"" + kFile + "\"/>")), "No name was given to function of Task 't'."},
      {app(task("t", "<function name=\"worker_job\" path=\"" + kDir + "\"/>")),
       "The object file which contains 'worker_job' function of Task 't' was not provided."},
      {app(task("t", "<function name=\"worker_job\" file=\"libnot_there.so\" path=\"" + kDir + "\"/>")),
       "Failure opening the dynamic library '" + missing + "' which contains 'worker_job' function of Task 't'." +
           loader_says(missing)},
      // Without path the file is taken from the current directory, not
      // from the loader's search path.
      {app(task("t", "<function name=\"worker_job\" file=\"" + kFile + "\"/>")),
       "Failure opening the dynamic library './" + kFile + "' which contains 'worker_job' function of Task 't'." +
           loader_says("./" + kFile)},
      // A data symbol would be run as code.
      {app(task("t", fn("environ"))),
       "Symbol 'environ' for function of Task 't' in library " + kLib + " is not a function: only a function can "
       "be run."},
      {app(task("t", fn("no_such_function"))),
       "Symbol 'no_such_function' for function of Task 't' could not be loaded from library " + kLib + "." +
           nothing_alike},
      // The symbol is looked up exactly as written.
      {app(task("t", fn("Worker_job"))),
       "Symbol 'Worker_job' for function of Task 't' could not be loaded from library " + kLib + "." +
           extern_c_hint + " Functions of the library with a name like it: worker_job."},
      {app(task("_undefined")), "Parameter undefined was not found in the parameter list."},
      {app(task("_two")), "Parameter two of scalar type expected."},
      {app(task("t", "<function name=\"_fname\" file=\"" + kFile + "\"/>")),
       "Parameter fname was not found in the parameter list."},
  });
}

// Covers the values, units and placement of WCET, WCEI and period.
TEST(ApplicationRefusals, TimingProperties) {
  // 9223372.036854775808 s is 9223372036854775808 ps, one more than the limit of 2^63 - 1 in the
  // message, so it tests the bound exactly. The value is checked before the unit: "nan" and the
  // empty value come without a unit too, and yet the value is what gets reported. The conflicting
  // periods of 4 ms and 5 ms stand in different places, one inside the task and one apart, which
  // shows that both places are compared with each other.
  expect_refusals({
      {app(task("t", "<task_properties>" + wcet("-1", "ms") + "</task_properties>")),
       "Time value -1 ms of the WCET of task t is negative or beyond the longest time that can be simulated "
       "(9223372036854775807 ps)."},
      // 2^63 ps and more would be clamped by the kernel.
      {app(task("t", "<task_properties>" + wcet("9223372.036854775808", "s") + "</task_properties>")),
       "Time value 9223372.036854775808 s of the WCET of task t is negative or beyond the longest time that can be "
       "simulated (9223372036854775807 ps)."},
      {app(task("t", "<task_properties>" + wcet("nan") + "</task_properties>")),
       "Time value nan of the WCET of task t is not a decimal number."},
      {app(task("t", "<task_properties>" + wcet("") + "</task_properties>")),
       "Time value of the WCET of task t is empty."},
      {app(task("t", "<task_properties>" + wcet("0x10", "ms") + "</task_properties>")),
       "Time value 0x10 of the WCET of task t is not a decimal number."},
      {app(task("t", "<task_properties>" + wcet("1", "parsecs") + "</task_properties>")),
       "Time unit parsecs of the WCET of task t is not a time unit (fs, ps, ns, us, ms or s)."},
      {app(task("t", "<task_properties>" + wcet("0.4", "ps") + "</task_properties>")),
       "Time value 0.4 ps of the WCET of task t is shorter than the time resolution (1 ps)."},
      {app(task("t", "<task_properties>" + wcet("_missing") + "</task_properties>")),
       "Parameter missing was not found in the parameter list."},
      {app(task("t", "<task_properties><WCEI value=\"12k\"/></task_properties>")),
       "WCEI value 12k of task t is not a non-negative integer number (instructions)."},
      {app(task("t", "<task_properties><WCEI value=\"-5\" unit=\"instr\"/></task_properties>")),
       "WCEI value -5 of task t is not a non-negative integer number (instructions)."},
      {app(task("t", "<task_properties><WCEI value=\"\" unit=\"instr\"/></task_properties>")),
       "WCEI value of task t is empty."},
      {app(task("t") + "<task_properties>" + wcet("1") + "</task_properties>"),
       "Task Property hanging from application section does not refer to any task.\tPlease, ensure that the Task "
       "Property section has a task_name tag.\n"},
      // A time without unit is not taken as seconds.
      {app(task("t", "<task_properties>" + wcet("1") + "</task_properties>")),
       "Time value 1 of the WCET of task t has no unit: give one of fs, ps, ns, us, ms or s, as in unit=\"ms\"."},
      // Settings that would be lost without a word.
      {app(task("t") + "<task_properties task_name=\"ghost\">" + wcet("1", "ms") + "</task_properties>"),
       "Task properties name task ghost, which is not declared in the application section: its properties would "
       "be lost."},
      {app(task("t", "<task_properties>" + wcet("1", "ms") + "</task_properties><task_properties>" + wcet("2", "ms") +
                         "</task_properties>")),
       "The WCET of task t is given twice with different values: 1 ms and 2 ms. Only one can hold: give it once."},
      {app(task("t", "<task_properties><period value=\"4\" unit=\"ms\"/></task_properties>") +
           "<task_properties task_name=\"t\"><period value=\"5\" unit=\"ms\"/></task_properties>"),
       "The period of task t is given twice with different values: 4 ms and 5 ms. Only one can hold: give it once."},
  });
}

// Covers missing, misspelt and out-of-range attributes of a channel.
TEST(ApplicationRefusals, ChannelAttributes) {
  // Both ends are declared as system tasks, so the checks on the ends pass and the attribute under
  // test is what causes the refusal.
  const std::string tasks = task("p") + task("c");
  // The channel that has only a dest lacks several attributes at once, and the missing src is
  // reported first. 4294967296 is 2^32, the first value that no longer fits in 32 unsigned bits;
  // cut down to 32 bits it would turn into 0. "16bits" shows that the whole text has to be a
  // number, not just its beginning.
  expect_refusals({
      {app(tasks + channel("name=\"k\" dest=\"c\" comm_type=\"fifo_buffer\" comm_data_type=\"int\"")),
       "No source task (attribute src) was given to the communication&synchronization 'k'."},
      {app(tasks + channel("name=\"k\" src=\"p\" comm_type=\"fifo_buffer\" comm_data_type=\"int\"")),
       "No destination task (attribute dest) was given to the communication&synchronization 'k'."},
      {app(tasks + channel("name=\"k\" src=\"p\" dest=\"c\" comm_data_type=\"int\"")),
       "No communication type (attribute comm_type) was given to the communication&synchronization 'k'."},
      {app(tasks + channel("name=\"k\" src=\"p\" dest=\"c\" comm_type=\"fifo_buffer\"")),
       "No token data type (attribute comm_data_type) was given to the communication&synchronization 'k'."},
      // A channel without name shows an empty one until its name is made.
      {app(tasks + channel("dest=\"c\"")),
       "No source task (attribute src) was given to the communication&synchronization ''."},
      {app(tasks + channel(fifo_attrs("k", "p", "c", "io=\"TRUE\""))),
       "io specification of the communication&synchronization k has to be either \"true\" (or \"yes\"), or either "
       "\"false\" (or \"no\") (default unless specified)."},
      {app(tasks + channel(fifo_attrs("k", "p", "c", "io=\"1\""))),
       "io specification of the communication&synchronization k has to be either \"true\" (or \"yes\"), or either "
       "\"false\" (or \"no\") (default unless specified)."},
      {app(tasks + channel("name=\"k\" src=\"p\" dest=\"c\" comm_type=\"sc_fifo\" comm_data_type=\"int\"")),
       "Communication of type sc_fifo stated for the the communication&synchronization k is not currently supported "
       "by the ZemLO XML interface."},
      {app(tasks + channel("name=\"k\" src=\"p\" dest=\"c\" comm_type=\"fifo_buffer\" comm_data_type=\"long\"")),
       "Data type long stated for the the communication&synchronization k is not currently supported by the ZemLO "
       "XML interface."},
      {app(tasks + channel(fifo_attrs("k", "p", "c", "token_size=\"0\""))),
       "Token size 0 stated for the communication&synchronization k has to be a positive integer number bigger than "
       "0 (bits)."},
      {app(tasks + channel(fifo_attrs("k", "p", "c", "token_size=\"-8\""))),
       "Token size -8 stated for the communication&synchronization k has to be a positive integer number bigger "
       "than 0 (bits)."},
      {app(tasks + channel(fifo_attrs("k", "p", "c", "token_size=\"abc\""))),
       "Token size abc stated for the communication&synchronization k has to be a positive integer number bigger "
       "than 0 (bits)."},
      {app(tasks + channel(fifo_attrs("k", "p", "c", "token_size=\"16bits\""))),
       "Token size 16bits stated for the communication&synchronization k has to be a positive integer number "
       "bigger than 0 (bits)."},
      {app(tasks + channel(fifo_attrs("k", "p", "c", "token_size=\"4294967296\""))),
       "Token size 4294967296 stated for the communication&synchronization k has to be a positive integer number "
       "bigger than 0 (bits)."},
      {app(tasks + channel(fifo_attrs("k", "p", "c", "token_size=\"_undefined\""))),
       "Parameter undefined was not found in the parameter list."},
      {app(tasks + channel(fifo_attrs("k", "p", "c"), fn("no_init", "init_function"))),
       "Symbol 'no_init' for init_function of Comm&&Synch 'k' could not be loaded from library " + kLib + "." +
           nothing_alike},
      {app(tasks + channel(fifo_attrs("k", "p", "c"), "<init_function name=\"fill_data\"/>")),
       "The object file which contains 'fill_data' init_function of Comm&&Synch 'k' was not provided."},
  });
}

// The rule behind these cases: an io channel has exactly one end in the environment, and a system
// channel has none.
TEST(ApplicationRefusals, ChannelRolesInOrder) {
  // Shared by all the cases, and it ends inside an open application element, which is why each
  // case closes that element itself.
  const std::string s = four_tasks();
  // Where both ends are unknown the source is reported, so the source is looked up first. e1 to e2
  // is refused with io="yes" and also without io, by two different messages. In the last case the
  // kind and the token type are wrong as well, but the unknown destination wins, so moving the
  // role checks after the attribute checks would break it.
  expect_refusals({
      {s + channel(fifo_attrs("k", "ghost", "also_ghost")) + "</application>",
       "Source Task ghost of communication&synchronization k was declared neither as a System Task, nor as an "
       "Environment Task."},
      {s + channel(fifo_attrs("k", "s1", "ghost")) + "</application>",
       "Destination Task 'ghost' of communication&synchronization 'k' was declared neither as a System Task, nor as "
       "an Environment Task."},
      {s + channel(fifo_attrs("k", "s1", "s2", "io=\"true\"")) + "</application>",
       "Both, Source Task 's1', and Destination Task s2 of I/O communication&synchronization 'k' are System "
       "Tasks.\n Either declare the communication&synchronization channel as a System channel, or either the source "
       "or the destination tasks as an Environment Tasks."},
      {s + channel(fifo_attrs("k", "e1", "e2", "io=\"yes\"")) + "</application>",
       "Both, Source Task e1, and Destination Task e2 of I/O communication&synchronization 'k' are Environment "
       "System Tasks.\n Either declare the communication&synchronization channel as an Environment channel, or "
       "either the source or the destination tasks as a System Tasks."},
      {s + channel(fifo_attrs("k", "e1", "e2")) + "</application>",
       "Both, Source Task 'e1', and Destination Task 'e2' of System (internal) communication&synchronization 'k' "
       "are Environment Tasks.\n Either declare the communication&synchronization channel as an Environment "
       "channel, or both source and the destination task as System Tasks."},
      {s + channel(fifo_attrs("k", "e1", "s1")) + "</application>",
       "Source Task 'e1 of System (internal) communication&synchronization 'k' is an Environment Tasks.\n Either "
       "declare the communication&synchronization channel as an I/O channel, or the source task as a System Task."},
      {s + channel(fifo_attrs("k", "s1", "e2", "io=\"no\"")) + "</application>",
       "Destination Task 'e2 of System (internal) communication&synchronization 'k' is an Environment Task.\n "
       "Either declare the communication&synchronization channel as an I/O channel, or the destination task as a "
       "System Task."},
      // The roles are checked before the channel kind and token type.
      {s + channel("name=\"k\" src=\"s1\" dest=\"ghost\" comm_type=\"bad\" comm_data_type=\"bad\"") +
           "</application>",
       "Destination Task 'ghost' of communication&synchronization 'k' was declared neither as a System Task, nor as "
       "an Environment Task."},
  });
}

// Shows that the flag given to create_application decides, not the contents of env_tasks_by_name.
TEST(ApplicationRefusals, EnvironmentTasksIgnoredWithoutTheFlag) {
  // The task is put into the map by hand because a real environment section would also make the
  // flag true. The channel itself would be valid: it is an io channel with one environment end and
  // one system end.
  ZEMLO_ISOLATED({
    // The environment builder's result is false: environment tasks are not
    // looked up, so an end that is no system task is "declared neither".
    env_tasks_by_name["outside"] = new task_info_t("outside", default_collaborative_functionality, ENV_TASK);
    xmlDoc* doc = zt::parse_xml("<system>" + app(task("s") + channel(fifo_attrs("k", "outside", "s", "io=\"true\""))) +
                                "</system>");
    std::vector<task_info_t*> tasks;
    const zt::report_record r = zt::thrown_error([&] {
      // Called directly and not through build, which would pass on the result of
      // create_environment.
      create_application(doc, tasks, channel_registries_t(), false);
    });
    EXPECT_EQ(r.text,
              "Source Task outside of communication&synchronization k was declared neither as a System Task, nor as "
              "an Environment Task.");
    EXPECT_TRUE(fifo_buffer_int.empty());  // no channel before all checks pass
    EXPECT_EQ(tasks.size(), 1u);           // the tasks made so far stay
  });
}

// After an error that does not throw, the builders must return by themselves instead of going on
// with null attributes.
TEST(ApplicationRefusals, NoCrashWhenErrorsDoNotThrow) {
  // Channel "k" lacks src, dest and the token type, but a single error is expected: the builder
  // leaves at the first one. "ok" stays registered, so a stopped build is not rolled back and can
  // leave part of the model in the global maps.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);  // errors are recorded and return to the builder
    const built_t b = build(app(task("p") + task("c") + channel(fifo_attrs("ok", "p", "c", "io=\"no\"")) +
                                channel("name=\"k\" comm_type=\"fifo_buffer\"") +
                                channel(fifo_attrs("after", "p", "c"))));
    EXPECT_EQ(b.io, 0u);
    EXPECT_EQ(zt::texts(SC_ERROR),
              (std::vector<std::string>{
                  "No source task (attribute src) was given to the communication&synchronization 'k'."}));
    EXPECT_EQ(fifo_buffer_int.count("ok"), 1u);
    EXPECT_EQ(fifo_buffer_int.count("k"), 0u);
    EXPECT_EQ(fifo_buffer_int.count("after"), 0u);  // the build stopped at the error
  });
  // The environment builder has to answer false here, although the section does hold a task: the
  // only one in it has no function and is not registered.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    EXPECT_FALSE(create_environment(zt::parse_xml("<system>" + env(task("e")) + "</system>"), env_tasks_by_name));
    EXPECT_EQ(zt::texts(SC_ERROR), (std::vector<std::string>{"No functionality for environment task e was provided."}));
  });
}

// Environment tasks have checks and messages of their own; above all, a function is required,
// while a system task without one gets the default body.
TEST(EnvironmentRefusals, TasksAndFunctions) {
  // Same joined path as in the application refusals, but it appears in the environment builder's
  // own message.
  const std::string missing = kDir + "libnot_there.so";
  // None of these descriptions has an application section. A case that the environment builder let
  // through would therefore fail in create_application with "No Task was read", and the text
  // comparison would expose it. An absent name attribute and an empty one are told apart: the
  // first is refused at once, while the second gets as far as the symbol lookup and leaves a gap
  // in the message.
  expect_refusals({
      {env("<task>" + fn("env_idle") + "</task>"),
       "While parsing the System Description file and creating Task instance.No name found for an environment "
       "task. This is currently an error in ZemLO, which obligues each environment task to have an identifier."},
      {env(task("e")), "No functionality for environment task e was provided."},
      {env(task("e", "<function file=\"" + kFile + "\" path=\"" + kDir + "\"/>")),
       "No name for environment task e function was provided."},
      {env(task("e", "<function name=\"env_idle\" path=\"" + kDir + "\"/>")),
       "No object file containing environment task e function was provided."},
      {env(task("e", "<function name=\"env_idle\" file=\"libnot_there.so\" path=\"" + kDir + "\"/>")),
       "The dynamic library " + missing + ", containing environment task e function 'env_idle', could not be "
       "opened." + loader_says(missing)},
      // An empty name passes the name check and fails at the symbol lookup.
      {env(task("e", "<function name=\"\" file=\"" + kFile + "\" path=\"" + kDir + "\"/>")),
       "Environment task function symbol  for environment task e could not be loaded from library " + kLib + "." +
           nothing_alike},
      {env(task("e", fn("no_such_env"))),
       "Environment task function symbol no_such_env for environment task e could not be loaded from library " +
           kLib + "." + nothing_alike},
      {env(task("_nope", fn("env_idle"))), "Parameter nope was not found in the parameter list."},
  });
}

// Verbose mode writes progress lines to standard output and sends the details through the report
// handler, so both are captured.
TEST(VerboseBuild, ProgressLinesAndReports) {
  // The two "Creating Task instance" lines are searched for as one string, so nothing else may be
  // printed to standard output between them. The unnamed channel appears as '' in the
  // init_function warning but as fifo_buffer_0 in the creation message, because its name is made
  // between those two steps. The reports are looked up one by one, so their order is left open.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    global_zemlo_xml_verbosity = true;
    const std::string absolute = "<function name=\"env_idle\" file=\"" + kLib + "\"/>";
    std::string out = zt::capture_stdout([&] {
      // Chosen to reach many messages in one build: a function without path, a task with inner
      // properties and one with properties given apart, a task without function, an unnamed io
      // channel with a token size, and a named system channel with an init function.
      build(env(task("sensor", absolute)) +
            app(task("t", fn("worker_job") + "<task_properties>" + wcet("2", "ms") +
                              "<WCEI value=\"10\"/></task_properties>") +
                task("d") + "<task_properties task_name=\"d\">" + wcet("1", "ms") + "</task_properties>" +
                channel("src=\"sensor\" dest=\"t\" io=\"true\" comm_type=\"fifo_buffer\" comm_data_type=\"char\" "
                        "token_size=\"8\"") +
                channel(fifo_attrs("k", "t", "d"), fn("fill_data", "init_function"))));
    });
    EXPECT_NE(out.find("zemlo-XML INFO: Reading Environment Task name sensor.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("zemlo-XML INFO: Creating Task instance t.\nzemlo-XML INFO: Creating Task instance d.\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(zt::has_report(SC_WARNING, "ZemLO/xml",
                               "No path for the object file containing environment task function sensor function "
                               "was provided. The file will be searched in the current directory."));
    EXPECT_TRUE(zt::has_report(SC_INFO, "ZemLO/xml", "Read WCET: 2 ms"));
    EXPECT_TRUE(zt::has_report(SC_INFO, "ZemLO/xml",
                               "No WCEI unit setting for task t. Instructions will be assumed by default. "));
    EXPECT_TRUE(zt::has_report(SC_INFO, "ZemLO/xml", "WCEI = 10 instructions."));
    EXPECT_TRUE(zt::has_report(SC_WARNING, "ZemLO/xml", "No function was found for Task 'd'."));
    EXPECT_TRUE(zt::has_report(SC_INFO, "ZemLO/xml",
                               "No task function was provided for task d. Default collaborative functionality is "
                               "assigned."));
    EXPECT_TRUE(zt::has_report(SC_WARNING, "ZemLO/xml", "Read properties of task d"));
    EXPECT_TRUE(zt::has_report(SC_INFO, "ZemLO/xml", "Read WCET: 1 ms"));
    EXPECT_TRUE(zt::has_report(
        SC_INFO, "ZemLO/xml",
        "Number of System-Level (PIM/Application) communication and synchronization elements: 2"));
    EXPECT_TRUE(zt::has_report(SC_WARNING, "ZemLO/xml",
                               "While parsing the System Description file and creating a PIM/Application "
                               "communication instance.No name found for the system-level connection."));
    EXPECT_TRUE(zt::has_report(SC_WARNING, "ZemLO/xml", "No init_function was found for Comm&&Synch ''."));
    EXPECT_TRUE(zt::has_report(SC_INFO, "ZemLO/xml",
                               "Creating Communication instance: src= sensor, dest= t, comm_type= fifo_buffer, "
                               "comm_data_type= char, token_size= 8, (auto-gen. name) name= fifo_buffer_0, io= "
                               "true.,"));
    EXPECT_TRUE(zt::has_report(SC_INFO, "ZemLO/xml",
                               "Creating Communication instance: src= t, dest= d, comm_type= fifo_buffer, "
                               "comm_data_type= int, name= k, io= false, with init function."));
    EXPECT_TRUE(zt::texts(SC_ERROR).empty());
    EXPECT_EQ(fifo_buffer_char.at("fifo_buffer_0")->get_message_size(), 8u);
  });
  // A second build for the messages that the first cannot produce, since that one has task
  // properties and channels.
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    global_zemlo_xml_verbosity = true;
    zt::capture_stdout([&] {
      // The file is absolute and no path is given, so the library opens even though the message
      // speaks of the current directory.
      build(app(task("t", "<function name=\"worker_job\" file=\"" + kLib + "\"/>")));
    });
    EXPECT_TRUE(zt::has_report(SC_INFO, "ZemLO/xml",
                               "No path for object file which contains 'worker_job' function' of Task 't' was "
                               "provided. The file will be searched in the current directory."));
    EXPECT_TRUE(zt::has_report(SC_WARNING, "ZemLO/xml", "No properties found for task t"));
    EXPECT_TRUE(zt::has_report(SC_WARNING, "ZemLO/xml", "No Comm_Synch elements read from XML input."));
  });
}

// A small application built from XML and simulated for 5 ms: the functions
// loaded from the task library run as task bodies, the channel's
// initialisation function fills it before the start, the environment task
// feeds an input channel, and a task without function runs the default body.
TEST(BuiltApplication, LoadedFunctionsRunInTheSimulation) {
  // Task indexes follow the document: 2 is the producer and 3 the worker, and they get periods of
  // 2 ms and 4 ms. The worker needs 1 ms: it runs from 900 us to 1 ms, gives way to the listener
  // for 100 us, and goes on from 1.1 ms to 2 ms. The default body starts at 2.8 ms, loses 3.0 to
  // 3.1 ms to the listener, and so completes its 1 ms at 3.9 ms, where the second line is printed.
  // A change to any WCET, period or priority shifts these times.
  ZEMLO_ISOLATED({
    const built_t b = build(
        env(task("stimulus", fn("env_stimulus"))) +
        app(task("listener", fn("listener_job") + "<task_properties>" + wcet("100", "us") + "</task_properties>") +
            task("consumer", fn("consumer_job")) +
            task("producer", fn("producer_job") + "<task_properties>" + wcet("500", "us") + "</task_properties>") +
            task("worker", fn("worker_job") + "<task_properties>" + wcet("1", "ms") + "</task_properties>") +
            task("idle", "<task_properties>" + wcet("1", "ms") + "</task_properties>") +
            "<task_properties task_name=\"consumer\">" + wcet("200", "us") + "</task_properties>" +
            channel(fifo_attrs("data", "producer", "consumer"), fn("fill_data", "init_function")) +
            channel(fifo_attrs("in", "stimulus", "listener", "io=\"true\""))));
    ASSERT_TRUE(b.env);
    ASSERT_EQ(b.io, 1u);
    ASSERT_EQ(b.tasks.size(), 5u);

    // The platform the later builders would make: one preemptive RTOS with
    // user priorities (listener first, idle last) on one processing element.
    b.tasks[2]->set_Period(ms(2));
    b.tasks[3]->set_Period(ms(4));
    for (unsigned k = 0; k < b.tasks.size(); ++k) b.tasks[k]->set_priority(k + 1);
    taskset_by_name_t* set = new taskset_by_name_t();
    for (task_info_t* t : b.tasks) (*set)[t->name()] = t;
    scheduler* rtos = zt::on_pe(new scheduler(set, "rtos"));
    rtos->set_preemptive();

    // The environment module of the driver: one thread per environment task.
    struct environment_module : sc_module {
      // Being an sc_module is what gives it the elaboration callback below; it has no ports or
      // processes of its own.
      explicit environment_module(sc_module_name n) : sc_module(n) {}
      // The kernel calls this once sc_start has begun elaboration, so the module must be created
      // before that. By then env_tasks_by_name has been filled by the builder.
      void before_end_of_elaboration() override {
        // Spawned straight from the loaded function pointer, so environment tasks run as plain
        // kernel threads and are not scheduled by the RTOS. This is why a stimulus can arrive at 1
        // ms while the worker holds the processor.
        for (auto& entry : env_tasks_by_name) sc_spawn(entry.second->get_functionality(), entry.first.c_str());
      }
    };
    new environment_module("env");

    global_zemlo_xml_verbosity = true;  // the default body prints its progress line
    set_global_simulation_time_limit(ms(5));
    const std::string out = zt::capture_stdout([] { sc_start(ms(5)); });

    // Priorities listener > consumer > producer > worker > idle, no
    // scheduling time: the consumer takes the initial token at once, the
    // producer's first job ends at 700 us, each stimulus preempts whoever
    // runs (the worker's first job ends at 2 ms instead of 1.9 ms), and the
    // default body of idle runs in the gaps from 2.8 ms on.
    EXPECT_EQ(by_instant(lib_log()),
              by_instant("filled data@0 s;consumed 100@0 s;produced 1@700 us;consumed 1@700 us;stimulus 10@1 ms;"
                         "heard 10@1 ms;worker@2 ms;stimulus 20@2 ms;heard 20@2 ms;produced 2@2600 us;"
                         "consumed 2@2600 us;stimulus 30@3 ms;heard 30@3 ms;produced 3@4500 us;consumed 3@4500 us;"));
    EXPECT_EQ(out,
              "zemlo-XML INFO: Task idle : Default collaborative functionality at 2800 us.\n"
              "zemlo-XML INFO: Task idle : Default collaborative functionality at 3900 us.\n");
    EXPECT_EQ(fifo_buffer_int.at("in")->get_IO_sense(), INPUT);
    EXPECT_GT(b.tasks[4]->get_occupation_time(), SC_ZERO_TIME);
  });
}
