// The task model: setters and their reports, static figures, ordering, the
// state machine and response times.
#include "harness.h"

using namespace sc_core;
using namespace zemlo;
using zt::ms;

TEST(TaskSetters, PeriodAndDeadlineOrder) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    task_info_t* a = new task_info_t("a", zt::periodic_body, SYSTEM_TASK);
    a->set_Period(ms(10));
    EXPECT_EQ(a->get_deadline(), ms(10));
    a->set_Deadline(ms(5));
    EXPECT_EQ(a->get_deadline(), ms(5));

    task_info_t* b = new task_info_t("b", zt::periodic_body, SYSTEM_TASK);
    b->set_Deadline(ms(5));
    b->set_Period(ms(10));
    EXPECT_EQ(b->get_deadline(), ms(5));
    EXPECT_TRUE(b->is_periodic());
    EXPECT_TRUE(zt::reports().empty());

    task_info_t* c = new task_info_t("c", zt::periodic_body, SYSTEM_TASK);
    c->set_Period(ms(10));
    c->set_Deadline(ms(20));
    EXPECT_EQ(c->get_deadline(), ms(20));
    EXPECT_TRUE(zt::has_report(SC_WARNING, "ZemLO/task",
                               "Stablishing a Deadline=20 ms greater than the Period=10 ms for periodic task c"));
  });
}

TEST(TaskSetters, ZeroValuesReport) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    task_info_t* p = new task_info_t("p", zt::periodic_body, SYSTEM_TASK);
    p->set_Period(ms(10));
    p->set_Deadline(SC_ZERO_TIME);
    task_info_t* q = new task_info_t("q", zt::periodic_body, SYSTEM_TASK);
    q->set_Deadline(SC_ZERO_TIME);
    q->set_Period(SC_ZERO_TIME);
    q->set_priority(0);
    EXPECT_EQ(zt::texts(SC_WARNING),
              (std::vector<std::string>{
                  "Setting user deadline of task pto 0.The task is periodic, so the task period (10 ms) is adopted as "
                  "deadline",
                  "Setting user deadline of task qto 0.The task is not periodic, so task so deadline is unsettled."}));
    EXPECT_EQ(zt::texts(SC_ERROR),
              (std::vector<std::string>{"Setting Period of task q to 0.",
                                        "Priority of task q user priority cannot be 0 (value reserved)."}));
    // The values are stored all the same.
    EXPECT_TRUE(q->is_periodic());
    EXPECT_EQ(q->get_priority(), 0u);
  });
}

TEST(TaskSetters, RefusedAfterStartButStored) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    static task_info_t* t;
    t = zt::make_task("t", [] {
      t->set_WCET(ms(3));
      t->set_priority(7);
      consume(ms(1));
    });
    scheduler* s = new scheduler(zt::taskset_of({t}), "s");
    s->set_cooperative();
    set_global_simulation_time_limit(ms(5));
    sc_start(ms(5));
    EXPECT_EQ(zt::texts(SC_ERROR),
              (std::vector<std::string>{"Call to 'set_WCET' for task t has to be done before the simulation start.",
                                        "Call to 'set_priority' for task t has to be done before the simulation start."}));
    EXPECT_EQ(t->get_WCET(), ms(3));
    EXPECT_EQ(t->get_priority(), 7u);
  });
}

