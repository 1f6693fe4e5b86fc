// Window frame animation and pixel snapping.

#include <gtest/gtest.h>

#include "quarn/quarn/window/frame_anim.hpp"

namespace {

using namespace quarn::window;

// A springy motion that the animations below share. JUMP is its counterpart without a spring, so a
// retarget with it has nothing to play.
constexpr FrameSpring SPRING{FrameSpring::Kind::Spring, 0.4f, 0.0f};
constexpr FrameSpring JUMP{FrameSpring::Kind::None, 0, 0};

TEST(FrameSnap, RoundsEachComponentToThePixelGrid) {
    struct Case {
        Frame4 in;
        float scale;
        Frame4 out;
    };
    // The grid has scale steps to a point. At scale 2, 10.3 becomes 20.6, rounds to 21 and comes
    // back as 10.5. At scale 1 the width 100.5 rounds to 101 by itself, without regard to the
    // origin.
    const Case cases[] = {
        {{10.3f, 20.25f, 100.5f, 50.0f}, 2, {10.5f, 20.5f, 100.5f, 50.0f}},
        {{10.3f, 20.25f, 100.5f, 50.0f}, 1, {10.0f, 20.0f, 101.0f, 50.0f}},
        {{-0.5f, -1.25f, 0.5f, 0.0f}, 1, {-1.0f, -1.0f, 1.0f, 0.0f}}, // halves away from zero
    };
    for (const auto& c : cases)
        EXPECT_EQ(snap(c.in, c.scale), c.out) << c.in[0] << " at " << c.scale;
}

TEST(FrameAnim, SamplesFromTheStartUntilSettledThenRestsOnTheTarget) {
    // With no earlier animation to take over from, the motion begins at the given frame, at rest.
    FrameAnim a = FrameAnim::retarget(nullptr, SPRING, {0, 0, 100, 100}, {200, 50, 300, 100}, 10.0);
    EXPECT_EQ(a.start, 10.0);
    EXPECT_GT(a.settle, 10.0);
    FrameSample before = a.sample(9.0);
    EXPECT_EQ(before.value, (Frame4{0, 0, 100, 100}));
    EXPECT_EQ(before.velocity, (Frame4{0, 0, 0, 0}));
    FrameSample mid = a.sample(10.1);
    EXPECT_GT(mid.value[0], 0.0f);
    EXPECT_LT(mid.value[0], 200.0f);
    EXPECT_GT(mid.velocity[0], 0.0f);
    EXPECT_EQ(mid.value[3], 100.0f); // no distance to cover
    // The comparison is exact: at settle the sample is the target itself with no velocity, not a
    // spring value that is merely close.
    EXPECT_EQ(a.sample(a.settle), (FrameSample{{200, 50, 300, 100}, {}}));
    // Settled means within a quarter point of the target just before.
    FrameSample late = a.sample(a.settle - 1e-3);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(late.value[i], a.target[i], 0.25f) << i;
}

TEST(FrameAnim, ARetargetWithoutSpringJumpsAtOnce) {
    FrameAnim running = FrameAnim::retarget(nullptr, SPRING, {0, 0, 100, 100}, {200, 0, 100, 100}, 0.0);
    FrameAnim jump = FrameAnim::retarget(&running, JUMP, {0, 0, 100, 100}, {50, 60, 70, 80}, 0.1);
    // Settling at the moment of the retarget makes the first sample the target already. The
    // running animation's speed is dropped.
    EXPECT_EQ(jump.settle, 0.1);
    EXPECT_EQ(jump.velocity, (Frame4{0, 0, 0, 0}));
    EXPECT_EQ(jump.sample(0.1), (FrameSample{{50, 60, 70, 80}, {}}));
}

TEST(FrameAnim, ARetargetInFlightKeepsItsVelocity) {
    FrameAnim out = FrameAnim::retarget(nullptr, SPRING, {0, 0, 100, 100}, {400, 0, 100, 100}, 0.0);
    FrameSample half = out.sample(0.1);
    ASSERT_GT(half.velocity[0], 0.0f);
    // The zero frame passed here loses to the running animation's sample at 0.1, which is why from
    // equals half.value below.
    FrameAnim back = FrameAnim::retarget(&out, SPRING, {0, 0, 0, 0}, {0, 0, 100, 100}, 0.1);
    EXPECT_EQ(back.from, half.value);
    EXPECT_EQ(back.velocity, half.velocity);
    // Headed back to 0, the window still moves forward for a moment before it turns.
    EXPECT_GT(back.sample(0.11).value[0], half.value[0]);
    EXPECT_LT(back.sample(back.settle).value[0], half.value[0]);
}

TEST(FrameAnim, ShiftMovesStartAndTargetButNotSizesOrTimes) {
    FrameAnim a = FrameAnim::retarget(nullptr, SPRING, {10, 20, 100, 100}, {110, 220, 300, 400}, 1.0);
    FrameAnim b = a;
    // Only x and y move: 10 + 5 = 15 and 20 - 3 = 17, and the target likewise. Both ends shift by
    // the same amount, so the distance left, and with it velocity and timing, still fits.
    b.shift(5, -3);
    EXPECT_EQ(b.from, (Frame4{15, 17, 100, 100}));
    EXPECT_EQ(b.target, (Frame4{115, 217, 300, 400}));
    EXPECT_EQ(b.velocity, a.velocity);
    EXPECT_EQ(b.start, a.start);
    EXPECT_EQ(b.settle, a.settle);
}

} // namespace
