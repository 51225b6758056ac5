/*
 * Turns a line of a batch's list into a point and refuses it when a file it would write is already
 * spoken for. read_point_line splits the line, keeps --log and --status for the batch, passes the
 * other words on as the run's arguments and has the command scanner find the output path. claim
 * then reduces each written path to a key and looks up its hash among the batch's own files and
 * those of earlier lines. A file given to reserve is respected only by claims made after it.
 * Refusals come back as false with a reason in fault.
 */
#include "point_list.h"

#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "parse_zemlo_xml_command.h"
#include "zemlo_xml_utils.h"

namespace zemlo {

// in_word, not the length of word, tells whether a word has begun, so '' yields an empty word
// while blanks yield none. On failure, words still holds those finished before the fault.
bool split_words(const std::string& line, std::vector<std::string>& words, std::string& fault) {
  words.clear();
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\\') {
      if (++i == line.size()) {
        fault = "the line ends in a lone backslash";
        return false;
      }
      word += line[i];
    } else if (c == '\'') {
      const std::size_t end = line.find('\'', i + 1);
      if (end == std::string::npos) {
        fault = "a single quote opened at column " + std::to_string(i + 1) + " is not closed";
        return false;
      }
      word.append(line, i + 1, end - i - 1);
      // Leaves i on the closing quote, which the loop's own step then passes.
      i = end;
    } else if (c == '"') {
      const std::size_t open = i;
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        // Steps over the backslash only before one of the four characters, so "a\$b" gives a$b
        // while "a\nb" keeps its backslash and its n.
        if (line[i] == '\\' && i + 1 < line.size() && std::strchr("\"\\$`", line[i + 1]) != nullptr) ++i;
        word += line[i];
      }
      if (i == line.size()) {
        fault = "a double quote opened at column " + std::to_string(open + 1) + " is not closed";
        return false;
      }
    } else {
      word += c;
    }
  }
  if (in_word) words.push_back(word);
  return true;
}

// A carriage return counts as blank, so an empty line with a CRLF ending names no point.
bool is_blank_or_comment(const std::string& line) {
  const std::size_t first = line.find_first_not_of(" \t\r");
  return first == std::string::npos || line[first] == '#';
}

// For name log, n is 3: the = has to stand at arg[5] and the value starts at arg[6], so --logs=x
// does not match. The result points into arg and lives no longer than it does.
const char* option_value(const char* arg, const char* name) {
  const std::size_t n = std::strlen(name);
  if (std::strncmp(arg, "--", 2) != 0 || strncasecmp(arg + 2, name, n) != 0 || arg[n + 2] != '=') return nullptr;
  return arg + n + 3;
}

namespace {

// The options of the batch's own command line, which a point cannot take.
const char* const batch_options[] = {"batch", "jobs", "joblog"};

bool is_request(const std::string& arg) {
  return strcasecmp(arg.c_str(), "--help") == 0 || strcasecmp(arg.c_str(), "--version") == 0;
}

}  // namespace

bool read_point_line(const std::string& line, unsigned number, unsigned batch_timeout, point_line_t& point,
                     std::string& fault) {
  // Starts from an empty point, so that nothing of an earlier line stays in a reused one.
  point = point_line_t();
  point.number = number;
  point.timeout = batch_timeout;
  std::vector<std::string> words;
  if (!split_words(line, words, fault)) return false;
  bool described = false;
  bool own_timeout = false;
  for (const std::string& word : words) {
    // Taken out before the test for unknown options and not added to the arguments. When a line
    // repeats it, the last one counts.
    if (const char* log = option_value(word.c_str(), "log")) {
      point.log = log;
      if (point.log.empty()) return fault = "--log= names no file", false;
      continue;
    }
    if (const char* status = option_value(word.c_str(), "status")) {
      point.status = status;
      if (point.status.empty()) return fault = "--status= names no file", false;
      continue;
    }
    // Tested ahead of the general option check, so that these three get a message of their own.
    for (const char* name : batch_options)
      if (option_value(word.c_str(), name) != nullptr)
        return fault = "'" + word + "' is an option of the batch's own command line, not of a point", false;
    if (is_request(word)) return fault = "'" + word + "' is not an option of a point", false;
    if (word.compare(0, 2, "--") == 0) {
      if (!is_zemlo_xml_option(word.c_str()))
        return fault = "unknown option '" + word +
                       "'; a point takes a description and --xml_system_configuration=, --xml_system_metrics=, "
                       "--xml_system_metrics_definition=, --reference_xsd=, --timeout=, --log= and --status=",
               false;
      if (is_timeout_option(word.c_str())) {
        // Kept apart from the value, so that a line's own time-out that reads as 0 is not replaced
        // by the batch's.
        own_timeout = true;
        if (!timeout_seconds_of(word.c_str(), word.c_str() + std::strlen("--timeout="), point.timeout, fault))
          return false;
      }
    } else {
      described = true;
    }
    point.arguments.push_back(word);
  }
  if (!described) return fault = "the line names no system description", false;
  // The batch's time-out, when the line gives none, as if given on the line.
  if (!own_timeout && batch_timeout != 0) point.arguments.push_back("--timeout=" + std::to_string(batch_timeout));
  // The pointers lead into the strings of point.arguments, so argv is built after the last
  // push_back, which could have moved them.
  std::vector<char*> argv{const_cast<char*>("zemlo-xml")};
  for (std::string& a : point.arguments) argv.push_back(&a[0]);
  point.output = scan_command_paths(static_cast<int>(argv.size()), argv.data()).output;
  return true;
}

