// The list of a batch: one design point a line, each the command line of
// one run of zemlo-xml, with where its log and its exit status go.
#ifndef ZEMLO_BATCH_POINT_LIST_H
#define ZEMLO_BATCH_POINT_LIST_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace zemlo {

// Splits a line into words as a POSIX shell splits a command, without any
// expansion: blanks (spaces, tabs) separate words; outside quotes a
// backslash takes the next character as it is; '...' keeps what it holds as
// it is; "..." too, but for \" \\ \$ and \` which stand for the second
// character. Adjacent pieces make one word ('a'"b"c is abc). False, with
// the reason in fault, when a quote is left open or the line ends in a lone
// backslash.
bool split_words(const std::string& line, std::vector<std::string>& words, std::string& fault);

// A point of the list: its run's arguments and the files the batch keeps
// for it.
struct point_line_t {
  unsigned number = 0;                  // its line in the list, from 1
  std::vector<std::string> arguments;   // the run's command line, without argv[0], --log and --status
  std::string log;                      // its standard output and error ("": the batch's own)
  std::string status;                   // where its exit status is written ("": nowhere)
  std::string output;                   // its document's path
  unsigned timeout = 0;                 // its --timeout, or the batch's (0: none)
};

// Lines by a 64-bit key, in one open-addressed table (twelve bytes a slot,
// at most three quarters full): a batch of many points keeps about twenty
// bytes a file it writes.
class line_table_t {
 public:
  // The line recorded under key, or 0 when there is none.
  unsigned find(std::uint64_t key) const;
  void insert(std::uint64_t key, unsigned line);

 private:
  std::size_t slot_of(std::uint64_t key) const;
  std::vector<std::uint64_t> keys_;  // 0: a free slot (a key of 0 is kept as 1)
  std::vector<unsigned> lines_;
  std::size_t size_ = 0;
};

// The files the points of a batch write, so that no two write one: each
// path (made absolute, its folder resolved) with the line that writes it.
class written_files_t {
 public:
  // Records the batch's own file (its list, its job log) under what, so
  // that no point writes it.
  void reserve(const std::string& path, const std::string& what);
  // Records the point's output, log and status file; false, with the
  // reason in fault, when one of them is already written by another line
  // or the batch, or names the same file as another of its files or one of
  // its inputs.
  bool claim(const point_line_t& point, const std::vector<std::string>& inputs, std::string& fault);

 private:
  // The line that writes each file, keyed by a hash of its path (a list of
  // many points keeps a few bytes a file, not its path); the batch's own
  // files apart, with what each is.
  line_table_t owners_;
  std::unordered_map<std::uint64_t, std::string> batch_files_;
};

// Reads the point on a line of the list (number: the line's, from 1). The
// line holds the arguments of one run (the description and the options of
// a run) and, for the batch, --log=FILE and --status=FILE. The point's
// time-out is its own --timeout, else batch_timeout. False, with the reason
// in fault, when the line cannot be a point: a quote left open, an option a
// run does not take, no description, an empty log or status path.
bool read_point_line(const std::string& line, unsigned number, unsigned batch_timeout, point_line_t& point,
                     std::string& fault);

// The value of arg when it is --name=value (the name in any letter case),
// else null.
const char* option_value(const char* arg, const char* name);

// Whether the line names no point: blank, or a comment (its first word
// starts with #).
bool is_blank_or_comment(const std::string& line);

}  // namespace zemlo

#endif
