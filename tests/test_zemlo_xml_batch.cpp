// zemlo-xml --batch end to end: the real program runs lists of points, and
// each point's outcome is held against a run of its own on the same line.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string program = ZEMLO_XML;
const std::string examples = EXAMPLES_DIR;
const std::string test_library = std::string(TASK_LIB_DIR) + "/" + TASK_LIB_FILE;
const std::string crashing_library = CRASH_AT_LOAD_LIB;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A fresh folder, removed with what it holds.
struct scratch_folder {
  std::string path;
  scratch_folder() {
    char name[] = "/tmp/zemlo_batch_XXXXXX";
    path = mkdtemp(name);
  }
  ~scratch_folder() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Starts the program with these arguments in folder, its standard input
// from stdin_fd (or /dev/null), its standard output to out and its standard
// error to err (to out too when err is ""), under the address-space limit
// of the tests (so that a point that takes all memory fails soon).
pid_t start(const std::vector<std::string>& args, const std::string& folder, const std::string& out,
            const std::string& err = "", int stdin_fd = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(folder.c_str()) != 0) _exit(120);
  const int in = stdin_fd >= 0 ? stdin_fd : open("/dev/null", O_RDONLY);
  const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int e = err.empty() ? o : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || o < 0 || e < 0) _exit(121);
  dup2(in, 0);
  dup2(o, 1);
  dup2(e, 2);
  const rlimit memory{rlim_t(2) << 30, rlim_t(2) << 30};
  setrlimit(RLIMIT_AS, &memory);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(122);
}

// The status a shell gives: the exit status, or 128 + the signal.
int finish(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int run(const std::vector<std::string>& args, const std::string& folder, const std::string& out,
        const std::string& err = "") {
  return finish(start(args, folder, out, err));
}

// The single_static example with its first task's body taken from a
// library of the tests.
std::string single_static_running(const std::string& function, const std::string& library = test_library) {
  std::string text = read_file(examples + "/single_static.xml");
  const std::string from = "name=\"step_task\" file=\"libexample_tasks.so\" path=\"./\"";
  text.replace(text.find(from), from.size(), "name=\"" + function + "\" file=\"" + library + "\"");
  for (std::size_t at; (at = text.find("path=\"./\"")) != std::string::npos;)
    text.replace(at, 9, "path=\"" + examples + "/\"");
  return text;
}

// The words of a point: its description and options (as for a run of its
// own), and its output document's name in the folder.
struct point_case {
  const char* what;
  std::vector<std::string> words;
  std::string output;
};

std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) {
    std::string quoted = "'";
    for (char c : w) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += (line.empty() ? "" : " ") + quoted + "'";
  }
  return line;
}

// Whether a process runs in the folder.
bool process_in(const std::string& folder) {
  DIR* proc = opendir("/proc");
  bool found = false;
  char target[4096];
  while (dirent* e = proc != nullptr ? readdir(proc) : nullptr) {
    const std::string cwd = std::string("/proc/") + e->d_name + "/cwd";
    const ssize_t n = readlink(cwd.c_str(), target, sizeof target - 1);
    found = found || (n > 0 && std::string(target, static_cast<std::size_t>(n)) == folder);
  }
  if (proc != nullptr) closedir(proc);
  return found;
}

}  // namespace

