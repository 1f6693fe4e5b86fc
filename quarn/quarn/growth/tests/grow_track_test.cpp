#include "quarn/quarn/growth/grow_track.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quarn::growth {
namespace {

const quarn_motion::spring::Spring BASE{0.32f, 0.0f};

TEST(GrowTrack, OneStepMovesAtMostTheCappedSpeed) {
    // Started fast enough that the spring alone would outrun the cap; the cap ramps up from
    // 112.5 a second at rest, is 690 (960 past a 240 gap, 450 when slow), and a limited
    // track slows down within 36 of its goal.
    struct Case {
        const char* name;
        float gap, velocity, elapsed;
        bool slow, limited;
        float speed;
    } cases[] = {
        {"from rest", 200, 0, 0, false, false, 112.5f},
        {"ramping", 200, 460, 0.05f, false, false, 112.5f * std::exp(28.2f * 0.05f)},
        {"near", 200, 690, 1, false, false, 690},
        {"far", 300, 960, 1, false, false, 960},
        {"slow", 200, 450, 1, true, false, 450},
        {"limited, 10 to go", 10, 90, 1, false, true, (0.85f + 0.65f) * 60},
    };
    for (const Case& c : cases) {
        GrowTrack t;
        t.goal = c.gap;
        t.velocity = c.velocity;
        t.elapsed = c.elapsed;
        t.limited = c.limited;
        t.step(GrowConfig{}, c.slow, 0.32f, BASE);
        EXPECT_NEAR(t.velocity, c.speed, c.speed * 1e-5f) << c.name;
        EXPECT_NEAR(t.value, c.speed * STEP, c.speed * 1e-5f) << c.name;
        EXPECT_FLOAT_EQ(t.elapsed, c.elapsed + STEP) << c.name;
    }
}

TEST(GrowTrack, TheSpeedReaches690AfterAbout64Milliseconds) {
    GrowTrack t;
    t.goal = 200;
    float top = 0;
    int steps = 0;
    for (; steps < 40 && t.velocity < 690 - 1e-3f; ++steps) {
        t.step(GrowConfig{}, false, 0.32f, BASE);
        EXPECT_LE(t.velocity, 690 + 1e-3f);
        top = std::max(top, t.velocity);
    }
    // 112.5 e^(28.2 t) = 690 at t = 0.0643 s; the step after that time takes the full speed.
    EXPECT_EQ(steps, 17);
    EXPECT_NEAR(top, 690, 1e-3);
}

TEST(GrowTrack, AlmostThereSnapsAndAJumpLandsOnTheGoal) {
    struct Case {
        const char* name;
        float value, velocity;
        bool jump;
        float jump_target;
    } cases[] = {
        {"0.005 below, slow", 99.995f, 0.1f, false, 0},
        {"jumped within 1 of its target", 60, 30, true, 60.5f},
        {"jumped past its target on the way", 63, 690, true, 60},
    };
    for (const Case& c : cases) {
        GrowTrack t;
        t.goal = 100;
        t.value = c.value;
        t.velocity = c.velocity;
        t.jump = c.jump;
        t.jump_target = c.jump_target;
        t.step(GrowConfig{}, false, 0.32f, BASE);
        EXPECT_EQ(t.value, 100) << c.name;
        EXPECT_EQ(t.velocity, 0) << c.name;
        EXPECT_FALSE(t.jump) << c.name;
        EXPECT_EQ(t.elapsed, 0) << c.name << ": settling takes no time";
    }
}

TEST(GrowTrack, AGrowthWithADeadlineArrivesThenWithoutPassingItsGoal) {
    // Stepped until the time is up: the track moves on every step, never away from or past its
    // goal, and lands exactly when the time ends. Speed carried toward the goal is kept (as much
    // as can't overshoot); speed away from it is dropped.
    struct Case {
        const char* name;
        float value, velocity, goal;
        int steps; // the time left, in steps
    } cases[] = {
        {"grows from rest", 30, 0, 60, 67},
        {"shrinks from rest", 80, 0, 20, 67},
        {"carries its speed in", 30, 400, 300, 30},
        {"too fast to keep: eases in", 30, 5000, 40, 20},
        {"moving away: turns at once", 30, -200, 60, 20},
        {"far, little time", 0, 0, 1000, 10},
        {"one step left", 30, 0, 60, 1},
    };
    for (const Case& c : cases) {
        GrowTrack t;
        t.value = c.value;
        t.velocity = c.velocity;
        t.goal = c.goal;
        const float way = c.goal > c.value ? 1.0f : -1.0f;
        for (int k = c.steps; k > 1; --k) {
            const float was = t.value;
            t.step_until(GrowConfig{}, float(k) * STEP);
            EXPECT_GT((t.value - was) * way, 0) << c.name << ", " << k << " steps left";
            EXPECT_LT((t.value - c.goal) * way, 0) << c.name << ", " << k << " steps left";
        }
        t.step_until(GrowConfig{}, STEP);
        EXPECT_EQ(t.value, c.goal) << c.name;
        EXPECT_EQ(t.velocity, 0) << c.name;
    }
    // Speed kept: a track at 400 a second with far to go moves at least that fast on.
    GrowTrack fast;
    fast.velocity = 400;
    fast.goal = 300;
    fast.step_until(GrowConfig{}, 0.125f);
    EXPECT_GE(fast.value, 400 * STEP);
    EXPECT_GE(fast.velocity, 400);
    // A jump lands on its goal once within 1 of the height past which it isn't seen.
    GrowTrack jump;
    jump.goal = 100;
    jump.value = 59.5f;
    jump.jump = true;
    jump.jump_target = 60;
    jump.step_until(GrowConfig{}, 0.2f);
    EXPECT_EQ(jump.value, 100);
    EXPECT_FALSE(jump.jump);
    // At rest the time left passes it by: its speed ramps up from rest when it grows later.
    GrowTrack resting;
    resting.value = resting.goal = 40;
    resting.step_until(GrowConfig{}, 0.2f);
    EXPECT_EQ(resting.value, 40);
    EXPECT_EQ(resting.elapsed, 0);
}

TEST(GrowTrack, TheAllowanceRisesByAStepAtATimeAndDecays) {
    GrowConfig config;
    GrowTrack t;
    t.goal = 100;
    for (int k = 1; k <= 3; ++k)
        EXPECT_FLOAT_EQ(t.step(config, false, 0.32f, BASE), 1.2500001f * float(k)) << "step " << k;
    // At rest nothing lags: it falls at its decay.
    GrowTrack r;
    r.allowance = 10;
    EXPECT_FLOAT_EQ(r.step(config, false, 0.32f, BASE), 10 - 108 * STEP);
    // Lagging, it heads for 1.5 times the lag within its bounds.
    GrowTrack l;
    l.goal = 5;
    l.allowance = 20;
    EXPECT_FLOAT_EQ(l.step(config, false, 0.32f, BASE), 20 - 108 * STEP) << "falls to 18, no lower";
    l.allowance = 18.1f;
    EXPECT_FLOAT_EQ(l.step(config, false, 0.32f, BASE), 18);
}

TEST(GrowTrack, AnOwnSpringNeverOvershootsItsGoal) {
    GrowTrack t;
    t.set_kind(false, false, KindSpec{true, quarn_motion::spring::Spring{0.1f, 0.5f}, 50});
    EXPECT_EQ(t.limit, 50);
    t.goal = 40;
    float last = 0;
    for (int k = 0; k < 240; ++k) {
        t.step(GrowConfig{}, false, 0.32f, BASE);
        EXPECT_LE(t.value, 40) << "step " << k;
        EXPECT_GE(t.value, last) << "step " << k;
        last = t.value;
    }
    EXPECT_EQ(t.value, 40);
    EXPECT_FALSE(t.moving());
    // A limited track follows the capped speed instead, and has no limit of its own.
    t.set_kind(true, false, KindSpec{true, quarn_motion::spring::Spring{0.1f, 0.5f}, 50});
    EXPECT_FALSE(t.custom);
    EXPECT_TRUE(std::isinf(t.limit));
}

TEST(GrowTrack, AZeroDurationIsTheFastestSpringNotAStop) {
    GrowTrack t;
    t.goal = 10;
    GrowConfig config;
    config.duration_factor = 0;
    for (int k = 0; k < 240 && t.moving(); ++k)
        t.step(config, false, 0, BASE);
    EXPECT_EQ(t.value, 10);
}

// The track's own spring steps exactly as the motion engine samples that spring over 1/240 s
// (critically damped springs take a faster path that must agree to the bit).
TEST(GrowTrack, AnOwnSpringStepsAsTheMotionEngineSamplesIt) {
    for (const quarn_motion::spring::Spring spring :
         {quarn_motion::spring::Spring{0.2f, 0.0f}, quarn_motion::spring::Spring{0.45f, 0.0f},
          quarn_motion::spring::Spring{0.1f, 0.5f}}) {
        GrowTrack t;
        t.set_kind(false, false, KindSpec{true, spring, 1000});
        t.goal = 300;
        float value = 0, velocity = 0;
        for (int k = 0; k < 120 && t.moving(); ++k) {
            if (k == 40)
                t.goal = 500; // a goal that moves on mid-way
            const float before = value;
            t.step(GrowConfig{}, false, 0.32f, BASE);
            const quarn_motion::spring::State want = spring.sample(value, velocity, t.goal, STEP);
            value = want.value;
            velocity = want.velocity;
            if (value >= t.goal && before < t.goal) {
                value = t.goal;
                velocity = 0;
            }
            if (std::fabs(t.goal - before) <= REST_DISTANCE && std::fabs(velocity) < REST_SPEED)
                break; // the track snaps at rest; nothing left to compare
            ASSERT_EQ(t.value, value) << "duration " << spring.duration << ", step " << k;
            ASSERT_EQ(t.velocity, velocity) << "duration " << spring.duration << ", step " << k;
        }
    }
}

} // namespace
} // namespace quarn::growth
