// A window's wake replaced: live sources that change afterwards wake only the new waker.

#include "quarn/quarn/runtime/frame/for_window.hpp"

#include <gtest/gtest.h>

#include "quarn/quarn/runtime/frame/live.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"

namespace quarn::runtime {
namespace {

// The test and the mounted label share one live text, so setting it here reaches the label's
// subscription. No frame runs in between: the counters must rise during set itself.
TEST(ResetWake, ASourceChangedAfterTheResetWakesOnlyTheNewWaker) {
    RuntimeCore rt{RuntimeCore::own_text(), 400, 300, 1};
    const auto clock = std::make_shared<live::LiveText>("12:00");
    el_tx::Tx tx;
    place::measure(rt, tx, [&](cx::Cx&) {
        el::El label = el::text("12:00").key("clock");
        label.text_spec_mut().live_text = clock;
        return el::col().child(std::move(label));
    });
    int first = 0, second = 0;
    reset_wake(rt, std::make_shared<const std::function<void()>>([&] { ++first; }), true);
    ASSERT_EQ(rt.live.subscriptions.size(), 1u) << "the mounted label subscribes at once";
    clock->set("12:01");
    EXPECT_EQ(first, 1);

    // The change to 12:01 left a wake pending, and it is taken before the second waker goes in.
    ASSERT_TRUE(rt.live.wake->take_pending());
    reset_wake(rt, std::make_shared<const std::function<void()>>([&] { ++second; }), true);
    // Still one: the reset replaces the label's subscription instead of adding another beside it.
    EXPECT_EQ(rt.live.subscriptions.size(), 1u);
    clock->set("12:02");
    EXPECT_EQ(first, 1) << "the old wake is no longer subscribed";
    EXPECT_EQ(second, 1);
}

} // namespace
} // namespace quarn::runtime
