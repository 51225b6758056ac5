#include "zemlo_xml_timeout.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "create_output.h"
#include "xml_report.h"
#include "zemlo_xml_utils.h"

// A run can be stuck anywhere: in a builder, in the kernel, in task code
// that never calls the library. So the time-out does not ask the run to
// stop: a timer signal, sent to the thread that runs sc_main (the kernel
// runs every process in that thread), suspends whatever runs there, and
// its handler writes the error document and leaves with _exit. The thread
// never resumes, so no other writer can touch the document meanwhile, and
// nothing runs that the signal may have interrupted halfway (no allocation,
// no stdio, no destructor): the handler only uses async-signal-safe calls
// on data made before the timer was armed.

namespace zemlo {

namespace {

// What the handler uses: made once, before the timer is armed, and never
// freed (it may fire while static objects are destroyed at exit).
struct timeout_action_t {
  std::string document;  // the error document, as create_MULTICUBE_error_output writes it
  std::string path;      // the output path
  std::string part;      // where the document is written before it takes the path ("": at the path itself)
  int directory;         // where a relative path is taken from (AT_FDCWD when it cannot be kept)
  std::string notice;    // the reason, for the standard output, as an error report is printed
  std::string reason;    // the reason's line, for the standard error, as after any error document
  std::string failure;   // for the standard error, when the document cannot be written
};
const timeout_action_t* action = nullptr;

// The value the timer sends with its signal: anything else that sends the
// signal does not end the run.
int timer_cookie;

// Async-signal-safe calls only. A regular file is written whole beside the
// path and made durable before it takes the path, as the other writers do;
// one that cannot be written whole is removed. A pipe without reader is not
// waited for (O_NONBLOCK).
void on_timeout(int, siginfo_t* info, void*) {
  if (info == nullptr || info->si_code != SI_TIMER || info->si_value.sival_ptr != &timer_cookie) return;
  const timeout_action_t& a = *action;
  const char* target = a.part.empty() ? a.path.c_str() : a.part.c_str();
  const int fd = openat(a.directory, target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  bool written = fd >= 0 && write_whole(fd, a.document);
  if (fd >= 0) {
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (written && regular && fsync(fd) != 0) written = false;
    if (close(fd) != 0) written = false;
    if (written && !a.part.empty() && renameat(a.directory, target, a.directory, a.path.c_str()) != 0)
      written = false;
    if (!written && regular) unlinkat(a.directory, target, 0);
  }
  // What the run had buffered for the standard output is lost: flushing it
  // is not safe here.
  write_whole(STDOUT_FILENO, a.notice);
  if (written) {
    write_whole(STDERR_FILENO, a.reason);
    _exit(timed_out_status);
  }
  write_whole(STDERR_FILENO, a.failure);
  _exit(1);
}

// The handler runs on a stack of its own: the thread may be on the small
// stack of a kernel process when the signal comes.
bool use_own_signal_stack() {
  const std::size_t size = 64 * 1024;
  stack_t stack;
  stack.ss_sp = new char[size];  // kept for the rest of the run
  stack.ss_size = size;
  stack.ss_flags = 0;
  return sigaltstack(&stack, nullptr) == 0;
}

}  // namespace

std::string timed_out_reason(unsigned seconds) {
  const std::string s = std::to_string(seconds);
  return "Timed out: the run was still going after " + s + " s of wall time (--timeout=" + s + "), so it was ended.";
}

void arm_run_timeout(unsigned seconds, const char* output_path) {
  const std::string reason = timed_out_reason(seconds);
  const int directory = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  const std::string path = output_path != nullptr ? output_path : "";
  // A device or a pipe at the path is written as it is.
  struct stat st;
  const bool stream = stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  action = new timeout_action_t{MULTICUBE_error_output_text(false, reason.c_str()), path,
                                stream || path.empty() ? "" : path + ".part",
                                directory >= 0 ? directory : AT_FDCWD, reason + "\n",
                                MULTICUBE_error_reason_line(reason.c_str()) + "\n",
                                "zemlo-xml: the run timed out, and the output document '" + path +
                                    "' could not be written.\n"};

  const int signal_number = SIGRTMIN;
  struct sigaction handler;
  std::memset(&handler, 0, sizeof handler);
  handler.sa_sigaction = on_timeout;
  handler.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigfillset(&handler.sa_mask);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signal_number);

  struct sigevent event;
  std::memset(&event, 0, sizeof event);
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = signal_number;
  event.sigev_value.sival_ptr = &timer_cookie;
#ifdef sigev_notify_thread_id
  event.sigev_notify_thread_id = gettid();
#else
  event._sigev_un._tid = gettid();
#endif
  timer_t timer;
  struct itimerspec when;
  std::memset(&when, 0, sizeof when);
  when.it_value.tv_sec = static_cast<time_t>(seconds);

  const std::string option = std::to_string(seconds) + " s (--timeout=" + std::to_string(seconds) + ")";
  if (action->document.empty()) {
    ZEMLO_XML_ERROR("The time-out of " + option + " could not be set: its error document could not be made.");
    return;
  }
  errno = 0;
  if (!use_own_signal_stack() || sigaction(signal_number, &handler, nullptr) != 0 ||
      (errno = pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr)) != 0 ||
      timer_create(CLOCK_MONOTONIC, &event, &timer) != 0 || timer_settime(timer, 0, &when, nullptr) != 0)
    ZEMLO_XML_ERROR("The time-out of " + option + " could not be set: " + std::strerror(errno) + ".");
}

}  // namespace zemlo
