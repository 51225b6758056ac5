// Unit conversion factors and integer functions.
#ifndef ZEMLO_UTILS_H
#define ZEMLO_UTILS_H

#include <algorithm>
#include <vector>

#include "report.h"

namespace zemlo {

// Factor by which a value in bit/s is multiplied to express it in the unit
// named by the letter; 0.0 after an unknown letter.
double conv_data_rate_factor(char unit);
// Decimal prefix factor for periods and frequencies; 0.0 after an unknown letter.
double conv_isu_factor(char unit);

template <class T>
T gcd2(T m, T n) {
  while (m != 0) {
    T r = n % m;
    n = m;
    m = r;
  }
  return n;
}

template <class T>
T lcm2(T m, T n) {
  const T g = gcd2(m, n);
  if (g == 0) return 0;  // both zero
  return std::min(m, n) * (std::max(m, n) / g);
}

template <class T>
T lcm(std::vector<T>& values) {
  if (values.empty()) {
    ZEMLO_ERROR(report_id::simulation, "Trying to obtain the least common multiple of an empty list of periods.");
    return 0;
  }
  if (values.size() == 1) {
    ZEMLO_WARNING(report_id::simulation, "Trying to obtain the least common multiple of a list of only one period. Such an "
        "unique value will be returned");
    return values[0];
  }
  T r = lcm2(values[0], values[1]);
  for (size_t i = 2; i < values.size(); ++i) r = lcm2(r, values[i]);
  return r;
}

}  // namespace zemlo

#endif
