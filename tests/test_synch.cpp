// Events, semaphores and the throughput monitor, through real task bodies.
#include "harness.h"

#include <cmath>

using namespace sc_core;
using namespace zemlo;
using zt::ms;
using zt::us;

// Drives throughput monitors, semaphores and events from simulated processes, then checks what was
// recorded once sc_start returns. The monitor tests need just a plain process that annotates
// events. The blocking tests build task bodies with zt::make_task, hand them to a scheduler and
// let another task or an sc_module process do the releasing. Most state shared by a body and its
// checks is static, because captureless lambdas and local structs cannot reach automatic
// variables. State recorders are attached before sc_start so that the first transition is seen.
TEST(ThroughputMonitor, RegularStream) {
  ZEMLO_ISOLATED({
    static throughput_monitor mon(32);
    static std::vector<bool> stationary;
    struct stream : sc_module {
      explicit stream(sc_module_name n) : sc_module(n) {
        sc_spawn([] {
          // Events fall at 10, 20 and 30 ms while the run lasts 50 ms. The expected 3200 b/s is 3
          // * 32 bits / 0.03 s, so the average ends at the last event; dividing by the whole run
          // would give 1920.
          for (int i = 0; i < 3; ++i) {
            // The qualification matters: inside an sc_module an unqualified wait finds the
            // module's own member function first, which a lambda without this cannot call.
            sc_core::wait(ms(10));
            mon.annotate_data_event();
            // Sampled after each event. The flag is expected to turn true at the third one, when
            // two equal gaps between events exist; at the second it is still false, although the
            // first event also came 10 ms after the start.
            stationary.push_back(mon.is_stationary());
          }
        }, "t");
      }
    };
    new stream("s");
    sc_start(ms(50));
    EXPECT_DOUBLE_EQ(mon.get_throughput("b"), 3200.0);
    EXPECT_DOUBLE_EQ(mon.get_throughput(""), 3200.0);
    EXPECT_DOUBLE_EQ(mon.get_throughput("B"), 400.0);
    EXPECT_DOUBLE_EQ(mon.get_throughput("K"), 3.2);
    EXPECT_DOUBLE_EQ(mon.get_stationary_throughput("b"), 3200.0);
    EXPECT_DOUBLE_EQ(mon.get_normalized_throughput("H"), 100.0);
    EXPECT_DOUBLE_EQ(mon.get_normalized_throughput("K"), 0.1);
    EXPECT_DOUBLE_EQ(mon.get_normalized_stationary_throughput("h"), 100.0);
    EXPECT_EQ(mon.get_period(), ms(10));
    EXPECT_DOUBLE_EQ(mon.get_period("m"), 10.0);
    EXPECT_DOUBLE_EQ(mon.get_period("-"), 0.01);
    EXPECT_EQ(stationary, (std::vector<bool>{false, false, true}));
  });
}

// Covers the inputs for which a rate has no ordinary value: no event gives 0, and a single event
// gives an average but neither a period nor a stationary figure.
TEST(ThroughputMonitor, FewEventsAndTimeZero) {
  ZEMLO_ISOLATED({
    static throughput_monitor none(8), one(8), at_zero(8), same_instant(8);
    struct stream : sc_module {
      explicit stream(sc_module_name n) : sc_module(n) {
        sc_spawn([] {
          // Both events come at time 0, so there is no elapsed time to divide by, and -1 is
          // expected for the average and the stationary figure alike.
          at_zero.annotate_data_event();
          at_zero.annotate_data_event();
          sc_core::wait(ms(4));
          // One 8-bit event at 4 ms averages 8 / 0.004 = 2000 b/s.
          one.annotate_data_event();
          // Two events at 4 ms leave a zero gap after a nonzero elapsed time, so the stationary
          // throughput is infinite here, not -1 as for at_zero.
          same_instant.annotate_data_event();
          same_instant.annotate_data_event();
        }, "t");
      }
    };
    new stream("s");
    sc_start(ms(5));
    EXPECT_EQ(none.get_throughput("b"), 0.0);
    EXPECT_EQ(none.get_normalized_throughput("H"), 0.0);
    EXPECT_EQ(one.get_stationary_throughput("b"), 0.0);
    EXPECT_EQ(one.get_period(), SC_ZERO_TIME);
    EXPECT_DOUBLE_EQ(one.get_throughput("b"), 8 / 0.004);
    EXPECT_EQ(at_zero.get_throughput("b"), -1.0);
    EXPECT_EQ(at_zero.get_stationary_throughput("b"), -1.0);
    EXPECT_EQ(at_zero.get_period(), SC_ZERO_TIME);
    EXPECT_TRUE(std::isinf(same_instant.get_stationary_throughput("b")));
  });
}

