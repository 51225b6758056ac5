// The LaTeX tests compile what the library writes with pdflatex, which
// scripts/setup.sh installs. Without it they skip, saying so in their
// output; under CI (CI=true in the environment), where the set-up has run,
// a missing pdflatex is a failure instead, so that CI cannot pass with these
// tests left out.
#ifndef ZEMLO_TEST_PDFLATEX_H
#define ZEMLO_TEST_PDFLATEX_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace zt {

inline bool pdflatex_installed() { return std::system("command -v pdflatex > /dev/null 2>&1") == 0; }

inline bool under_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace zt

// Ends the test when pdflatex is missing; not_compiled says what is left out.
#define ZEMLO_NEED_PDFLATEX(not_compiled)                                                               \
  do {                                                                                                  \
    if (!zt::pdflatex_installed()) {                                                                    \
      if (zt::under_ci()) FAIL() << "pdflatex is not installed, and CI needs it (scripts/setup.sh installs it)"; \
      GTEST_SKIP() << "pdflatex is not installed (scripts/setup.sh installs it): " << not_compiled;     \
    }                                                                                                   \
  } while (0)

#endif