TEST(TaskFigures, UtilizationDensityAndOrdering) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    task_info_t* a = new task_info_t("a", zt::periodic_body, SYSTEM_TASK);
    a->set_WCET(ms(2));
    a->set_Period(ms(10));
    a->set_Deadline(ms(4));
    task_info_t* b = new task_info_t("b", zt::periodic_body, SYSTEM_TASK);
    b->set_WCET(ms(3));
    b->set_Period(ms(15));
    EXPECT_DOUBLE_EQ(a->utilization(), 0.2);
    EXPECT_DOUBLE_EQ(a->density(), 0.5);
    EXPECT_TRUE(less_than_by_density(a, b));  // denser first
    EXPECT_FALSE(less_than_by_density(b, a));
    EXPECT_TRUE(less_than_by_period(a, b));
    EXPECT_TRUE(less_than_by_deadline(a, b));
    EXPECT_FALSE(less_than_by_user_priority(a, b));  // equal keys
    EXPECT_FALSE(less_than_by_user_priority(b, a));

    task_info_t* n = new task_info_t("n", zt::periodic_body, SYSTEM_TASK);
    EXPECT_EQ(n->utilization(), 0.0);
    EXPECT_EQ(n->density(), 0.0);
    EXPECT_EQ(zt::texts(SC_ERROR),
              (std::vector<std::string>{
                  "No period has been settled for task n. Therefore, utilization cannot be statically calculated.",
                  "No deadline has been settled for task n. Therefore, density cannot be statically calculated."}));
  });
}

TEST(TaskResults, GettersBeforeStartAndOnAperiodicTasks) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    task_info_t* p = new task_info_t("p", zt::periodic_body, SYSTEM_TASK);
    p->set_Period(ms(10));
    EXPECT_EQ(p->max_response_time(), SC_ZERO_TIME);
    EXPECT_EQ(p->location_of_worst_case_response_time(), SC_ZERO_TIME);
    EXPECT_TRUE(zt::has_report(SC_WARNING, "ZemLO/task",
                               "Reading worst case response time of task p before simulation start. 0 time will be "
                               "reported"));
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/task",
                               "Reading location of worst case response time of task p before simulation start. 0 "
                               "time will be reported"));
    task_info_t* a = new task_info_t("a", zt::periodic_body, SYSTEM_TASK);
    a->worst_case_response_time();
    a->location_of_worst_case_response_time();
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/task",
                               "Reading worst case response time is supported for periodic tasks.a is not periodic. "
                               "Check its declaration."));
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/task",
                               "Reading location of worst case response time is supported for periodic tasks.a is "
                               "not periodic. Check its declaration."));
    EXPECT_EQ(a->avg_response_time(), SC_ZERO_TIME);
    EXPECT_EQ(a->std_dev_response_time(), SC_ZERO_TIME);
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/task", "Avg. response times not implemented yet"));
    EXPECT_TRUE(zt::has_report(SC_ERROR, "ZemLO/task", "std_dev_response_time not implemented yet"));
  });
}

// A periodic task alone on a preemptive scheduler: its wait for the period
// wakes the scheduler, which withdraws the grant and, nobody being ready,
// grants it again at once: the task waits holding the processor ('W'), and
// the release makes it 'E'.
TEST(TaskStates, PeriodicTaskCycle) {
  ZEMLO_ISOLATED({
    task_info_t* t = new task_info_t("t", zt::periodic_body, SYSTEM_TASK);
    t->set_WCET(ms(2));
    t->set_Period(ms(10));
    scheduler* s = new scheduler(zt::taskset_of({t}), "s");
    s->set_preemptive();
    auto* states = zt::record_states(t);
    set_global_simulation_time_limit(ms(25));
    sc_start();
    EXPECT_EQ(zt::state_letters(*states), "EWEWEW");
    EXPECT_EQ((*states)[0].first, SC_ZERO_TIME);
    EXPECT_EQ((*states)[1].first, ms(2));
    EXPECT_EQ((*states)[2].first, ms(10));
    EXPECT_EQ((*states)[3].first, ms(12));
    EXPECT_EQ(t->max_response_time(), ms(2));
    EXPECT_FALSE(t->miss_deadline());
  });
}