// Every point of a batch ends as a run of its own on its line ends, whatever
// it does: the same exit status, the same document byte for byte, the same
// log (banners included); crashes, exits, time-outs, memory taken whole and
// a library that crashes as it loads stay with their point, and a point
// that outlasts its time-out and cannot be ended by it is killed.
TEST(ZemloXmlBatch, EachPointEndsAsARunOfItsOwn) {
  unsetenv("SC_COPYRIGHT_MESSAGE");
  unsetenv("SYSTEMC_DISABLE_COPYRIGHT_MESSAGE");
  scratch_folder dir;
  const struct {
    const char* name;
    std::string function;
    std::string library;
  } bodies[] = {
      {"crash", "crash_job", test_library},
      {"exit_failure", "exit_failure_job", test_library},
      {"exit_success", "exit_success_job", test_library},
      {"spin", "spin_forever", test_library},
      {"memory", "exhaust_memory_job", test_library},
      {"crash_at_load", "crash_at_load_job", crashing_library},
      {"ignore_time_out", "ignore_time_out_job", test_library},
  };
  for (const auto& b : bodies) write_file(dir / (std::string(b.name) + ".xml"), single_static_running(b.function, b.library));
  std::string misspelt = read_file(examples + "/single_static.xml");
  misspelt.replace(misspelt.find("<WCET "), 6, "<WCTE ");
  write_file(dir / "misspelt.xml", misspelt);

  const std::vector<point_case> points = {
      {"rate monotonic example", {examples + "/rate_monotonic.xml"}, "rm.xml"},
      {"a design point with its metrics",
       {examples + "/design_space.xml", "--xml_system_configuration=" + examples + "/design_space_point.xml",
        "--xml_system_metrics_definition=" + examples + "/design_space_metrics.xml"},
       "point.xml"},
      {"earliest deadline first example", {examples + "/edf_full_load.xml", "--timeout=60"}, "edf.xml"},
      {"task code that aborts", {"crash.xml"}, "crash_out.xml"},
      {"task code that calls exit(3)", {"exit_failure.xml"}, "exit_failure_out.xml"},
      {"task code that calls exit(0)", {"exit_success.xml"}, "exit_success_out.xml"},
      {"task code that computes for ever", {"spin.xml", "--timeout=1"}, "spin_out.xml"},
      {"task code that takes all memory", {"memory.xml"}, "memory_out.xml"},
      {"a library that crashes as it loads", {"crash_at_load.xml"}, "crash_at_load_out.xml"},
      {"a misspelt description", {"misspelt.xml"}, "misspelt_out.xml"},
      {"a missing description", {"missing.xml"}, "missing_out.xml"},
      {"an output in a missing folder", {examples + "/rate_monotonic.xml"}, "no/such/folder/out.xml"},
  };
  std::string list = "# the points, one a line\n\n";
  for (std::size_t i = 0; i < points.size(); ++i) {
    std::vector<std::string> words = points[i].words;
    words.push_back("--xml_system_metrics=" + points[i].output);
    words.push_back("--log=" + std::to_string(i) + ".log");
    words.push_back("--status=" + std::to_string(i) + ".status");
    list += joined(words) + "\n";
  }
  list += "'ignore_time_out.xml' --timeout=1 --xml_system_metrics=stuck_out.xml --status=stuck.status\n";
  write_file(dir / "points.txt", list);

  const auto begun = std::chrono::steady_clock::now();
  const int batch_status =
      run({"--batch=points.txt", "--jobs=3", "--joblog=joblog.tsv"}, dir.path, dir / "batch.out", dir / "batch.err");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  EXPECT_EQ(batch_status, 0) << read_file(dir / "batch.out") << read_file(dir / "batch.err");

  std::vector<std::string> statuses;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const point_case& p = points[i];
    EXPECT_FALSE(exists(dir / (p.output + ".part"))) << p.what;
    // The document of the batch moves aside for the run of its own.
    const bool batch_document = exists(dir / p.output);
    const std::string batch_text = read_file(dir / p.output);
    std::remove((dir / p.output).c_str());
    std::vector<std::string> words = p.words;
    words.push_back("--xml_system_metrics=" + p.output);
    const int alone = run(words, dir.path, dir / (std::to_string(i) + ".alone.log"));
    ASSERT_TRUE(exists(dir / (std::to_string(i) + ".status"))) << p.what;
    statuses.push_back(read_file(dir / (std::to_string(i) + ".status")));
    EXPECT_EQ(statuses.back(), std::to_string(alone) + "\n") << p.what;
    EXPECT_EQ(batch_document, exists(dir / p.output)) << p.what;
    EXPECT_EQ(batch_text, read_file(dir / p.output)) << p.what;
    EXPECT_EQ(read_file(dir / (std::to_string(i) + ".log")), read_file(dir / (std::to_string(i) + ".alone.log")))
        << p.what;
  }
  // The cases are what they say.
  const std::vector<std::string> expected = {"0\n", "0\n", "0\n", "134\n", "3\n", "255\n",
                                             "255\n", "255\n", "134\n", "255\n", "1\n", "1\n"};
  EXPECT_EQ(statuses, expected);
  EXPECT_NE(read_file(dir / "exit_success_out.xml").find("a call of exit(0)"), std::string::npos);
  EXPECT_NE(read_file(dir / "spin_out.xml").find("Timed out"), std::string::npos);
  EXPECT_NE(read_file(dir / "memory_out.xml").find("std::bad_alloc"), std::string::npos);
  EXPECT_NE(read_file(dir / "0.log").find("SystemC"), std::string::npos) << "the banners";

  // The point that its time-out could not end: killed after its grace.
  EXPECT_EQ(read_file(dir / "stuck.status"), "137\n");
  EXPECT_FALSE(exists(dir / "stuck_out.xml"));
  EXPECT_GE(seconds, 11.0);
  EXPECT_LT(seconds, 40.0);
  const std::string joblog = read_file(dir / "joblog.tsv");
  EXPECT_EQ(joblog.rfind("Line\tStatus\tSeconds\tProcessor\tOutput\tOutcome\n", 0), 0u) << joblog;
  EXPECT_NE(joblog.find("\t137\t"), std::string::npos) << joblog;
  EXPECT_NE(joblog.find("killed 10 s after its time-out of 1 s, which did not end it"), std::string::npos) << joblog;
  const std::string summary = read_file(dir / "batch.out");
  EXPECT_NE(summary.find("zemlo-xml: batch points.txt: 13 points run: 3 with the metrics document, 4 with the error "
                         "document, 6 without a document"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("  line 7: status 3, no document\n"), std::string::npos) << summary;
}

