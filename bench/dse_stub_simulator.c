/* Stands in for zemlo-xml in bench/dse_bench.sh: a point that takes 1 ms of
 * processor time, so that what the driver adds to each point is what is
 * measured. Takes zemlo-xml's arguments, spins for 1 ms, and writes the
 * metrics document of the bench's design space with values drawn from the
 * point's input document (so that the points differ and the Pareto front is
 * a real one), whole (beside its path, then renamed onto it).
 * With --batch=LIST (a file, or - for the standard input) it runs the
 * points of the list as zemlo-xml --batch does, each in a child forked from
 * this process: a line of words split as a shell splits them, the point's
 * arguments with --log=FILE (its output) and --status=FILE (its exit
 * status, written whole once it has ended). --help names --batch=, as the
 * driver's check of zemlo-xml asks. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int run_point(int argc, char** argv) {
  const char* input = NULL;
  const char* output = NULL;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--xml_system_configuration=", 27) == 0) input = argv[i] + 27;
    if (strncmp(argv[i], "--xml_system_metrics=", 21) == 0) output = argv[i] + 21;
  }
  if (input == NULL || output == NULL) return 1;
  unsigned long hash = 5381;
  FILE* in = fopen(input, "r");
  if (in == NULL) return 1;
  for (int c; (c = fgetc(in)) != EOF;) hash = hash * 33 + (unsigned long)c;
  fclose(in);
  const clock_t end = clock() + CLOCKS_PER_SEC / 1000;
  while (clock() < end) {
  }
  char part[4096];
  snprintf(part, sizeof part, "%s.part", output);
  FILE* out = fopen(part, "w");
  if (out == NULL) return 1;
  fprintf(out,
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<simulator_output_interface xmlns=\"http://www.multicube.eu/\" version=\"1.4\">\n"
          "  <system_metric name=\"comm_synch/filtered/read_throughput\" value=\"%lu.%06lu\"/>\n"
          "  <system_metric name=\"rtos/rtos2/plat_utilization\" value=\"0.%06lu\"/>\n"
          "</simulator_output_interface>\n",
          hash % 10000, (hash >> 8) % 1000000, (hash >> 16) % 1000000);
  if (fclose(out) != 0) return 1;
  return rename(part, output) == 0 ? 0 : 1;
}

/* The words of a line, split in place as a shell splits them without
 * expansions; their count, or -1 when a quote is left open. */
static int split_words(char* line, char** words, int most) {
  int count = 0;
  char* from = line;
  while (*from != '\0' && count < most) {
    while (*from == ' ' || *from == '\t') ++from;
    if (*from == '\0') break;
    char* to = from;
    words[count++] = to;
    while (*from != '\0' && *from != ' ' && *from != '\t') {
      if (*from == '\'') {
        char* close = strchr(from + 1, '\'');
        if (close == NULL) return -1;
        memmove(to, from + 1, (size_t)(close - from - 1));
        to += close - from - 1;
        from = close + 1;
      } else if (*from == '"') {
        for (++from; *from != '"'; ++from) {
          if (*from == '\0') return -1;
          if (*from == '\\' && from[1] != '\0' && strchr("\"\\$`", from[1]) != NULL) ++from;
          *to++ = *from;
        }
        ++from;
      } else {
        if (*from == '\\' && from[1] != '\0') ++from;
        *to++ = *from++;
      }
    }
    if (*from != '\0') ++from;
    *to = '\0';
  }
  return count;
}

static int run_batch(const char* list) {
  FILE* in = strcmp(list, "-") == 0 ? stdin : fopen(list, "r");
  if (in == NULL) return 1;
  char line[65536];
  int faults = 0;
  while (fgets(line, sizeof line, in) != NULL) {
    line[strcspn(line, "\r\n")] = '\0';
    char* words[64];
    int n = split_words(line, words + 1, 62);
    if (n < 0) {
      faults = 1;
      continue;
    }
    if (n == 0 || words[1][0] == '#') continue;
    const char* log = NULL;
    const char* status = NULL;
    int argc = 1;
    words[0] = "zemlo-xml";
    for (int i = 1; i <= n; ++i) {
      if (strncmp(words[i], "--log=", 6) == 0)
        log = words[i] + 6;
      else if (strncmp(words[i], "--status=", 9) == 0)
        status = words[i] + 9;
      else
        words[argc++] = words[i];
    }
    words[argc] = NULL;
    if (status != NULL) unlink(status);
    fflush(NULL);
    const pid_t pid = fork();
    if (pid == 0) {
      if (log != NULL) {
        const int fd = open(log, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0) _exit(1);
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
      }
      _exit(run_point(argc, words));
    }
    int wait_status = 0;
    if (pid < 0 || waitpid(pid, &wait_status, 0) < 0) {
      faults = 1;
      continue;
    }
    const int code = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    if (status != NULL) {
      char part[4096];
      snprintf(part, sizeof part, "%s.part", status);
      FILE* out = fopen(part, "w");
      if (out == NULL || fprintf(out, "%d\n", code) < 0 || fclose(out) != 0 || rename(part, status) != 0) faults = 1;
    }
  }
  if (in != stdin) fclose(in);
  return faults;
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0) {
      puts("dse_stub_simulator: zemlo-xml's arguments, or --batch=LIST [--timeout=seconds]");
      return 0;
    }
    if (strncmp(argv[i], "--batch=", 8) == 0) return run_batch(argv[i] + 8);
  }
  return run_point(argc, argv);
}
