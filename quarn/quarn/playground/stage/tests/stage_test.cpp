// Stage timers: due order, the per-call limit and its wake-up, the microsecond of slack, timers
// added while running, and wake-up delays that never overflow.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "quarn/quarn/playground/stage/stage.hpp"

namespace stage_test {

using namespace quarn::playground::stage;
using quarn::el_tx::Delay;

// A timer that appends `mark` to the string state.
Timer mark(double due, std::string text) {
    // The text is captured by value, so the timer doesn't depend on the argument. The state passed
    // to run_due_timers must be a std::string, as the cast is unchecked.
    return {due, [text](void* state, TimerCx&) { *static_cast<std::string*>(state) += text; }};
}

TEST(StageTimers, DueOrderThenListOrderAndTheSlack) {
    std::string ran;
    std::vector<Timer> timers = {mark(2, "c"), mark(1, "a"), mark(1, "b"), mark(1.0000005, "d"),
                                 mark(5, "late")};
    quarn::el_tx::Tx tx;
    // The limit is 1 + 1e-6, so 1.0000005 still runs, after the two dues at 1, while 2 and 5 stay
    // in the list.
    EXPECT_TRUE(run_due_timers(&ran, timers, tx, 1.0));
    EXPECT_EQ(ran, "abd") << "equal dues in list order; 0.5 µs late is due";
    ASSERT_EQ(timers.size(), 2u);
    ASSERT_EQ(tx.timers.size(), 1u);
    EXPECT_EQ(tx.timers[0].secs, 0u);
    EXPECT_NEAR(tx.timers[0].nanos, 999'999'000, 1) << "woken at the next due, 2 − (1 + 1 µs)";

    // A fresh Tx, because the first still holds the wake-up asked for by the earlier call.
    quarn::el_tx::Tx later;
    EXPECT_TRUE(run_due_timers(&ran, timers, later, 10));
    EXPECT_EQ(ran, "abdclate");
    EXPECT_TRUE(later.timers.empty()) << "nothing left: no wake-up";
    EXPECT_FALSE(run_due_timers(&ran, timers, later, 11));
}

TEST(StageTimers, SixtyFourAPassAndTheRestWokenAtOnce) {
    int count = 0;
    std::vector<Timer> timers;
    // All due at 0.5 and seen at 1, so only the limit per call can stop them: 64 run and 36 stay.
    for (int i = 0; i < 100; ++i)
        timers.push_back({0.5, [](void* state, TimerCx&) { ++*static_cast<int*>(state); }});
    quarn::el_tx::Tx tx;
    EXPECT_TRUE(run_due_timers(&count, timers, tx, 1));
    EXPECT_EQ(count, 64);
    ASSERT_EQ(tx.timers.size(), 1u);
    // The remaining dues lie behind now, so the wait is negative and is raised to 0.
    EXPECT_EQ(tx.timers[0], (Delay{0, 0}));
    quarn::el_tx::Tx next;
    EXPECT_TRUE(run_due_timers(&count, timers, next, 1));
    EXPECT_EQ(count, 100);
    EXPECT_TRUE(timers.empty());
}

TEST(StageTimers, ATimerAddedDueNowRunsInTheSameCall) {
    std::string ran;
    std::vector<Timer> timers;
    timers.push_back({1, [](void* state, TimerCx& cx) {
                          *static_cast<std::string*>(state) += "first ";
                          // cx.due is 1, so this one is due at once, and the search after the
                          // callback finds it.
                          cx.timers.push_back(mark(cx.due, "added"));
                          cx.timers.push_back(mark(cx.due + 3, "later"));
                      }});
    quarn::el_tx::Tx tx;
    EXPECT_TRUE(run_due_timers(&ran, timers, tx, 1));
    EXPECT_EQ(ran, "first added");
    ASSERT_EQ(timers.size(), 1u);
    ASSERT_EQ(tx.timers.size(), 1u);
    // The later timer is due at 4, and 4 − (1 + 1e-6) is 2.999999, whose whole seconds are 2.
    EXPECT_EQ(tx.timers[0].secs, 2u);
}

TEST(StageTimers, WakeDelaysSaturate) {
    constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        double seconds;
        std::uint64_t secs;
        std::uint32_t nanos;
    };
    const Case cases[] = {
        {0, 0, 0},
        {-3, 0, 0},
        {1.5, 1, 500'000'000},
        {2.9999999999, 3, 0}, // the nanoseconds round up into the next second
        {1e300, MAX, 999'999'999},
        {std::numeric_limits<double>::infinity(), MAX, 999'999'999},
        {std::nan(""), MAX, 999'999'999},
    };
    for (const Case& c : cases) {
        const auto [secs, nanos] = wake_delay(c.seconds);
        EXPECT_EQ(secs, c.secs) << c.seconds;
        EXPECT_EQ(nanos, c.nanos) << c.seconds;
    }
    // A far or unnumbered due asks for the farthest wake, not an immediate one.
    std::string ran;
    // Neither is due: infinity lies beyond the limit and a comparison with NaN is false. fmin
    // passes over the NaN, so the earliest due is infinity.
    std::vector<Timer> timers = {mark(std::numeric_limits<double>::infinity(), "x"), mark(std::nan(""), "y")};
    quarn::el_tx::Tx tx;
    EXPECT_FALSE(run_due_timers(&ran, timers, tx, 1));
    ASSERT_EQ(tx.timers.size(), 1u);
    EXPECT_EQ(tx.timers[0], (Delay{MAX, 999'999'999}));
}

} // namespace stage_test
