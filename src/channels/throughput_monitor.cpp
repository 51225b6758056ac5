/*
 * Counts data events and times the lag between them, giving an average rate since time zero and a
 * stationary rate from the last lag alone. annotate_data_event updates the count, time and lag
 * that the getters read. The rate getters return 0 for too few events, -1 when the last one fell
 * at time zero and, for a stationary rate, infinity when the last two share an instant.
 */
#include "synch_comm/throughput_monitor.h"

#include <limits>

#include "utils.h"

namespace zemlo {

using namespace sc_core;

namespace {
char letter(const char* unit) { return unit ? unit[0] : '\0'; }

// Data-rate factor, where NUL and 'b' are bit/s.
double rate_factor(char u) { return (u == '\0' || u == 'b') ? 1.0 : conv_data_rate_factor(u); }
// Frequency factor, where NUL, 'H' and 'h' are Hz.
double frequency_factor(char u) { return (u == '\0' || u == 'H' || u == 'h') ? 1.0 : conv_isu_factor(u); }
}  // namespace

throughput_monitor::throughput_monitor(unsigned int data_size_par)
    : activated(false), data_size(data_size_par), n_devents(0), stationary(false), lag_matches(0) {}

void throughput_monitor::annotate_data_event() {
  ++n_devents;
  cur_time = sc_time_stamp();
  if (n_devents == 1) {
    cur_lag = cur_time - prev_time;
  } else {
    prev_lag = cur_lag;
    cur_lag = cur_time - prev_time;
    // Two matches in a row are needed: events at 10, 20 and 30 ns give three lags of 10 ns, and
    // the third sets stationary.
    if (cur_lag == prev_lag) {
      // The cap keeps a long steady run from overflowing the counter.
      if (lag_matches < 1000000) ++lag_matches;
      if (lag_matches > 1) stationary = true;
    } else {
      lag_matches = 0;
      stationary = false;
    }
  }
  prev_time = cur_time;
}

double throughput_monitor::get_throughput(const char* unit) {
  if (n_devents == 0) return 0.0;
  if (cur_time == SC_ZERO_TIME) return -1.0;
  // Divides by the time of the last event, not the current time: 4 events of 8 bits, the last at 2
  // s, give 16 bit/s.
  return static_cast<double>(n_devents) * data_size / cur_time.to_seconds() * rate_factor(letter(unit));
}

double throughput_monitor::get_stationary_throughput(const char* unit) {
  if (n_devents < 2) return 0.0;
  if (cur_time == SC_ZERO_TIME) return -1.0;
  if (cur_lag == SC_ZERO_TIME) return std::numeric_limits<double>::infinity();
  return data_size / cur_lag.to_seconds() * rate_factor(letter(unit));
}

double throughput_monitor::get_normalized_throughput(const char* unit) {
  if (n_devents == 0) return 0.0;
  if (cur_time == SC_ZERO_TIME) return -1.0;
  return static_cast<double>(n_devents) / cur_time.to_seconds() * frequency_factor(letter(unit));
}

double throughput_monitor::get_normalized_stationary_throughput(const char* unit) {
  if (n_devents < 2) return 0.0;
  if (cur_time == SC_ZERO_TIME) return -1.0;
  if (cur_lag == SC_ZERO_TIME) return std::numeric_limits<double>::infinity();
  return 1.0 / cur_lag.to_seconds() * frequency_factor(letter(unit));
}

sc_time throughput_monitor::get_period() {
  if (n_devents < 2 || cur_time == SC_ZERO_TIME) return SC_ZERO_TIME;
  return cur_lag;
}

double throughput_monitor::get_period(const char* unit) { return get_period().to_seconds() * conv_isu_factor(letter(unit)); }

}  // namespace zemlo
