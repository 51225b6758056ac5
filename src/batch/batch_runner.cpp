#include "batch_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <systemc>

#include <stdio_ext.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "parse_zemlo_xml_command.h"
#include "point_list.h"
#include "zemlo_version.h"
#include "zemlo_xml_utils.h"

namespace zemlo {

namespace {

// ---------------------------------------------------------------- options

// The most points run at once.
const unsigned max_jobs = 1024;
// A line longer than this is refused (a run's arguments are at most 500
// characters each).
const std::size_t max_line_length = 65536;
// How long a point may outlast its own time-out, which writes its error
// document and ends it, before the batch kills it.
const unsigned overdue_seconds = 10;
// The points whose reason the summary shows.
const unsigned failures_shown = 5;

struct batch_options_t {
  std::string list;    // "-": the standard input
  unsigned jobs = 1;
  unsigned timeout = 0;  // 0: none
  std::string joblog;  // "": none
};

bool read_options(int argc, char* argv[], batch_options_t& options, std::string& fault) {
  bool listed = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (const char* list = option_value(arg, "batch")) {
      options.list = list;
      listed = true;
    } else if (const char* jobs = option_value(arg, "jobs")) {
      char* end = nullptr;
      errno = 0;
      const unsigned long n = std::strtoul(jobs, &end, 10);
      if (jobs[0] < '0' || jobs[0] > '9' || *end != '\0' || errno != 0 || n < 1 || n > max_jobs)
        return fault = std::string("--jobs=") + jobs + ": the points run at once must be a whole number from 1 to " +
                       std::to_string(max_jobs),
               false;
      options.jobs = static_cast<unsigned>(n);
    } else if (const char* timeout = option_value(arg, "timeout")) {
      std::string why;
      if (!timeout_seconds_of(arg, timeout, options.timeout, why)) return fault = why, false;
    } else if (const char* joblog = option_value(arg, "joblog")) {
      options.joblog = joblog;
      if (options.joblog.empty()) return fault = "--joblog= names no file", false;
    } else if (std::strncmp(arg, "--", 2) != 0) {
      return fault = std::string("'") + arg +
                     "': a batch takes its points from its list, one a line with its description; give none on "
                     "the command line",
             false;
    } else {
      return fault = std::string("'") + arg +
                     "' is not an option of a batch (--batch=, --jobs=, --timeout=, --joblog=); a point's own "
                     "options go on its line of the list",
             false;
    }
  }
  if (!listed || options.list.empty()) return fault = "--batch= names no list of points", false;
  return true;
}

// ---------------------------------------------------------------- the list

// Reads the list a line at a time, as it comes: a list fed by another
// program starts its first point at once, and a long list is never held
// (the buffer holds at most one line and one read).
class line_reader_t {
 public:
  explicit line_reader_t(int fd) : fd_(fd) {}
  int fd() const { return fd_; }
  // Every line read, the list at its end.
  bool ended() const { return ended_ && start_ == buffer_.size(); }
  // One read of what is there; false on a read error (errno set).
  bool fill() {
    char chunk[65536];
    ssize_t n;
    do n = read(fd_, chunk, sizeof chunk);
    while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    if (n == 0) {
      ended_ = true;
      return true;
    }
    const char* from = chunk;
    const char* const to = chunk + n;
    if (dropping_) {  // the rest of a line too long
      const char* end = static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(to - from)));
      if (end == nullptr) return true;
      dropping_ = false;
      from = end + 1;
    }
    buffer_.erase(0, start_);
    start_ = 0;
    buffer_.append(from, to);
    return true;
  }
  // The next line, without its end (the last one may lack it; a carriage
  // return before it goes too); false when none is whole yet. A line over
  // max_line_length comes back cut there, too_long set, its rest dropped.
  bool next(std::string& line, bool& too_long) {
    const std::size_t end_of_line = buffer_.find('\n', start_);
    const bool whole = end_of_line != std::string::npos;
    const std::size_t end = whole ? end_of_line : buffer_.size();
    too_long = end - start_ > max_line_length;
    if (!whole && !too_long && !(ended_ && end > start_)) return false;
    line.assign(buffer_, start_, std::min(end - start_, max_line_length));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!whole && !ended_) {
      dropping_ = true;
      buffer_.clear();
      start_ = 0;
    } else {
      start_ = whole ? end_of_line + 1 : end;
    }
    return true;
  }

 private:
  int fd_;
  std::string buffer_;
  std::size_t start_ = 0;  // where the next line begins
  bool ended_ = false;
  bool dropping_ = false;
};

