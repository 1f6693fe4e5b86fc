/*
 * Checks how a FrameClock splits the time between two instants, given as seconds and nanoseconds,
 * into a step of at most 1/120 s and a remainder.
 */
#include "quarn/quarn/runtime/core/frame_clock.hpp"

#include <gtest/gtest.h>

namespace quarn::frame_clock {

TEST(FrameClock, BackwardClockGivesNothingAndKeepsTheLaterInstant) {
    FrameClock c(Instant{10, 500});
    Step s = c.step(Instant{9, 900'000'000}, true);
    EXPECT_EQ(s.step, 0.0);
    EXPECT_EQ(s.remainder, 0.0);
    EXPECT_EQ(c.last(), (Instant{10, 500}));
}

TEST(FrameClock, StallIsCappedAtAQuarterSecond) {
    FrameClock c(Instant{10, 0});
    Step s = c.step(Instant{12, 0}, true);
    EXPECT_EQ(s.step, 1.0 / 120.0);
    EXPECT_EQ(s.remainder, 0.25 - 1.0 / 120.0);
    EXPECT_EQ(c.last(), (Instant{12, 0}));
}

// 1 ms before the boundary plus 4 ms after it makes 5 ms, less than 1/120 s, so nothing remains.
TEST(FrameClock, ShortFrameIsOneStepAcrossASecondBoundary) {
    FrameClock c(Instant{10, 999'000'000});
    Step s = c.step(Instant{11, 4'000'000}, true);
    EXPECT_NEAR(s.step, 0.005, 1e-12);
    EXPECT_EQ(s.remainder, 0.0);
}

TEST(FrameClock, WithoutElapsedSteppingTheStepIsFixed) {
    FrameClock c(Instant{10, 0});
    for (Instant now : {Instant{9, 0}, Instant{10, 1}, Instant{20, 0}}) {
        Step s = c.step(now, false);
        EXPECT_EQ(s.step, 1.0 / 120.0);
        EXPECT_EQ(s.remainder, 0.0);
    }
    EXPECT_EQ(c.last(), (Instant{20, 0}));
}

TEST(FrameClock, HoldNeverMovesBack) {
    FrameClock c(Instant{5, 0});
    c.hold(Instant{4, 0});
    EXPECT_EQ(c.last(), (Instant{5, 0}));
    c.hold(Instant{6, 0});
    EXPECT_EQ(c.last(), (Instant{6, 0}));
}

} // namespace quarn::frame_clock
