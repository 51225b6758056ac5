// A task library whose static initialiser crashes the program that loads
// it: the points that name it fail, the others of their batch run.
#include <cstdlib>

namespace {
const int never = (std::abort(), 0);
}  // namespace

extern "C" void crash_at_load_job() { static_cast<void>(never); }