// ---------------------------------------------------------------- files

std::string os_error() { return std::strerror(errno); }

// Writes a small file whole or not at all: a temporary file beside it,
// renamed onto it. False, with errno's reason in fault.
bool write_file_whole(const std::string& path, const std::string& text, std::string& fault) {
  const std::string part = path + ".part";
  const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fault = os_error(), false;
  bool ok = write_whole(fd, text);
  if (!ok) fault = os_error();
  if (close(fd) != 0 && ok) ok = false, fault = os_error();
  if (ok && rename(part.c_str(), path.c_str()) != 0) ok = false, fault = os_error();
  if (!ok) unlink(part.c_str());
  return ok;
}

// The last line with text of a log (its last few kilobytes), "" when there
// is none: the reason a run that failed gives last.
std::string last_line(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  struct stat st;
  std::string tail;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t size = st.st_size;
    const off_t from = size > 4096 ? size - 4096 : 0;
    tail.resize(static_cast<std::size_t>(size - from));
    const ssize_t n = pread(fd, &tail[0], tail.size(), from);
    tail.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  close(fd);
  std::size_t end = tail.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return "";
  const std::size_t start = tail.rfind('\n', end);
  return tail.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// ---------------------------------------------------------------- a point's process

// The prepared process's private memory that holds only zeros, handed to
// each point as fresh zero pages rather than as a copy.
struct zero_range_t {
  void* start;
  std::size_t size;
};

// Private memory costs each point the copy of its page table entries at the
// fork and their tear-down at the exit. The largest part of the prepared
// process's is a scratch buffer of the kernel library, made and cleared as
// it loads and never written by a batch. Such memory (large anonymous
// mappings whose pages, but for the first, which may hold the allocator's
// header, are all zero) is given to each child as fresh zero pages: the
// same contents, at no copy. The batch keeps it read-only, so that a write
// of its own would stop it at once rather than leave its points other
// contents; each point makes it writable again.
std::vector<zero_range_t> hand_zero_memory_fresh() {
  std::vector<zero_range_t> ranges;
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return ranges;
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  char line[4096];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long start = 0, end = 0, offset = 0, inode = 0;
    char perms[8], device[32];
    int name = 0;
    if (std::sscanf(line, "%lx-%lx %7s %lx %31s %lu %n", &start, &end, perms, &offset, device, &inode, &name) < 6)
      continue;
    const bool anonymous = inode == 0 && (line[name] == '\n' || line[name] == '\0');
    if (!anonymous || std::strcmp(perms, "rw-p") != 0 || end - start < 64 * page) continue;
    const auto* first = reinterpret_cast<const unsigned long*>(start + page);
    const auto* last = reinterpret_cast<const unsigned long*>(end);
    bool zero = true;
    for (const unsigned long* word = first; zero && word < last; ++word) zero = *word == 0;
    void* rest = reinterpret_cast<void*>(start + page);
    const std::size_t size = end - start - page;
    if (zero && madvise(rest, size, MADV_WIPEONFORK) == 0) {
      if (mprotect(rest, size, PROT_READ) == 0)
        ranges.push_back({rest, size});
      else
        madvise(rest, size, MADV_KEEPONFORK);
    }
  }
  std::fclose(maps);
  return ranges;
}

// What a run of its own prints before its main: the library's banner as it
// is loaded, then the kernel's, as SystemC's pln() prints it (once a
// process, so the prepared process has printed both already).
void print_start_banners() {
  if (!zemlo_version::banner_disabled()) zemlo_version::print();
  bool quiet = std::getenv("SYSTEMC_DISABLE_COPYRIGHT_MESSAGE") != nullptr;
  if (const char* setting = std::getenv("SC_COPYRIGHT_MESSAGE")) quiet = std::strcmp(setting, "DISABLE") == 0;
  if (quiet) return;
  const char* const indent = "        ";
  std::cerr << std::endl << indent << sc_core::sc_version() << std::endl;
  std::istringstream copyright(sc_core::sc_copyright());
  for (std::string line; std::getline(copyright, line);) std::cerr << indent << line << std::endl;
  if (std::getenv("SYSTEMC_REGRESSION") != nullptr) std::cerr << "SystemC Simulation" << std::endl;
}

