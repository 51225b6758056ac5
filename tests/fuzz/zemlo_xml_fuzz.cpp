// libFuzzer target: a description, as zemlo-xml reads it, through the
// reader and every builder up to the end of elaboration.
//
// The kernel elaborates once per process and its registries only grow, so
// each input runs in a child forked for it: every input meets the fresh
// state a real run meets. The child stops before the simulation (the kernel
// runs processes on coroutine stacks that AddressSanitizer cannot follow).
// Coverage is what guides the fuzzer, and a child's counters die with it:
// the child copies the counters of this program (the front end is linked in
// statically) and of libzemlo into memory shared with the parent, which
// takes them back before libFuzzer reads them. A child that ends by a signal
// or a non-zero status (a sanitizer finding, a crash, an abort, the time
// limit) makes the parent abort, so that libFuzzer keeps the input as a
// crash. The child has a time limit of its own, and dies with the parent.
//
// Run it from the folder that holds libexample_tasks.so, as the seeds
// (examples/xml) expect.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <systemc>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "coverage_counters.h"
#include "zemlo.h"
#include "zemlo_xml_configuration.h"
#include "zemlo_xml_model.h"
#include "zemlo_xml_utils.h"

// The kernel library wants an sc_main; the fuzzer has its own main.
int sc_main(int, char*[]) { return 0; }

namespace {

// The counters of each instrumented module, and their copies shared with
// the children, one after the other.
coverage_counter_range modules[2];
uint8_t* shared_counters = nullptr;
std::size_t counters_size = 0;

// Seconds a child may take before it counts as a hang.
const unsigned child_time_limit = 10;

// What zemlo-xml does with a description up to the end of elaboration. RTOS
// tracing is left out: its files are named by the input and would be
// written anywhere.
void build_and_elaborate(const uint8_t* data, std::size_t size) {
  using namespace zemlo;
  sc_core::sc_report_handler::set_actions(sc_core::SC_INFO, sc_core::SC_DO_NOTHING);
  sc_core::sc_report_handler::set_actions(sc_core::SC_WARNING, sc_core::SC_DO_NOTHING);
  const std::string path = "/tmp/zemlo_xml_fuzz_" + std::to_string(getpid());
  const std::string sketch = path + "_sketch";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  try {
    xmlDoc* doc = read_xml_file(path.c_str());
    std::remove(path.c_str());
    if (doc == nullptr) return;
    global_zemlo_xml_verbosity = get_configured_zemlo_xml_verbosity(doc);
    const bool export_sketch = get_configured_export_sketch(doc);
    get_configured_sketch_file_name(doc);
    char no_file[] = "";
    system_model model;
    build_system_model(doc, no_file, no_file, model);
    if (export_sketch) {
      sketch_report.set_file_name(sketch.c_str());
      sketch_report.enable();
    }
    if (get_configured_functional_validation(doc)) enable_functional_validation();
    sc_core::sc_time sim_time;
    get_configured_sim_time(doc, sim_time);
    sc_core::sc_get_curr_simcontext()->elaborate();
  } catch (const sc_core::sc_report&) {
    // A refused description: the program's error document.
  }
  std::remove(path.c_str());
  std::remove((sketch + ".tex").c_str());
}

// Every module's counters into the shared copy (in the child), and back
// (in the parent, the larger value of each counter kept).
void copy_counters_to(uint8_t* to) {
  for (const coverage_counter_range& module : modules) {
    if (module.size != 0) std::memcpy(to, module.begin, module.size);
    to += module.size;
  }
}
void merge_counters_from(const uint8_t* from) {
  for (const coverage_counter_range& module : modules)
    for (std::size_t i = 0; i < module.size; ++i, ++from)
      if (*from > module.begin[i]) module.begin[i] = *from;
}

// In a child: its own time limit (libFuzzer's alarm handler, inherited,
// lets an alarm below its -timeout pass), and an end with the parent.
void limit_child(pid_t parent) {
  std::signal(SIGALRM, SIG_DFL);
  alarm(child_time_limit);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);  // the parent ended before prctl
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  modules[0] = program_coverage_counters();
  modules[1] = zemlo_library_coverage_counters();
  counters_size = modules[0].size + modules[1].size;
  if (counters_size == 0) return 0;
  void* memory = mmap(nullptr, counters_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    std::perror("zemlo_xml_fuzz: shared memory for the coverage counters");
    std::exit(1);
  }
  shared_counters = static_cast<uint8_t*>(memory);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The child's messages (the parser's diagnostics on every malformed input,
  // the builders' verbose output) are kept only to be shown with a finding.
  const std::string messages = "/tmp/zemlo_xml_fuzz_messages_" + std::to_string(getpid());
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("zemlo_xml_fuzz: fork");
    std::abort();
  }
  if (child == 0) {
    limit_child(parent);
    const int fd = open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
    }
    build_and_elaborate(data, size);
    if (counters_size != 0) copy_counters_to(shared_counters);
    std::fflush(nullptr);
    _exit(0);  // no destructors of the kernel's globals, as in a run that ends here
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    FILE* shown = std::fopen(messages.c_str(), "r");
    for (int c; shown != nullptr && (c = std::fgetc(shown)) != EOF;) std::fputc(c, stderr);
    if (shown != nullptr) std::fclose(shown);
  }
  std::remove(messages.c_str());
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    if (counters_size != 0) merge_counters_from(shared_counters);
    return 0;
  }
  if (WIFSIGNALED(status))
    std::fprintf(stderr, "zemlo_xml_fuzz: the child ended by signal %d%s\n", WTERMSIG(status),
                 WTERMSIG(status) == SIGALRM ? " (it ran longer than the time limit of the input)" : "");
  else
    std::fprintf(stderr, "zemlo_xml_fuzz: the child ended with status %d (a sanitizer finding or a crash)\n",
                 WEXITSTATUS(status));
  std::abort();
}