// Two tasks: the waiting one loses the processor ('I') and gets it back.
TEST(TaskStates, WaitingWithoutProcessorAndFinishing) {
  ZEMLO_ISOLATED({
    task_info_t* hi = new task_info_t("hi", zt::periodic_body, SYSTEM_TASK);
    hi->set_WCET(ms(1));
    hi->set_Period(ms(5));
    task_info_t* lo = zt::make_task("lo", [] { consume(ms(3)); });
    lo->set_priority(2);
    hi->set_priority(1);
    scheduler* s = new scheduler(zt::taskset_of({hi, lo}), "s");
    s->set_preemptive();
    auto* hi_states = zt::record_states(hi);
    auto* lo_states = zt::record_states(lo);
    set_global_simulation_time_limit(ms(12));
    sc_start();
    // hi waits for its release, loses the grant to lo ('I'), gets it back
    // when lo finishes though nobody is ready ('W'), and runs at 5 ms.
    EXPECT_EQ(zt::state_letters(*hi_states).substr(0, 5), "EIWEW");
    EXPECT_EQ((*hi_states)[1].first, ms(1));
    EXPECT_EQ((*hi_states)[2].first, ms(4));
    EXPECT_EQ((*hi_states)[3].first, ms(5));
    EXPECT_EQ(zt::state_letters(*lo_states), "REF");
    EXPECT_EQ((*lo_states)[1].first, ms(1));
    EXPECT_EQ((*lo_states)[2].first, ms(4));
  });
}

TEST(TaskStates, AbsoluteDeadlinesFollowJobs) {
  ZEMLO_ISOLATED({
    static task_info_t* t;
    static std::vector<sc_time> deadlines;
    t = zt::make_task("t", [] {
      for (;;) {
        deadlines.push_back(t->get_current_absolute_deadline());
        consume(ms(1));
        wait_period();
      }
    });
    t->set_Period(ms(10));
    t->set_Deadline(ms(4));
    new scheduler(zt::taskset_of({t}), "s");
    set_global_simulation_time_limit(ms(25));
    sc_start();
    ASSERT_GE(deadlines.size(), 3u);
    EXPECT_EQ(std::vector<sc_time>(deadlines.begin(), deadlines.begin() + 3),
              (std::vector<sc_time>{ms(4), ms(14), ms(24)}));
  });
}

TEST(TaskStates, ZeroDeadlineAfterPeriodKeepsPeriodAsFirstDeadline) {
  ZEMLO_ISOLATED({
    zt::capture_reports(false);
    task_info_t* t = new task_info_t("t", zt::periodic_body, SYSTEM_TASK);
    t->set_Period(ms(10));
    t->set_Deadline(SC_ZERO_TIME);
    new scheduler(zt::taskset_of({t}), "s");
    sc_start(SC_ZERO_TIME);
    EXPECT_EQ(t->get_current_absolute_deadline(), ms(10));
  });
}

// A body that, right as wait_period returns, blocks reading an empty channel
// raises its wait in the same update as the edge that resumed it: the task
// must still be seen waiting ('C'), not executing for the whole block.
TEST(TaskStates, WaitBegunInTheDeltaOfResumptionIsSeen) {
  ZEMLO_ISOLATED({
    static fifo_buffer<int>* ch;
    task_info_t* w = zt::make_task("w", [] {
      for (;;) {
        consume(zt::us(300));
        ch->write(1);
        wait_period();
      }
    });
    task_info_t* r = zt::make_task("r", [] {
      for (;;) {
        ch->read();
        consume(zt::us(150));
        wait_period();
      }
    });
    for (task_info_t* t : {w, r}) t->set_Period(ms(1));
    ch = new fifo_buffer<int>("ch", 4, "w", "r");
    zt::on_pe(new scheduler(zt::taskset_of({w}), "sw"));
    scheduler* sr = zt::on_pe(new scheduler(zt::taskset_of({r}), "sr"));
    auto* states = zt::record_states(r);
    set_global_simulation_time_limit(ms(3));
    sc_start();
    bool waits_at_1ms = false;
    for (size_t i = 0; i < states->size(); ++i)
      if ((*states)[i].first == ms(1)) waits_at_1ms |= (*states)[i].second == 'C';
    EXPECT_TRUE(waits_at_1ms) << zt::state_letters(*states);
    EXPECT_EQ(r->get_occupation_time(), zt::us(450));
    EXPECT_DOUBLE_EQ(sr->get_task_utilization("r"), 0.15);
  });
}