// A line that cannot be a point is refused with a message naming it, and
// the other lines run; the batch then ends with status 1.
TEST(ZemloXmlBatch, RefusedLinesAreNamedAndTheOthersRun) {
  scratch_folder dir;
  const std::string good = "'" + examples + "/rate_monotonic.xml'";
  write_file(dir / "copy.xml", read_file(examples + "/rate_monotonic.xml"));
  const std::vector<std::pair<std::string, std::string>> lines = {
      {good + " --xml_system_metrics=a.xml --status=a.status", ""},
      {good + " '--xml_system_metrics=b.xml", "a single quote opened at column"},
      {good + " --xml_system_metric=b.xml", "unknown option '--xml_system_metric=b.xml'"},
      {"--xml_system_metrics=c.xml", "the line names no system description"},
      {good + " --xml_system_metrics=./a.xml", "its output document ./a.xml is written by line 1 too"},
      {"copy.xml --xml_system_metrics=d.xml --log=copy.xml", "its log copy.xml is its input file copy.xml"},
      {good + " --xml_system_metrics=e.xml --status=e.xml", "its output document and its status file are one file"},
      {good + " --jobs=2", "'--jobs=2' is an option of the batch's own command line, not of a point"},
      {good + " --xml_system_metrics=f.xml --status=", "--status= names no file"},
      {good + " --xml_system_metrics=g.xml --log=no/such/g.log", "its log no/such/g.log cannot be written"},
      {good + " --xml_system_metrics=h.xml --status=points.txt", "is written by the batch (its list of points)"},
      {good + " --xml_system_metrics=j.xml --log=" + std::string(200000, 'x'), "longer than 65536 characters"},
      {good + " --xml_system_metrics=i.xml --status=i.status", ""},
  };
  // Lines ended as on Windows, and a last line without its end.
  std::string list;
  for (const auto& l : lines) list += l.first + (&l == &lines.back() ? "" : "\r\n");
  write_file(dir / "points.txt", list);
  const int status = run({"--batch=points.txt"}, dir.path, dir / "out", dir / "err");
  EXPECT_EQ(status, 1);
  const std::string err = read_file(dir / "err");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string named = "zemlo-xml: points.txt:" + std::to_string(i + 1) + ": ";
    if (lines[i].second.empty()) {
      EXPECT_EQ(err.find(named), std::string::npos) << err;
      continue;
    }
    const std::size_t at = err.find(named);
    ASSERT_NE(at, std::string::npos) << lines[i].second << "\n" << err;
    const std::string message = err.substr(at, err.find('\n', at) - at);
    EXPECT_NE(message.find(lines[i].second), std::string::npos) << message;
    EXPECT_NE(message.find("the line is not run."), std::string::npos) << message;
  }
  EXPECT_EQ(read_file(dir / "a.status"), "0\n");
  EXPECT_EQ(read_file(dir / "i.status"), "0\n");
  EXPECT_EQ(read_file(dir / "copy.xml"), read_file(examples + "/rate_monotonic.xml")) << "an input overwritten";
  EXPECT_NE(read_file(dir / "out").find("2 points run: 2 with the metrics document, 0 with the error document, 0 "
                                        "without a document; 11 lines refused"),
            std::string::npos)
      << read_file(dir / "out");
}