// Turns the child into the process a run of its own would be: the signals
// as a new program has them, its own process group (an interrupt of the
// batch is the batch's to hand on), its end with the batch's, the first
// victim should memory run out, nothing to read, its log as its standard
// output and error (the batch's own when log_fd < 0), and the banners.
void become_point(pid_t batch, const sigset_t& mask, int log_fd, const std::vector<int>& batch_fds,
                  const std::vector<zero_range_t>& fresh) {
  for (const zero_range_t& r : fresh) mprotect(r.start, r.size, PROT_READ | PROT_WRITE);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE}) signal(s, SIG_DFL);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != batch) _exit(128 + SIGKILL);  // the batch ended before this line
  const int oom = open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC);
  if (oom >= 0) {
    write_whole(oom, "1000", 4);
    close(oom);
  }
  for (int fd : batch_fds) close(fd);
  const int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd >= 0 && null_fd != STDIN_FILENO) {
    dup2(null_fd, STDIN_FILENO);
    close(null_fd);
  }
  if (log_fd >= 0) {
    dup2(log_fd, STDOUT_FILENO);
    dup2(log_fd, STDERR_FILENO);
    close(log_fd);
  }
  // Buffered as the standard output of a program started on that file: a
  // buffer the batch made for its own standard output took that one's kind
  // (none made: the point's first write makes its own).
  if (__fbufsize(stdout) > 0) setvbuf(stdout, nullptr, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, 0);
  print_start_banners();
}

// ---------------------------------------------------------------- outcomes

struct running_t {
  pid_t pid;
  point_line_t point;
  timespec started;
  double deadline;  // seconds of the monotonic clock; 0: none
  bool overdue;     // killed at its deadline
};

double seconds_since(const timespec& t) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - t.tv_sec) + static_cast<double>(now.tv_nsec - t.tv_nsec) * 1e-9;
}

double monotonic_now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string signal_name(int s) {
  const char* abbrev = sigabbrev_np(s);
  return abbrev != nullptr ? std::string("SIG") + abbrev : "signal " + std::to_string(s);
}

std::string fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

class batch_t {
 public:
  batch_t(const batch_options_t& options, int list_fd, int joblog_fd, std::vector<zero_range_t> fresh)
      : options_(options), reader_(list_fd), joblog_fd_(joblog_fd), fresh_(std::move(fresh)) {
    list_name_ = options.list == "-" ? "standard input" : options.list;
  }

  // Runs the points; returns false in the batch once they have all ended,
  // true in the child of a point, with the point's arguments.
  bool run(int signal_fd, const sigset_t& child_mask, std::vector<std::string>& child_arguments);

  int finish();

  // A file of the batch's own, which no point may write.
  void keep_from_points(const std::string& path, const std::string& what) { files_.reserve(path, what); }

 private:
  void refuse(unsigned line, const std::string& fault) {
    std::cerr << "zemlo-xml: " << list_name_ << ":" << line << ": " << fault << "; the line is not run."
              << std::endl;
    ++refused_;
    record_job(line, 0.0, 0.0, "", "", "refused: " + fault);
  }
  // The point's line, read and made ready to run (its log open, an old
  // status removed); false when it is refused.
  bool ready(const std::string& text, unsigned number, point_line_t& point, int& log_fd);
  void ended(running_t& r, int wait_status, const rusage& usage);
  void reap();
  void stop_all();
  void record_job(unsigned line, double seconds, double processor, const std::string& status,
                  const std::string& output, const std::string& outcome);

  batch_options_t options_;
  line_reader_t reader_;
  int joblog_fd_;
  std::vector<zero_range_t> fresh_;
  std::string list_name_;
  written_files_t files_;
  std::vector<running_t> running_;
  unsigned line_ = 0;
  int stopped_by_ = 0;
  bool faulted_ = false;  // a point's status could not be recorded, or the list could not be read
  unsigned refused_ = 0, with_metrics_ = 0, with_error_ = 0, without_ = 0;
  std::vector<std::string> failures_;
};