// Each getter must report the unit by itself, hence two errors for two calls.
TEST(ThroughputMonitor, UnknownUnitReported) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    throughput_monitor mon(8);
    struct stream : sc_module {
      // mon is an automatic variable, out of reach for a local struct, so its address is passed
      // in; mon outlives the sc_start that uses it.
      throughput_monitor* m;
      stream(sc_module_name n, throughput_monitor* mm) : sc_module(n), m(mm) {
        sc_spawn([this] {
          sc_core::wait(ms(1));
          m->annotate_data_event();
        }, "t");
      }
    };
    new stream("s", &mon);
    sc_start(ms(2));
    mon.get_throughput("x");
    mon.get_normalized_throughput("x");
    EXPECT_EQ(zt::texts(SC_ERROR).size(), 2u);
  });
}

// A task blocked on a semaphore under a preemptive scheduler loses the
// processor ('C' then 'X'); a post from the other task makes it ready and it
// resumes once dispatched.
TEST(Semaphore, BlockedTaskReleasedByAnotherTask) {
  ZEMLO_ISOLATED({
    static semaphore* sem;
    static sc_time resumed;
    sem = new semaphore("sem", 0);
    task_info_t* waiter = zt::make_task("waiter", [] {
      // The waiter has the higher priority and runs first, from 0 to 1 ms, then blocks because the
      // semaphore starts at 0.
      consume(ms(1));
      sem->wait();
      resumed = sc_time_stamp();
      consume(ms(1));
    });
    task_info_t* poster = zt::make_task("poster", [] {
      // Starts once the waiter blocks, so these 3 ms run from 1 to 4 ms. After the post the waiter
      // preempts and ends at 5 ms, before the remaining 2 ms are consumed.
      consume(ms(3));
      sem->post();
      consume(ms(2));
    });
    waiter->set_priority(1);
    poster->set_priority(2);
    scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({waiter, poster}), "s"));
    s->set_preemptive();
    auto* states = zt::record_states(waiter);
    set_global_simulation_time_limit(ms(20));
    sc_start();
    EXPECT_STREQ(sem->name(), "sem");
    EXPECT_EQ(zt::state_letters(*states), "EXEF");  // blocked without the processor ('X')
    EXPECT_EQ((*states)[1].first, ms(1));
    EXPECT_EQ((*states)[2].first, ms(4));  // posted at 4 ms, ready then
    EXPECT_EQ((*states)[3].first, ms(5));
    EXPECT_EQ(resumed, ms(4));             // the higher priority preempts the poster
    EXPECT_EQ(sem->get_value(), 0);
  });
}

// The initial unit lets the wait return at once, so the two 1 ms consumes join into one 'E' that
// ends at 2 ms. A wait that blocked even briefly would add a letter.
TEST(Semaphore, PositiveValueLeavesNoTrace) {
  ZEMLO_ISOLATED({
    static semaphore* sem;
    sem = new semaphore(1);
    task_info_t* t = zt::make_task("t", [] {
      consume(ms(1));
      sem->wait();
      consume(ms(1));
    });
    zt::on_pe(new scheduler(zt::taskset_of({t}), "s"));
    auto* states = zt::record_states(t);
    set_global_simulation_time_limit(ms(5));
    sc_start(ms(5));
    EXPECT_EQ(zt::state_letters(*states), "EF");
    EXPECT_EQ(states->back().first, ms(2));
  });
}

