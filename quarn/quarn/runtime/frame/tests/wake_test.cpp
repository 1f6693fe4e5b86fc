#include "quarn/quarn/runtime/frame/wake.hpp"

#include <gtest/gtest.h>

namespace quarn::runtime {
namespace {

struct RuntimeWake : ::testing::Test {
    RuntimeCore rt{RuntimeCore::own_text(), 400, 300, 1};
};

TEST_F(RuntimeWake, TheLevelTellsNowFromSoonFromNothing) {
    rt.state_changed = false;
    EXPECT_EQ(wake_need(rt), frame::WakeLevel::Idle);
    EXPECT_FALSE(needs_frame(rt));

    // A tick that asks only for a zero delay: soon, not now.
    rt.tick_hook = [](const el::HandlerState&, el_tx::Tx& tx, double) {
        tx.wake_after(0, 0);
        return false;
    };
    EXPECT_EQ(wake_need(rt), frame::WakeLevel::Soon);
    rt.tick_hook = nullptr;
    rt.tx.timers.clear();

    rt.time = 2.0;
    rt.timers = {2.0};
    EXPECT_EQ(wake_need(rt), frame::WakeLevel::Now); // a due timer
    rt.timers.clear();

    rt.pointer.hover.tooltip_wake = 2.5;
    EXPECT_EQ(wake_need(rt), frame::WakeLevel::Now);
    rt.time = 2.5; // the tooltip's wake has passed
    EXPECT_EQ(wake_need(rt), frame::WakeLevel::Idle);

    rt.tx.reveal("row");
    EXPECT_EQ(wake_need(rt), frame::WakeLevel::Now);
    EXPECT_TRUE(needs_frame(rt));
}

TEST_F(RuntimeWake, ATickThatChangesTheStateAsksForAFrameSoon) {
    rt.state_changed = false;
    int ticks = 0;
    rt.tick_hook = [&](const el::HandlerState&, el_tx::Tx& tx, double) {
        ++ticks;
        tx.wake_after(1, 0);
        return true;
    };
    rt.time = 1.0;
    EXPECT_EQ(wake_need(rt), frame::WakeLevel::Soon);
    EXPECT_EQ(ticks, 1);
    EXPECT_TRUE(rt.state_changed);
    // The tick's delay waits in the context until the window schedules it.
    EXPECT_EQ(rt.tx.timers.size(), 1u);
    EXPECT_TRUE(tick_timers(rt));
    EXPECT_EQ(rt.timers, (std::vector<double>{2.0}));
}

TEST_F(RuntimeWake, ADeferredWakeCountsFromWhenItWasAsked) {
    rt.time = 1.0;
    rt.tx.wake_after(0, 500'000'000);
    request_wake(rt, true);
    EXPECT_TRUE(rt.timers.empty());
    rt.time = 1.2;
    flush_pending_wake(rt);
    EXPECT_EQ(rt.timers, (std::vector<double>{1.5}));
    // A hidden window's tick flushes it the same way.
    rt.tx.wake_after(0, 500'000'000);
    request_wake(rt, true);
    rt.time = 1.3;
    rt.state_changed = false;
    EXPECT_FALSE(tick_timers(rt));
    EXPECT_EQ(rt.timers, (std::vector<double>{1.5, 1.7}));
}

} // namespace
} // namespace quarn::runtime
