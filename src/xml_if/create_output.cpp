#include "create_output.h"

#include <cstdio>
#include <cstring>

#include "report.h"

namespace zemlo {

namespace {
// "%f" of the largest double needs 317 characters with its zero.
const int number_text_size = 400;
}  // namespace

// A text per call: callers may format several values before copying any, and
// a document holds one value per metric, so what is kept is small.
char* ext_to_string(double value) {
  char text[number_text_size];
  if (value != 0.0 && value < 0.001) {
    const int written = std::snprintf(text, sizeof text, "%e", value);
    if (written < 0 || written >= number_text_size) {
      text[0] = '\0';
      ZEMLO_REPORT(sc_core::SC_ERROR, "ZemLO-XML", "Problem in conversion of double value into scientific format.");
    }
  } else {
    std::snprintf(text, sizeof text, "%f", value);
  }
  const std::size_t length = std::strlen(text);
  char* kept = new char[length + 1];
  std::memcpy(kept, text, length + 1);
  return kept;
}

}  // namespace zemlo