// set() at 0 with nobody waiting is remembered: the wait at 1 ms returns at
// once; the next one blocks until the set() at 3 ms only if the completed
// wait cleared the flag.
TEST(RegisteredEvent, RememberedNotifications) {
  for (bool unset_on_release : {true, false}) {
    ZEMLO_ISOLATED({
      static registered_event* ev;
      static std::vector<sc_time> returns;
      ev = new registered_event(unset_on_release);
      task_info_t* t = zt::make_task("t", [] {
        consume(ms(1));
        wait(*ev);
        returns.push_back(sc_time_stamp());
        // With the flag cleared by the first wait this returns at 3 ms; with the flag kept it
        // returns at 1 ms again.
        wait(*ev);
        returns.push_back(sc_time_stamp());
        consume(ms(1));
      });
      struct setter : sc_module {
        explicit setter(sc_module_name n) : sc_module(n) {
          sc_spawn([] {
            ev->set();
            sc_core::wait(ms(3));
            // When waits clear the flag, the second one consumes this set() and is_set() ends
            // false. Otherwise nothing clears it and it ends true.
            ev->set();
          }, "t");
        }
      };
      new setter("later");
      zt::on_pe(new scheduler(zt::taskset_of({t}), "s"));
      set_global_simulation_time_limit(ms(10));
      sc_start(ms(10));
      if (unset_on_release)
        EXPECT_EQ(returns, (std::vector<sc_time>{ms(1), ms(3)}));
      else
        EXPECT_EQ(returns, (std::vector<sc_time>{ms(1), ms(1)}));
      EXPECT_EQ(ev->is_set(), !unset_on_release);
    });
  }
}

TEST(MemorylessEvent, EarlierNotificationIsLost) {
  ZEMLO_ISOLATED({
    static memoryless_event ev;
    static sc_time woke;
    task_info_t* t = zt::make_task("t", [] {
      // If this were remembered, the wait below would return at 0 instead of 2 ms.
      ev.notify();  // nobody waits: lost
      wait(ev);
      woke = sc_time_stamp();
      consume(ms(1));
    });
    struct notifier : sc_module {
      explicit notifier(sc_module_name n) : sc_module(n) {
        sc_spawn([] {
          sc_core::wait(ms(2));
          ev.notify();
        }, "t");
      }
    };
    new notifier("n");
    zt::on_pe(new scheduler(zt::taskset_of({t}), "s"));
    set_global_simulation_time_limit(ms(10));
    sc_start(ms(10));
    EXPECT_EQ(woke, ms(2));
  });
}

// The notifications are b at 1 ms, a at 2 ms and b at 3 ms, ordered so that the two kinds of list
// give different wake times.
TEST(EventLists, WaitOnOrAndAnd) {
  ZEMLO_ISOLATED({
    static memoryless_event a, b;
    static sc_time or_woke, and_woke;
    task_info_t* t = zt::make_task("t", [] {
      memoryless_event_or_list either = a | b;
      wait(either);
      or_woke = sc_time_stamp();
      // This wait begins at 1 ms, after the b that ended the previous one. That b does not count,
      // so both are complete at 3 ms; had it counted, the task would wake at 2 ms.
      memoryless_event_and_list both = a & b;
      wait(both);
      and_woke = sc_time_stamp();
      consume(ms(1));
    });
    struct notifier : sc_module {
      explicit notifier(sc_module_name n) : sc_module(n) {
        sc_spawn([] {
          sc_core::wait(ms(1));
          b.notify();
          sc_core::wait(ms(1));
          a.notify();
          sc_core::wait(ms(1));
          b.notify();
        }, "t");
      }
    };
    new notifier("n");
    zt::on_pe(new scheduler(zt::taskset_of({t}), "s"));
    set_global_simulation_time_limit(ms(10));
    sc_start(ms(10));
    EXPECT_EQ(or_woke, ms(1));
    EXPECT_EQ(and_woke, ms(3));
  });
}

TEST(SynchronisationWaits, OutsideATaskBody) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    static registered_event ev(true);
    struct plain : sc_module {
      explicit plain(sc_module_name n) : sc_module(n) {
        sc_spawn([] {
          // Set beforehand so that the wait finds the flag up and returns. As ev clears on
          // release, the final is_set() being false shows that the wait really completed after its
          // error.
          ev.set();
          zemlo::wait(ev);  // reported, then waited all the same
        }, "thread");
      }
    };
    new plain("plain");
    sc_start(ms(1));
    EXPECT_EQ(zt::texts(SC_ERROR),
              std::vector<std::string>{"wait called from process plain.thread, which is not the body of a task "
                                       "allocated to a scheduler. Task primitives can only be called from task "
                                       "bodies."});
    EXPECT_FALSE(ev.is_set());
  });
}
