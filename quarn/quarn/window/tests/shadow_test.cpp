// A shaped window's shadow is recomputed once per change of shape, after the first frame drawn
// since the change has been shown, and keeps frames coming until then.

#include <gtest/gtest.h>

#include <memory>

#include "quarn/quarn/present_time/present_time.hpp"
#include "quarn/quarn/window/win.hpp"

namespace quarn::window::win {
namespace {

TEST(ShapeShadow, RecomputedOnceAfterTheFrameDrawnSinceTheChangeIsShown) {
    auto log = std::make_shared<present_time::Log>(true);
    ShapeShadow shadow{log};
    int invalidations = 0;
    const auto invalidate = [&] { ++invalidations; };

    // Two changes before a present: one recomputation.
    shadow.set_state(ShapeShadow::RedrawWanted);
    shadow.set_state(ShapeShadow::RedrawWanted);
    EXPECT_TRUE(log->wake_on_present()) << "frames keep coming";
    log->acquired();
    shadow.presented();
    EXPECT_EQ(shadow.state, ShapeShadow::Waiting);
    // A turn before the frame is shown keeps waiting, frames still wanted.
    shadow.turn(invalidate);
    EXPECT_EQ(invalidations, 0);
    EXPECT_EQ(shadow.state, ShapeShadow::Waiting);
    EXPECT_TRUE(log->wake_on_present());
    log->presented(1, 0.5);
    shadow.turn(invalidate);
    shadow.turn(invalidate);
    EXPECT_EQ(invalidations, 1);
    EXPECT_EQ(shadow.state, ShapeShadow::Idle);
    EXPECT_FALSE(log->wake_on_present()) << "no frames wanted for the shadow once it is done";

    // A change while waiting waits for the frame drawn after it, not the one before.
    shadow.set_state(ShapeShadow::RedrawWanted);
    log->acquired(); // image 2
    shadow.presented();
    shadow.set_state(ShapeShadow::RedrawWanted);
    log->acquired(); // image 3
    shadow.presented();
    log->presented(2, 0.6);
    shadow.turn(invalidate);
    EXPECT_EQ(invalidations, 1) << "image 2 was drawn before the second change";
    log->presented(3, 0.7);
    shadow.turn(invalidate);
    EXPECT_EQ(invalidations, 2);
}

} // namespace
} // namespace quarn::window::win
