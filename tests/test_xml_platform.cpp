// placeholder
#include "harness.h"
TEST(Placeholder, test_xml_platform) { SUCCEED(); }