namespace {

// The path made absolute, with its folder resolved (links, "." and "..")
// when it exists, so that two spellings of one file are found alike. The
// points of a list write to a few folders: each is resolved once.
std::string file_key(const std::string& path) {
  // A folder keeps its first answer for the life of the process, even if it is created or relinked
  // later.
  static std::unordered_map<std::string, std::string> resolved_folders;
  const std::string folder = folder_of(path);
  const std::string name = path.substr(path.rfind('/') + 1);  // npos + 1: the whole path
  auto found = resolved_folders.find(folder);
  if (found == resolved_folders.end()) {
    char resolved[PATH_MAX];
    std::string key;
    // realpath fails on a folder that does not exist. An absolute one is then taken as spelled and
    // a relative one put after the current folder: out, seen from /w, becomes /w/out.
    if (realpath(folder.c_str(), resolved) != nullptr) {
      key = resolved;
    } else if (folder[0] == '/') {
      key = folder;
    } else {
      char here[PATH_MAX];
      key = getcwd(here, sizeof here) != nullptr ? std::string(here) + "/" + folder : folder;
    }
    found = resolved_folders.emplace(folder, key).first;
  }
  // The last component is not resolved, so a link there has a key unlike its target's; is_one_of
  // finds such links to inputs.
  return found->second + "/" + name;
}

// Whether an existing file at path is one of the files (its hard links and
// links to it included).
bool is_one_of(const std::string& path, const std::vector<std::string>& files) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  for (const std::string& f : files) {
    struct stat other;
    // Inode numbers are unique only within one device, so both have to match.
    if (stat(f.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino) return true;
  }
  return false;
}

}  // namespace

// Needs a table that is not empty and whose size is a power of two, so that the mask acts as a
// remainder. The probe ends because insert leaves free slots.
std::size_t line_table_t::slot_of(std::uint64_t key) const {
  const std::size_t mask = keys_.size() - 1;
  std::size_t slot = static_cast<std::size_t>(key * 0x9E3779B97F4A7C15ull >> 32) & mask;
  while (keys_[slot] != 0 && keys_[slot] != key) slot = (slot + 1) & mask;
  return slot;
}

unsigned line_table_t::find(std::uint64_t key) const {
  // Before the first insert there is no slot to probe, and the mask would wrap around.
  if (keys_.empty()) return 0;
  const std::size_t slot = slot_of(key == 0 ? 1 : key);
  return keys_[slot] != 0 ? lines_[slot] : 0;
}

void line_table_t::insert(std::uint64_t key, unsigned line) {
  if (key == 0) key = 1;
  // Grows before the table would pass three quarters: 64 slots take 48 keys, and the next insert
  // (4 * 49 = 196 > 192) doubles them. The first insert finds 0 slots and makes 64.
  if (4 * (size_ + 1) > 3 * keys_.size()) {
    std::vector<std::uint64_t> keys = std::move(keys_);
    std::vector<unsigned> lines = std::move(lines_);
    keys_.assign(keys.empty() ? 64 : 2 * keys.size(), 0);
    lines_.assign(keys_.size(), 0);
    // The inserts below count the keys again; they cannot grow the table, since the old keys fill
    // less than half of it.
    size_ = 0;
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] != 0) insert(keys[i], lines[i]);
  }
  const std::size_t slot = slot_of(key);
  if (keys_[slot] == 0) ++size_;
  keys_[slot] = key;
  lines_[slot] = line;
}

void written_files_t::reserve(const std::string& path, const std::string& what) {
  batch_files_[std::hash<std::string>()(file_key(path))] = what;
}

bool written_files_t::claim(const point_line_t& point, const std::vector<std::string>& inputs, std::string& fault) {
  struct file_t {
    const char* what;
    const std::string* path;
    std::string key;
  };
  file_t files[] = {{"output document", &point.output, ""}, {"log", &point.log, ""}, {"status file", &point.status, ""}};
  std::vector<std::string> input_keys;
  for (const std::string& input : inputs) input_keys.push_back(file_key(input));
  // Checks all the files before recording one, so a refused line claims nothing.
  for (std::size_t i = 0; i < 3; ++i) {
    if (files[i].path->empty()) continue;
    files[i].key = file_key(*files[i].path);
    // A skipped file has an empty key, which equals no other because file_key puts a slash in
    // each.
    for (std::size_t j = 0; j < i; ++j)
      if (files[i].key == files[j].key)
        return fault = std::string("its ") + files[j].what + " and its " + files[i].what + " are one file, " +
                       *files[i].path,
               false;
    // The log and the status file are written before the run reads its
    // inputs; the run itself refuses an output that is one of them.
    if (i > 0) {
      for (std::size_t k = 0; k < inputs.size(); ++k)
        if (files[i].key == input_keys[k] || is_one_of(*files[i].path, {inputs[k]}))
          return fault = std::string("its ") + files[i].what + " " + *files[i].path + " is its input file " +
                         inputs[k],
                 false;
    }
    const std::uint64_t hash = std::hash<std::string>()(files[i].key);
    const auto batch_file = batch_files_.find(hash);
    const unsigned line = owners_.find(hash);
    if (batch_file == batch_files_.end() && line == 0) continue;
    fault = std::string("its ") + files[i].what + " " + *files[i].path + " is written by ";
    // Lines count from 1, so 0 means that the match is one of the batch's own files.
    fault += line == 0 ? "the batch (its " + batch_file->second + ")" : "line " + std::to_string(line) + " too";
    return false;
  }
  for (const file_t& f : files)
    if (!f.path->empty()) owners_.insert(std::hash<std::string>()(f.key), point.number);
  return true;
}

}  // namespace zemlo