void batch_t::record_job(unsigned line, double seconds, double processor, const std::string& status,
                         const std::string& output, const std::string& outcome) {
  if (joblog_fd_ < 0) return;
  std::string row = std::to_string(line) + "\t" + status + "\t" + fixed(seconds, 3) + "\t" + fixed(processor, 3) +
                    "\t" + output + "\t" + outcome + "\n";
  if (!write_whole(joblog_fd_, row)) {
    std::cerr << "zemlo-xml: cannot write the job log " << options_.joblog << ": " << os_error() << std::endl;
    faulted_ = true;
    joblog_fd_ = -1;
  }
}

bool batch_t::ready(const std::string& text, unsigned number, point_line_t& point, int& log_fd) {
  std::string fault;
  if (text.find('\0') != std::string::npos) fault = "the line holds a NUL character";
  if (fault.empty() && read_point_line(text, number, options_.timeout, point, fault)) {
    std::vector<char*> argv{const_cast<char*>("zemlo-xml")};
    for (std::string& a : point.arguments) argv.push_back(&a[0]);
    files_.claim(point, scan_command_paths(static_cast<int>(argv.size()), argv.data()).inputs, fault);
  }
  if (fault.empty() && !point.status.empty()) {
    // A status left by an earlier run must never pass for this one's.
    if (unlink(point.status.c_str()) != 0 && errno != ENOENT)
      fault = "its old status file " + point.status + " cannot be removed: " + os_error();
    else if (access(folder_of(point.status).c_str(), W_OK) != 0)
      fault = "its status file " + point.status + " cannot be written: " + os_error();
  }
  log_fd = -1;
  if (fault.empty() && !point.log.empty()) {
    log_fd = open(point.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (log_fd < 0) fault = "its log " + point.log + " cannot be written: " + os_error();
  }
  if (fault.empty()) return true;
  refuse(number, fault);
  return false;
}

void batch_t::ended(running_t& r, int wait_status, const rusage& usage) {
  const point_line_t& p = r.point;
  const double seconds = seconds_since(r.started);
  const double processor = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  int status = 0;
  std::string outcome;
  if (WIFEXITED(wait_status)) {
    status = WEXITSTATUS(wait_status);
    const bool document = file_exists(p.output);
    if (status == 0 && document) {
      outcome = "metrics document";
      ++with_metrics_;
    } else if (status == 255 && document) {
      outcome = "error document";
      ++with_error_;
    } else {
      outcome = "no document";
      ++without_;
    }
  } else {
    status = 128 + WTERMSIG(wait_status);
    outcome = r.overdue ? "killed " + std::to_string(overdue_seconds) + " s after its time-out of " +
                              std::to_string(p.timeout) + " s, which did not end it"
                        : "killed by signal " + signal_name(WTERMSIG(wait_status));
    ++without_;
  }
  if (!p.status.empty()) {
    std::string fault;
    if (!write_file_whole(p.status, std::to_string(status) + "\n", fault)) {
      std::cerr << "zemlo-xml: " << list_name_ << ":" << p.number << ": the status " << status
                << " of the point cannot be written to " << p.status << ": " << fault << std::endl;
      faulted_ = true;
    }
  }
  record_job(p.number, seconds, processor, std::to_string(status), p.output, outcome);
  if (outcome != "metrics document" && failures_.size() < failures_shown) {
    // A run that refuses its inputs or writes the error document ends its
    // log with why.
    const bool says_why = WIFEXITED(wait_status) && (status == 1 || status == 255);
    const std::string reason = p.log.empty() || !says_why ? "" : last_line(p.log);
    failures_.push_back("line " + std::to_string(p.number) + ": status " + std::to_string(status) + ", " + outcome +
                        (reason.empty() ? "" : ": " + reason));
  }
}

void batch_t::reap() {
  for (;;) {
    int wait_status = 0;
    rusage usage;
    const pid_t pid = wait4(-1, &wait_status, WNOHANG, &usage);
    if (pid <= 0) return;
    for (std::size_t i = 0; i < running_.size(); ++i) {
      if (running_[i].pid != pid) continue;
      if (stopped_by_ == 0 || !WIFSIGNALED(wait_status)) ended(running_[i], wait_status, usage);
      running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
}

// The batch was told to stop: its running points are killed and leave no
// status (they have not run; a later batch runs them again).
void batch_t::stop_all() {
  reap();  // those that ended on their own keep their outcome
  for (running_t& r : running_) kill(-r.pid, SIGKILL);
  for (running_t& r : running_) {
    int wait_status;
    while (waitpid(r.pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
  }
  running_.clear();
}

bool batch_t::run(int signal_fd, const sigset_t& child_mask, std::vector<std::string>& child_arguments) {
  const pid_t self = getpid();
  for (;;) {
    // Start points while there is room and a line.
    while (stopped_by_ == 0 && running_.size() < options_.jobs) {
      std::string text;
      bool too_long = false;
      if (!reader_.next(text, too_long)) break;
      ++line_;
      if (too_long) {
        refuse(line_, "the line is longer than " + std::to_string(max_line_length) + " characters");
        continue;
      }
      if (is_blank_or_comment(text)) continue;
      point_line_t point;
      int log_fd = -1;
      if (!ready(text, line_, point, log_fd)) continue;
      std::cout.flush();
      std::cerr.flush();
      std::fflush(nullptr);  // nothing buffered is written twice
      timespec started;
      clock_gettime(CLOCK_MONOTONIC, &started);
      const pid_t pid = fork();
      if (pid == 0) {
        std::vector<int> own{signal_fd};
        if (reader_.fd() != STDIN_FILENO) own.push_back(reader_.fd());  // the standard input is replaced
        if (joblog_fd_ >= 0) own.push_back(joblog_fd_);
        become_point(self, child_mask, log_fd, own, fresh_);
        child_arguments = point.arguments;
        return true;
      }
      if (log_fd >= 0) close(log_fd);
      // The child makes its group too; whichever comes first, the batch can
      // stop the point's whole group from now on.
      if (pid > 0) setpgid(pid, pid);
      if (pid < 0) {
        refuse(line_, "no process could be started for it: " + os_error());
        continue;
      }
      const double deadline =
          point.timeout == 0 ? 0.0 : monotonic_now() + static_cast<double>(point.timeout + overdue_seconds);
      running_.push_back(running_t{pid, std::move(point), started, deadline, false});
    }
    if (running_.empty() && (stopped_by_ != 0 || reader_.ended())) return false;

    pollfd fds[2] = {{signal_fd, POLLIN, 0}, {reader_.fd(), POLLIN, 0}};
    const bool wants_lines = stopped_by_ == 0 && running_.size() < options_.jobs && !reader_.ended();
    int wait_ms = -1;
    const double now = monotonic_now();
    for (const running_t& r : running_)
      if (r.deadline > 0 && !r.overdue) {
        const int ms = r.deadline <= now ? 0 : static_cast<int>((r.deadline - now) * 1000) + 1;
        wait_ms = wait_ms < 0 ? ms : std::min(wait_ms, ms);
      }
    const int ready_count = poll(fds, wants_lines ? 2 : 1, wait_ms);
    if (ready_count < 0 && errno != EINTR) {
      std::cerr << "zemlo-xml: the batch cannot wait for its points: " << os_error() << std::endl;
      faulted_ = true;
      stopped_by_ = SIGTERM;
      stop_all();
      return false;
    }
    if (wants_lines && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !reader_.fill()) {
      std::cerr << "zemlo-xml: cannot read the list of points " << list_name_ << " after line " << line_ << ": "
                << os_error() << std::endl;
      faulted_ = true;
      stopped_by_ = -1;  // no more points; those running end as they will
    }
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info;
      while (read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        const int s = static_cast<int>(info.ssi_signo);
        if (s == SIGCHLD) continue;
        stopped_by_ = s;
      }
      if (stopped_by_ > 0) {
        stop_all();
        return false;
      }
      reap();
    }
    const double later = monotonic_now();
    for (running_t& r : running_)
      if (r.deadline > 0 && !r.overdue && r.deadline <= later) {
        kill(-r.pid, SIGKILL);
        r.overdue = true;
      }
    if (stopped_by_ < 0 && running_.empty()) return false;
  }
}

int batch_t::finish() {
  const unsigned ran = with_metrics_ + with_error_ + without_;
  if (stopped_by_ > 0) {
    std::cerr << "zemlo-xml: batch " << list_name_ << " stopped by " << signal_name(stopped_by_) << " after " << ran
              << " point" << (ran == 1 ? "" : "s") << " (up to line " << line_
              << "); the points stopped have no status" << std::endl;
    return 128 + stopped_by_;
  }
  if (ran == 0 && refused_ == 0 && !faulted_) {
    std::cerr << "zemlo-xml: the list of points " << list_name_ << " names no point" << std::endl;
    return 1;
  }
  std::cout << "zemlo-xml: batch " << list_name_ << ": " << ran << " point" << (ran == 1 ? "" : "s") << " run: "
            << with_metrics_ << " with the metrics document, " << with_error_ << " with the error document, "
            << without_ << " without a document";
  if (refused_ > 0) std::cout << "; " << refused_ << " line" << (refused_ == 1 ? "" : "s") << " refused";
  std::cout << std::endl;
  for (const std::string& f : failures_) std::cout << "  " << f << std::endl;
  if (failures_.size() < with_error_ + without_) std::cout << "  ..." << std::endl;
  return refused_ > 0 || faulted_ ? 1 : 0;
}

}  // namespace

bool batch_requested(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] != nullptr && option_value(argv[i], "batch") != nullptr) return true;
  return false;
}

const char* batch_usage() {
  return "zemlo-xml --batch=LIST [--jobs=N] [--timeout=seconds] [--joblog=FILE]\n"
         "   runs the design points of LIST (a file, or - for the standard input) in one prepared process, each in\n"
         "   a child of its own: one point a line, the arguments of one run (the description and its options) and\n"
         "   --log=FILE (its standard output and error) and --status=FILE (its exit status), split into words as\n"
         "   a shell splits them; blank lines and lines starting with # are skipped.\n"
         "\t * --jobs=N: points run at once (default 1).\n"
         "\t * --timeout=seconds: the time-out of every point whose line gives none.\n"
         "\t * --joblog=FILE: one line a point as it ends: line, status, wall and processor seconds, output, "
         "outcome.\n";
}

int run_batch(int argc, char* argv[], point_preparation_t prepare, point_runner_t run_point) {
  batch_options_t options;
  std::string fault;
  if (!read_options(argc, argv, options, fault)) {
    std::cerr << "zemlo-xml: " << fault << ".\nUsage:\n" << batch_usage();
    return 1;
  }
  const int list_fd = options.list == "-" ? STDIN_FILENO : open(options.list.c_str(), O_RDONLY | O_CLOEXEC);
  if (list_fd < 0) {
    std::cerr << "zemlo-xml: cannot read the list of points " << options.list << ": " << os_error() << std::endl;
    return 1;
  }
  int joblog_fd = -1;
  if (!options.joblog.empty()) {
    joblog_fd = open(options.joblog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    if (joblog_fd < 0 || !write_whole(joblog_fd, "Line\tStatus\tSeconds\tProcessor\tOutput\tOutcome\n")) {
      std::cerr << "zemlo-xml: cannot write the job log " << options.joblog << ": " << os_error() << std::endl;
      return 1;
    }
  }
  prepare();
  batch_t batch(options, list_fd, joblog_fd, hand_zero_memory_fresh());
  if (options.list != "-") batch.keep_from_points(options.list, "list of points");
  if (!options.joblog.empty()) batch.keep_from_points(options.joblog, "job log");

  // Children and stops are heard on one descriptor, beside the list.
  sigset_t handled, before;
  sigemptyset(&handled);
  for (int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&handled, s);
  sigprocmask(SIG_BLOCK, &handled, &before);
  const int signal_fd = signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signal_fd < 0) {
    std::cerr << "zemlo-xml: the batch cannot watch its points: " << os_error() << std::endl;
    return 1;
  }
  std::vector<std::string> child_arguments;
  if (batch.run(signal_fd, before, child_arguments)) {
    // A point's child: the run of the point, returned from main as a run
    // of its own.
    std::vector<char*> child_argv{argv[0]};
    for (std::string& a : child_arguments) child_argv.push_back(&a[0]);
    child_argv.push_back(nullptr);
    return run_point(static_cast<int>(child_argv.size()) - 1, child_argv.data());
  }
  close(signal_fd);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (list_fd != STDIN_FILENO) close(list_fd);
  const int status = batch.finish();
  if (joblog_fd >= 0 && close(joblog_fd) != 0) {
    std::cerr << "zemlo-xml: cannot write the job log " << options.joblog << ": " << os_error() << std::endl;
    return status == 0 ? 1 : status;
  }
  return status;
}

}  // namespace zemlo