// The end of a body is seen whatever its last call was. h (priority 1) waits
// on a semaphore and returns right after it, or returns at once; l posts the
// semaphore at 1 ms and consumes 2 ms more. (h blocks, 'X', and finishes in
// zero time, so its other states last no time.)
TEST(TaskStates, BodyReturningWithoutAFinalConsumeFinishes) {
  struct end_case {
    bool waits_on_semaphore;
    std::string h_states;
    sc_time h_finished, l_done;
  };
  const std::vector<end_case> cases = {
      {true, "XF", ms(1), ms(3)},
      {false, "F", SC_ZERO_TIME, ms(3)},
  };
  for (const auto& c : cases) {
    ZEMLO_ISOLATED({
      static semaphore* sem;
      static bool waits;
      static sc_time l_done;
      sem = new semaphore("sem", 0);
      waits = c.waits_on_semaphore;
      task_info_t* h = zt::make_task("h", [] {
        if (waits) sem->wait();
      });
      h->set_priority(1);
      task_info_t* l = zt::make_task("l", [] {
        consume(ms(1));
        sem->post();
        consume(ms(2));
        l_done = sc_time_stamp();
      });
      l->set_priority(2);
      scheduler* s = zt::on_pe(new scheduler(zt::taskset_of({h, l}), "s"));
      s->set_preemptive();
      auto* h_states = zt::record_states(h);
      set_global_simulation_time_limit(ms(10));
      sc_start();
      EXPECT_EQ(zt::state_letters(*h_states), c.h_states);
      EXPECT_EQ(h_states->back().first, c.h_finished);
      EXPECT_EQ(l_done, c.l_done);
      EXPECT_EQ(h->get_occupation_time(), SC_ZERO_TIME);
    });
  }
}

// A signal written more than once in one delta cycle notifies, for the next
// one, the change from the delta cycle's start, as a single update would: a
// task withdrawn and granted again at one update phase shows no change.
namespace {
struct writes_at_update : sc_prim_channel {
  std::vector<unsigned char> values;  // published in order at the update phase
  observed_signal<unsigned char>* sig;
  explicit writes_at_update(observed_signal<unsigned char>* s) : sc_prim_channel("writes_at_update"), sig(s) {}
  void write(std::vector<unsigned char> v) {
    values = std::move(v);
    request_update();
  }
  void update() override {
    for (unsigned char v : values) sig->publish(v);
  }
};
}  // namespace

TEST(ObservedSignal, SeveralWritesInOneDeltaCycleNotifyTheNetChange) {
  ZEMLO_ISOLATED({
    static unsigned char field = 'A';
    auto* sig = new observed_signal<unsigned char>();
    sig->show(&field);
    auto* at_update = new writes_at_update(sig);
    auto* seen = new std::vector<std::string>();
    sc_spawn_options watch;
    watch.spawn_method();
    watch.dont_initialize();
    watch.set_sensitivity(&sig->value_changed_event());
    sc_spawn([sig, seen] { seen->push_back(sc_time_stamp().to_string() + " " + char(sig->read())); }, "watch", &watch);
    sc_spawn([sig, at_update] {
      wait(1, SC_NS);
      at_update->write({'B', 'A'});  // back where it began: no change
      wait(1, SC_NS);
      at_update->write({'B', 'C'});  // one change, to the last value
      wait(1, SC_NS);
      sig->publish('D');  // at the evaluation phase, then back at the update phase
      at_update->write({'C'});
      wait(1, SC_NS);
      sig->publish('E');  // at the evaluation phase, then on at the update phase
      at_update->write({'F'});
    }, "writer");
    sc_start(10, SC_NS);
    EXPECT_EQ(*seen, (std::vector<std::string>{"2 ns C", "4 ns F"}));
    EXPECT_EQ(sig->read(), 'F');
  });
}
