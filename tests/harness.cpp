/*
 * Runs each model in a child process and gives tests the means to build tasks, collect reports and
 * follow task states. The captured reports, the error mode and the table of task bodies are
 * globals of one process, so a child changes only its own copies. Checks on them therefore belong
 * inside the body passed to run_isolated, which hands back an exit status and the child's standard
 * error text. Within a body, capture_reports comes first, then the model is built and started,
 * then the records are read.
 */
#include "harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

using namespace sc_core;

namespace zt {

namespace {
// Far above any model of the suite (the slowest takes about a second).
const unsigned isolated_model_time_out_seconds = 60;

std::vector<report_record> captured;
bool errors_throw = false;

// The report is recorded before any throw, so the error that ends a run is in the list too.
// Masking with SC_THROW drops the logging part of the actions.
void capturing_handler(const sc_report& rep, const sc_actions& actions) {
  captured.push_back(
      {rep.get_severity(), rep.get_msg_type(), rep.get_msg(), rep.get_file_name(), rep.get_line_number()});
  if (errors_throw && rep.get_severity() >= SC_ERROR) sc_report_handler::default_handler(rep, actions & SC_THROW);
}

std::map<std::string, std::function<void()>>& bodies() {
  static std::map<std::string, std::function<void()>> table;
  return table;
}

// Shared entry function of all tasks from make_task. The running task's name selects the function,
// so name() must equal the name given there.
void scripted_body() {
  zemlo::task_info_t* task = zemlo::find_task_of_current_process();
  if (task == nullptr) {
    ADD_FAILURE() << "scripted body run outside a task";
    return;
  }
  bodies()[task->name()]();
}
}  // namespace

// Earlier records are kept, not cleared. SC_THROW must be among the error actions, because the
// handler passes on only that bit.
void capture_reports(bool errors_stop_run) {
  errors_throw = errors_stop_run;
  sc_report_handler::set_handler(capturing_handler);
  sc_report_handler::set_actions(SC_ERROR, SC_THROW | SC_LOG);
}

const std::vector<report_record>& reports() { return captured; }

std::vector<std::string> texts(sc_severity severity) {
  std::vector<std::string> out;
  for (const auto& r : captured)
    if (r.severity == severity) out.push_back(r.text);
  return out;
}

bool has_report(sc_severity severity, const std::string& type, const std::string& text) {
  for (const auto& r : captured)
    if (r.severity == severity && r.type == type && r.text == text) return true;
  return false;
}

std::string start_until_error(const sc_time& t) {
  try {
    // sc_start() without a time runs until no activity is left, whereas passing a zero time would
    // run just one delta cycle.
    if (t == SC_ZERO_TIME)
      sc_start();
    else
      sc_start(t);
  } catch (const sc_report& rep) {
    return rep.get_msg();
  }
  return "";
}

int run_isolated(const std::function<void()>& body) {
  // Text still buffered at the fork would exist in both processes and be printed twice.
  std::cout.flush();
  std::fflush(nullptr);
  // The child's standard error goes to a file, shown after it ends and read
  // for sanitizer reports.
  char errors_path[] = "/tmp/zemlo_child_errors_XXXXXX";
  const int errors_fd = mkstemp(errors_path);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (errors_fd >= 0) dup2(errors_fd, STDERR_FILENO);
    // A model that never ends fails its test instead of holding up the suite.
    alarm(isolated_model_time_out_seconds);
    int code = 0;
    try {
      body();
    } catch (const sc_report& rep) {
      std::cout << "uncaught report: " << rep.what() << std::endl;
      code = 2;
    } catch (const std::exception& e) {
      std::cout << "uncaught exception: " << e.what() << std::endl;
      code = 2;
    }
    // A failed expectation is noted only in the child's copy of gtest, so the exit code has to
    // carry it to the parent.
    if (code == 0 && ::testing::Test::HasFailure()) code = 1;
    std::cout.flush();
    std::fflush(nullptr);
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (errors_fd >= 0) {
    close(errors_fd);
    const std::string errors = read_file(errors_path);
    unlink(errors_path);
    std::cerr << errors << std::flush;
    // The undefined behaviour sanitizer can print its finding and let the program go on to exit
    // with 0, so the text is searched as well as the status.
    if (errors.find("runtime error:") != std::string::npos)
      ADD_FAILURE() << "a sanitizer report in the model's child process (above)";
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
    std::cout << "the model did not end within " << isolated_model_time_out_seconds << " s" << std::endl;
  // A death by signal maps above 128 as in a shell: SIGABRT, 6 on Linux, gives 134.
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Redirects the descriptor itself, which catches both std::cout and printf. The flush before keeps
// older text out of the file, and the one after gets fn's text in before descriptor 1 is restored.
std::string capture_stdout(const std::function<void()>& fn) {
  std::cout.flush();
  std::fflush(stdout);
  char path[] = "/tmp/zemlo_stdout_XXXXXX";
  int fd = mkstemp(path);
  int saved = dup(1);
  dup2(fd, 1);
  fn();
  std::cout.flush();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(fd);
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  unlink(path);
  return ss.str();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

zemlo::task_info_t* make_task(const char* name, std::function<void()> body) {
  // A second task of the same name replaces the first one's body.
  bodies()[name] = std::move(body);
  return new zemlo::task_info_t(name, scripted_body, zemlo::SYSTEM_TASK);
}

void periodic_body() {
  for (;;) {
    zemlo::consume_WCET();
    zemlo::wait_period();
  }
}

zemlo::task_info_t* periodic_task(const char* name, sc_time wcet, sc_time period) {
  auto* t = new zemlo::task_info_t(name, periodic_body, zemlo::SYSTEM_TASK);
  t->set_WCET(wcet);
  t->set_Period(period);
  return t;
}

// The states as users observe them: a state that lasts no time (replaced
// within its instant) is left out, and so is a repeat of the state before.
std::vector<std::pair<sc_time, char>>* record_states(zemlo::task_info_t* task) {
  // On the heap because the spawned process keeps writing to it after this function returns.
  auto* states = new std::vector<std::pair<sc_time, char>>();
  sc_spawn_options opts;
  opts.spawn_method();
  opts.set_sensitivity(&task->state_signal);  // and once at the start, for the first state
  sc_spawn(
      [states, task] {
        const sc_time now = sc_time_stamp();
        const char state = static_cast<char>(task->state_signal.read());
        // With W since 0 ms, a change to R at 5 ms adds an entry. If W returns within that same
        // instant, R is popped and W equals the last state, leaving one unbroken W from 0 ms.
        if (!states->empty() && states->back().first == now) states->pop_back();
        if (states->empty() || states->back().second != state) states->push_back({now, state});
      },
      sc_gen_unique_name("state_recorder"), &opts);
  return states;
}

std::string state_letters(const std::vector<std::pair<sc_time, char>>& states) {
  std::string s;
  for (const auto& st : states) s += st.second;
  return s;
}

zemlo::scheduler* on_pe(zemlo::scheduler* s) {
  // The generated name lets one model hold several such elements.
  s->map_to(new zemlo::processing_element(sc_gen_unique_name("pe")));
  return s;
}

std::string printed(const zemlo::phy_link_t& link) {
  std::ostringstream os;
  os << link;
  return os.str();
}

zemlo::taskset_by_name_t* taskset_of(std::initializer_list<zemlo::task_info_t*> list) {
  auto* set = new zemlo::taskset_by_name_t();
  for (zemlo::task_info_t* t : list) (*set)[t->name()] = t;
  return set;
}

}  // namespace zt

// The kernel library wants an sc_main; tests run their models from gtest
// instead, in forked children, and never call it.
int sc_main(int, char*[]) { return 0; }
