// placeholder
#include "harness.h"
TEST(Placeholder, test_sketch) { SUCCEED(); }
