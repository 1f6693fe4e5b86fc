/*
 * Checks the sorted deadline list through its whole life: delays become entries, due entries are
 * dropped, and a deferred request waits in a TimerWake until it is flushed. Expected lists are
 * exact, so the order and the merging of equal deadlines are tested along with the values.
 */
#include "quarn/quarn/runtime/core/timers.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace quarn::runtime::frame {
namespace {

// Doubles compare -0.0 and 0.0 as equal, so comparing the vectors directly would not notice the
// two zeros in the wrong order; their bit patterns differ.
std::vector<std::uint64_t> bits(const std::vector<double>& timers) {
    std::vector<std::uint64_t> out;
    for (const double t : timers)
        out.push_back(std::bit_cast<std::uint64_t>(t));
    return out;
}

TEST(Timers, OneEntryPerDeadlineInTotalOrder) {
    struct Case {
        const char* name;
        std::vector<double> timers;
        std::vector<Delay> delays;
        double base;
        std::vector<double> want;
    };
    // In the last row UINT64_MAX seconds rounds to 2^64 as a double, about 1.8446744073709552e19,
    // and the added nanoseconds are too small to change it. The result is still finite, so it is
    // listed.
    const Case cases[] = {
        {"same delay twice", {}, {{0, 500'000'000}, {0, 500'000'000}}, 1.0, {1.5}},
        {"already listed", {1.5}, {{0, 500'000'000}}, 1.0, {1.5}},
        {"sorted on insert", {2.0}, {{3, 0}, {0, 250'000'000}, {1, 500'000'000}}, 0.0, {0.25, 1.5, 2.0, 3.0}},
        {"a hair apart stay two", {0.1000000001}, {{0, 0}}, 0.1, {0.1, 0.1000000001}},
        {"negative zero before zero", {-0.0}, {{0, 0}}, 0.0, {-0.0, 0.0}},
        {"zero delay at the base", {}, {{0, 0}}, 2.5, {2.5}},
        {"huge delay sorts last", {1.0}, {{UINT64_MAX, 999'999'999}}, 0.0, {1.0, 1.8446744073709552e19}},
    };
    for (const Case& c : cases) {
        std::vector<double> timers = c.timers;
        std::vector<Delay> delays = c.delays;
        schedule_wakes(timers, delays, c.base);
        EXPECT_EQ(bits(timers), bits(c.want)) << c.name;
        EXPECT_TRUE(delays.empty()) << c.name;
    }
}

TEST(Timers, TotalOrderSeparatesSignedZeros) {
    EXPECT_TRUE(total_before(-0.0, 0.0));
    EXPECT_FALSE(total_before(0.0, -0.0));
    EXPECT_FALSE(total_before(0.1, 0.1));
    EXPECT_TRUE(total_before(-2.0, -1.0));
    EXPECT_TRUE(total_before(-1.0, 0.5));
}

TEST(Timers, DropDueRemovesEntriesNotAfterNow) {
    struct Case {
        std::vector<double> timers;
        double time;
        std::vector<double> want;
    };
    // An entry equal to the time goes too: at 1.5 only 2.0 is left. Both zeros go at time 0.0,
    // because dropping compares with plain `<` and not with the total order.
    const Case cases[] = {
        {{1.0, 1.5, 2.0}, 1.5, {2.0}},
        {{1.0, 1.5, 2.0}, 0.5, {1.0, 1.5, 2.0}},
        {{1.0, 1.5, 2.0}, 9.0, {}},
        {{-0.0, 0.0, 0.1}, 0.0, {0.1}},
        {{}, 1.0, {}},
    };
    for (const Case& c : cases) {
        std::vector<double> timers = c.timers;
        drop_due(timers, c.time);
        EXPECT_EQ(timers, c.want) << c.time;
        // Asks timer_due about the untouched list: it must say yes exactly when drop_due had
        // something to remove.
        EXPECT_EQ(timer_due(c.timers, c.time), timers.size() != c.timers.size()) << c.time;
    }
}

TEST(Timers, DeferredRequestCountsFromWhenItWasMade) {
    // Asked at 1.0 for 0.5 s: deferred and flushed at 1.2 it still wakes at 1.5; scheduled
    // at once at 1.2 it wakes at 1.7.
    for (const bool defer : {true, false}) {
        std::vector<double> timers;
        timer_wake::TimerWake wake;
        std::vector<Delay> wake_after{{0, 500'000'000}};
        request_wake(timers, wake, wake_after, defer ? 1.0 : 1.2, defer);
        EXPECT_EQ(wake.pending, defer);
        EXPECT_EQ(wake_after.empty(), !defer);
        // Runs in both rounds. Without a deferral nothing is pending, so it returns at once and
        // leaves the deadline already scheduled as it is.
        flush_pending_wake(timers, wake, wake_after);
        EXPECT_FALSE(wake.pending);
        EXPECT_TRUE(wake_after.empty());
        EXPECT_EQ(timers, std::vector<double>{defer ? 1.5 : 1.7}) << defer;
    }
}

TEST(Timers, FlushWithoutRequestKeepsTheDelays) {
    std::vector<double> timers;
    timer_wake::TimerWake wake;
    std::vector<Delay> wake_after{{1, 0}};
    // No request was stamped, so there is no base time to count the delay from, and it has to stay
    // in the list.
    flush_pending_wake(timers, wake, wake_after);
    EXPECT_TRUE(timers.empty());
    EXPECT_EQ(wake_after.size(), 1u);
}

TEST(TimersDeathTest, NonFiniteBaseStops) {
    std::vector<double> timers;
    std::vector<Delay> delays{{0, 0}};
    // The delay is zero, so the NaN can come only from the base; the sum is what gets checked.
    EXPECT_DEATH(schedule_wakes(timers, delays, std::nan("")), "finite");
}

} // namespace
} // namespace quarn::runtime::frame
