// Watches one side of a channel: counts data events and gives average and
// last-interval throughputs and the last interval between events.
#ifndef ZEMLO_THROUGHPUT_MONITOR_H
#define ZEMLO_THROUGHPUT_MONITOR_H

#include <systemc>

namespace zemlo {

class throughput_monitor {
 public:
  throughput_monitor() : throughput_monitor(0) {}
  explicit throughput_monitor(unsigned int data_size_par);

  void set_data_size(unsigned int data_size_par) { data_size = data_size_par; }
  void annotate_data_event();

  double get_throughput(const char* unit);
  // The last interval's rates are infinite when it lasted no time (two data
  // events at one instant); said so, not divided by zero.
  double get_stationary_throughput(const char* unit);
  double get_normalized_throughput(const char* unit);
  double get_normalized_stationary_throughput(const char* unit);
  sc_core::sc_time get_period();
  double get_period(const char* unit);

  unsigned long long get_number_of_data_events() const { return n_devents; }
  bool is_stationary() const { return stationary; }

 private:
  bool activated;
  sc_core::sc_time cur_time;
  sc_core::sc_time prev_time;
  sc_core::sc_time cur_lag;
  sc_core::sc_time prev_lag;
  unsigned int data_size;
  unsigned long long n_devents;
  bool stationary;
  unsigned int lag_matches;
};

}  // namespace zemlo

#endif
