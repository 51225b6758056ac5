// With _IGNORE_YIELDS_IN_NON_PREEMPTIVE_SCHEDULER defined, a yield in a
// non-preemptive scheduler is a warning and is ignored.
#include "harness.h"

using namespace sc_core;
using namespace zemlo;

TEST(IgnoreYieldsBuild, YieldInNonPreemptiveSchedulerWarns) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    static sc_time resumed;
    task_info_t* t = zt::make_task("t", [] {
      consume(zt::ms(1));
      yield();
      resumed = sc_time_stamp();
    });
    scheduler* s = new scheduler(zt::taskset_of({t}), "s");
    s->set_non_preemptive();
    sc_start(zt::ms(5));
    EXPECT_TRUE(zt::texts(SC_ERROR).empty());
    ASSERT_EQ(zt::texts(SC_WARNING).size(), 2u);  // the default PE, then the yield
    EXPECT_EQ(zt::texts(SC_WARNING)[1].rfind("Task t performing a yield() call at time 1 ms", 0), 0u);
    EXPECT_EQ(resumed, zt::ms(1));
  });
}
