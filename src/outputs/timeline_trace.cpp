/*
 * Turns schedule rows, state intervals and marks into one JSON array of trace events, written to
 * the output stream as they arrive. start() has to come first: it opens the array, sets the tick
 * length and fills the row-to-process table that the later events index. interval() and mark()
 * then append events through a common head, and finish() closes the array and the file.
 */
#include "timeline_trace.h"

#include <cmath>
#include <cstdio>

namespace zemlo {

namespace {
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Plain char may be signed; without the cast, bytes of UTF-8 text would compare below 0x20 and
    // be escaped as control characters.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

const char* state_name(char state) {
  switch (state) {
    case 'E': return "executing";
    case 'R': return "ready";
    case 'W': return "waiting for its release, holding the processor";
    case 'C': return "blocked, holding the processor";
    case 'X': return "blocked";
    case 'S': return "scheduling";
    case 'T': return "transfer";
    default: return "unknown";
  }
}
}  // namespace

// A microsecond is 1000000000 fs, so the remainder has up to nine decimals. With 1000 fs per tick,
// 1500 ticks give 1500000 fs: whole 0, fraction padded to 001500000, trailing zeros dropped,
// result 0.0015. Integer arithmetic avoids rounding, and the 128-bit product leaves room for late
// times.
std::string timeline_trace::microseconds(schedule_tick_t t) const {
  const unsigned __int128 fs = static_cast<unsigned __int128>(t) * femtoseconds_per_tick;
  const unsigned long long whole = static_cast<unsigned long long>(fs / 1000000000u);
  unsigned long long fraction = static_cast<unsigned long long>(fs % 1000000000u);
  std::string text = std::to_string(whole);
  if (fraction == 0) return text;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%09llu", fraction);
  std::string digits = buf;
  while (digits.back() == '0') digits.pop_back();
  return text + "." + digits;
}

// The array form of the format: a reader accepts it even without its
// closing bracket, as a run stopped by an error leaves it.
void timeline_trace::start(const std::vector<const schedule_row_t*>& rows, const std::string&) {
  // Rounded, because the floating-point product may land just beside the whole number.
  femtoseconds_per_tick =
      static_cast<unsigned>(std::llround(sc_core::sc_get_time_resolution().to_seconds() * 1e15));
  out << "[\n";
  std::vector<std::string> hosts;
  bool first = true;
  // A negative tid leaves the field out, for metadata that describes a whole process.
  auto metadata = [this, &first](const char* name, unsigned pid, long tid, const std::string& arg,
                                 const std::string& value) {
    out << (first ? "" : ",\n") << "{\"name\":\"" << name << "\",\"ph\":\"M\",\"pid\":" << pid;
    if (tid >= 0) out << ",\"tid\":" << tid;
    out << ",\"args\":{\"" << arg << "\":" << value << "}}";
    first = false;
  };
  for (unsigned r = 0; r < rows.size(); ++r) {
    const schedule_row_t& row = *rows[r];
    // Only the previous host is compared, so rows of one host must be adjacent to share a process.
    // Hosts A, A, B give pids 1, 1, 2.
    if (hosts.empty() || hosts.back() != row.host) {
      hosts.push_back(row.host);
      const unsigned pid = static_cast<unsigned>(hosts.size());
      metadata("process_name", pid, -1, "name", json_string(row.host + " (" + row.host_kind + ")"));
      metadata("process_sort_index", pid, -1, "sort_index", std::to_string(pid));
    }
    process_of.push_back(static_cast<unsigned>(hosts.size()));
    const std::string thread = row.kind == SCHEDULING_ROW ? row.name + " scheduling" : row.name;
    metadata("thread_name", process_of.back(), r + 1, "name", json_string(thread));
    metadata("thread_sort_index", process_of.back(), r + 1, "sort_index", std::to_string(r + 1));
  }
  // Later events begin with a comma, so the array needs a first element even without rows.
  if (first) out << "{\"name\":\"process_name\",\"ph\":\"M\",\"pid\":0,\"args\":{\"name\":\"no rows\"}}";
}

// Leaves the JSON object open; the caller adds its own fields and the closing brace. The name is
// not escaped, so pass only plain literals.
void timeline_trace::event_head(const char* name, const char* phase, unsigned row, schedule_tick_t at) {
  out << ",\n{\"name\":\"" << name << "\",\"ph\":\"" << phase << "\",\"pid\":" << process_of[row]
      << ",\"tid\":" << row + 1 << ",\"ts\":" << microseconds(at);
}

void timeline_trace::interval(unsigned row, schedule_tick_t from, schedule_tick_t to, char state) {
  event_head(state_name(state), "X", row, from);
  out << ",\"dur\":" << microseconds(to - from) << "}";
}

void timeline_trace::mark(unsigned row, schedule_tick_t at, schedule_mark_t m) {
  if (m == DEADLINE_MARK) return;  // the trace shows releases and misses only
  event_head(m == RELEASE_MARK ? "release" : "deadline missed", "i", row, at);
  out << ",\"s\":\"t\"}";
}

bool timeline_trace::finish(schedule_tick_t, std::string& fault) {
  out << "\n]\n";
  return close(fault);
}

}  // namespace zemlo