// A batch that cannot run at all says why, with status 1.
TEST(ZemloXmlBatch, BatchesThatCannotRun) {
  scratch_folder dir;
  write_file(dir / "empty.txt", "# nothing to run\n\n   \n");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--batch=missing.txt"}, "cannot read the list of points missing.txt: No such file or directory"},
      {{"--batch=empty.txt"}, "the list of points empty.txt names no point"},
      {{"--batch="}, "--batch= names no list of points"},
      {{"--batch=empty.txt", "--jobs=0"}, "--jobs=0: the points run at once must be a whole number from 1 to 1024"},
      {{"--batch=empty.txt", "--jobs=two"}, "--jobs=two: the points run at once must be a whole number"},
      {{"--batch=empty.txt", "--timeout=0"}, "The time-out of argument '--timeout=0' is not a whole number"},
      {{"--batch=empty.txt", "system.xml"}, "give none on the command line"},
      {{"--batch=empty.txt", "--xml_system_metrics=o.xml"}, "is not an option of a batch"},
      {{"--batch=empty.txt", "--joblog=no/such/joblog"}, "cannot write the job log no/such/joblog"},
  };
  for (const auto& c : cases) {
    const int status = run(c.first, dir.path, dir / "out", dir / "err");
    EXPECT_EQ(status, 1) << c.second;
    EXPECT_NE(read_file(dir / "err").find(c.second), std::string::npos) << read_file(dir / "err");
  }
}

// A list fed through a pipe starts its first point before the list ends;
// a batch stopped by a signal leaves its finished points whole and the
// stopped ones without a status (nor a document), so that they run again.
TEST(ZemloXmlBatch, StoppedBatchKeepsWhatEnded) {
  scratch_folder dir;
  write_file(dir / "block.xml", single_static_running("block_forever"));
  int feed[2];
  ASSERT_EQ(pipe(feed), 0);
  const pid_t batch = start({"--batch=-", "--jobs=2"}, dir.path, dir / "out", dir / "err", feed[0]);
  close(feed[0]);
  const std::string first = "'" + examples + "/rate_monotonic.xml' --xml_system_metrics=a.xml --status=a.status\n";
  ASSERT_EQ(write(feed[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!exists(dir / "a.status") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(exists(dir / "a.status")) << "the first point waited for the end of the list";
  const std::string second = "block.xml --xml_system_metrics=b.xml --status=b.status --log=b.log\n";
  ASSERT_EQ(write(feed[1], second.data(), second.size()), static_cast<ssize_t>(second.size()));
  while (!process_in(dir.path) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(process_in(dir.path));
  kill(batch, SIGTERM);
  EXPECT_EQ(finish(batch), 128 + SIGTERM);
  close(feed[1]);
  EXPECT_EQ(read_file(dir / "a.status"), "0\n");
  EXPECT_TRUE(exists(dir / "a.xml"));
  EXPECT_FALSE(exists(dir / "b.status"));
  EXPECT_FALSE(exists(dir / "b.xml"));
  EXPECT_NE(read_file(dir / "err").find("stopped by SIGTERM"), std::string::npos) << read_file(dir / "err");
  // Nothing of the stopped point lives on.
  EXPECT_FALSE(process_in(dir.path));
}

// The record of the files a batch's lines write holds over many lines: a
// file written by the first of a thousand lines is still found.
TEST(ZemloXmlBatch, RepeatedFileFoundAmongManyLines) {
  scratch_folder dir;
  std::string list;
  // Refused once their files are recorded (their log cannot be written):
  // none of them runs.
  for (int i = 1; i <= 1000; ++i)
    list += "x.xml --xml_system_metrics=out" + std::to_string(i) + ".xml --log=no/such/" + std::to_string(i) + "\n";
  list += "x.xml --xml_system_metrics=out1.xml\n";
  write_file(dir / "points.txt", list);
  EXPECT_EQ(run({"--batch=points.txt"}, dir.path, dir / "out", dir / "err"), 1);
  EXPECT_NE(read_file(dir / "err").find("points.txt:1001: its output document out1.xml is written by line 1 too"),
            std::string::npos);
}
