/*
 * Checks the easing evaluators, which turn a progress value into an Eval of value and slope. Cubic
 * Béziers, the CSS keyword curves, steps and piecewise-linear stops are each compared with known
 * numbers, and the Easing wrapper must give the same results as the evaluator behind it. Inputs at
 * and beyond 0 and 1 pin down what happens at the ends, where the evaluators differ: linear
 * carries on, the others hold.
 */
#include "quarn/motion/easing.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace {

using namespace quarn_motion::easing;

// Serves both as a progress value, which must come back as NaN, and as a stop position, which must
// stop the program.
constexpr float NAN_INPUT = std::numeric_limits<float>::quiet_NaN();

// The ends are compared exactly and the middle with a tolerance, because the middle has to be
// solved for numerically. Progress −2 gives the same Eval as 0, and 7 the same value as 1.
TEST(Easing, CubicBezierEaseInOut) {
    const CubicBezier b = EASE_IN_OUT_BEZIER;
    EXPECT_NEAR(b.eval_with_slope(0.5f).value, 0.5f, 1e-6f);
    EXPECT_EQ(b.eval_with_slope(0.0f), (Eval{0.0f, 0.0f})); // tangent (x1, y1) = (0.42, 0)
    EXPECT_EQ(b.eval_with_slope(-2.0f), (Eval{0.0f, 0.0f}));
    EXPECT_EQ(b.eval_with_slope(1.0f).value, 1.0f);
    EXPECT_EQ(b.eval_with_slope(7.0f).value, 1.0f);
    EXPECT_EQ(b.eval_with_slope(1.0f).slope, 0.0f); // tangent at the end (0.42, 0)
    // Symmetric about the middle.
    for (float x = 0.05f; x < 0.5f; x += 0.05f)
        EXPECT_NEAR(b.eval_with_slope(x).value + b.eval_with_slope(1.0f - x).value, 1.0f, 1e-5f) << x;
}

// The slope at the start is y1 / x1. With x1 = 0 that is infinite, so it is capped at 1000 with
// the sign of y1: (0, 1) gives 1000 and (0, −1) gives −1000. The tangent (0, 0) has no direction
// and gives 0, not NaN.
TEST(Easing, CubicBezierVerticalTangentIsCapped) {
    EXPECT_EQ((CubicBezier{0, 1, 1, 0}).eval_with_slope(0.0f), (Eval{0.0f, 1000.0f}));
    EXPECT_EQ((CubicBezier{0, -1, 1, 0}).eval_with_slope(-1.0f), (Eval{0.0f, -1000.0f}));
    EXPECT_EQ((CubicBezier{0, 0, 1, 1}).eval_with_slope(0.0f), (Eval{0.0f, 0.0f}));
}

TEST(Easing, CssKeywords) {
    // Reference values of the CSS timing functions at progress 0.25, 0.5 and 0.75.
    struct Case {
        const char* name;
        Easing easing;
        // Expected values in the order of xs below.
        std::array<float, 3> want;
    };
    const Case cases[] = {
        {"linear", Easing::linear(), {0.25f, 0.5f, 0.75f}},
        {"ease", EASE, {0.4085106f, 0.8024034f, 0.9604590f}},
        {"ease-in", EASE_IN, {0.0934647f, 0.3153568f, 0.6218619f}},
        {"ease-out", EASE_OUT, {0.3781381f, 0.6846432f, 0.9065353f}},
        {"ease-in-out", EASE_IN_OUT, {0.1291619f, 0.5f, 0.8708381f}},
        {"step-start", STEP_START, {1.0f, 1.0f, 1.0f}},
        {"step-end", STEP_END, {0.0f, 0.0f, 0.0f}},
    };
    const float xs[] = {0.25f, 0.5f, 0.75f};
    for (const auto& c : cases)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(c.easing.eval_with_slope(xs[i]).value, c.want[i], 2e-5f) << c.name << " at " << xs[i];
}

// Compares the reported slope with a central difference of the values. The second and third curves
// differ in that the third has control points outside 0..1 in y, so it overshoots. Progress stays
// between 0.1 and about 0.9, so x ± h never reaches the clamped ends.
TEST(Easing, CubicBezierSlopeMatchesTheCurve) {
    const CubicBezier curves[] = {
        {0.25f, 0.1f, 0.25f, 1.0f}, {0.42f, 0, 0.58f, 1}, {0.3f, -0.5f, 0.7f, 1.6f}};
    for (const auto& b : curves)
        for (float x = 0.1f; x < 0.95f; x += 0.1f) {
            const float h = 1e-3f;
            const float diff = (b.eval_with_slope(x + h).value - b.eval_with_slope(x - h).value) / (2 * h);
            EXPECT_NEAR(b.eval_with_slope(x).slope, diff, 2e-2f) << b.x1 << "," << b.y1 << " at " << x;
        }
}

TEST(Easing, CubicBezierFallsBackToBisection) {
    // x2 = 1, x1 = 0: X′ vanishes near both ends, where Newton stalls.
    const CubicBezier b{0.0f, 0.0f, 1.0f, 1.0f};
    // Here X(t) = 3t − 6t² + 4t³, so X′(t) = 3(1 − 2t)² and the curve is vertical in the middle.
    const CubicBezier sharp{1.0f, 0.0f, 0.0f, 1.0f}; // X′(0.5) = 0
    for (float x : {0.001f, 0.3f, 0.5f, 0.7f, 0.999f}) {
        // Both coordinates are the same polynomial 3t² − 2t³, so the value must equal x whatever t
        // the solver settles on.
        EXPECT_NEAR(b.eval_with_slope(x).value, x, 1e-3f) << x;
        const float v = sharp.eval_with_slope(x).value;
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << x;
    }
    EXPECT_NEAR(sharp.eval_with_slope(0.5f).value, 0.5f, 1e-3f);
}

// With 4 steps at 0.5, two steps are complete: JumpEnd gives 2/4, JumpStart 3/4, JumpNone 2/3 and
// JumpBoth 3/5. A count of 0 acts as 1, and JumpNone with one step, which would divide by zero,
// gives 0 until progress 1.
TEST(Easing, Steps) {
    struct Case {
        std::uint16_t count;
        StepPosition position;
        float x;
        float want;
    };
    using enum StepPosition;
    const Case cases[] = {
        {4, JumpStart, 0.5f, 0.75f}, {4, JumpEnd, 0.5f, 0.5f},    {4, JumpNone, 0.5f, 2.0f / 3.0f},
        {4, JumpBoth, 0.5f, 0.6f},   {4, JumpStart, 0.0f, 0.25f}, {4, JumpEnd, 0.0f, 0.0f},
        {4, JumpNone, 0.0f, 0.0f},   {4, JumpBoth, 0.0f, 0.2f},   {4, JumpStart, -1.0f, 0.25f},
        {4, JumpBoth, 1.0f, 1.0f},   {4, JumpEnd, 0.99f, 0.75f},  {4, JumpNone, 0.99f, 1.0f},
        {0, JumpEnd, 0.5f, 0.0f},    {1, JumpEnd, 0.5f, 0.0f},    {0, JumpStart, 0.5f, 1.0f},
        {1, JumpNone, 0.5f, 0.0f},   {1, JumpNone, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(steps(c.count, c.position, c.x), c.want)
            << c.count << " " << int(c.position) << " " << c.x;
        // Steps are flat, so the slope is 0 even where the value jumps.
        EXPECT_EQ(Easing::steps(c.count, c.position).eval_with_slope(c.x).slope, 0.0f);
    }
}

TEST(Easing, Piecewise) {
    static constexpr Stop tent[] = {{0, 0}, {0.5f, 1}, {1, 0}};
    // Two stops share position 0.5. The later one wins there: value 0.2, slope (1 − 0.2) / 0.5 =
    // 1.6.
    static constexpr Stop jump[] = {{0, 0}, {0.5f, 1}, {0.5f, 0.2f}, {1, 1}};
    // The last two stops share position 1, so that segment has no width; the value is the last
    // stop's and the slope 0.
    static constexpr Stop wall[] = {{0, 0}, {1, 0.5f}, {1, 1}};
    static constexpr Stop one[] = {{0.3f, 0.7f}};
    struct Case {
        std::span<const Stop> stops;
        float x;
        Eval want;
    };
    // Outside the stops the value holds but the slope of the nearest segment stays, as for tent at
    // 2 with slope −2. No stops at all means the identity.
    const Case cases[] = {
        {tent, 0.25f, {0.5f, 2.0f}}, {tent, 0.75f, {0.5f, -2.0f}}, {tent, 2.0f, {0.0f, -2.0f}},
        {tent, -1.0f, {0.0f, 2.0f}}, {jump, 0.5f, {0.2f, 1.6f}},   {wall, 1.0f, {1.0f, 0.0f}},
        {wall, 3.0f, {1.0f, 0.0f}},  {one, 0.9f, {0.7f, 0.0f}},    {{}, 0.4f, {0.4f, 1.0f}},
    };
    for (const auto& c : cases) {
        const Eval e = piecewise(c.stops, c.x);
        EXPECT_FLOAT_EQ(e.value, c.want.value) << c.stops.size() << " stops at " << c.x;
        EXPECT_FLOAT_EQ(e.slope, c.want.slope) << c.stops.size() << " stops at " << c.x;
        EXPECT_EQ(Easing::piecewise(c.stops).eval_with_slope(c.x), e);
    }
    EXPECT_TRUE(std::isnan(piecewise(tent, NAN_INPUT).value));
}

TEST(Easing, LinearAndDispatch) {
    EXPECT_EQ(Easing::linear().eval_with_slope(-3.0f), (Eval{-3.0f, 1.0f}));
    EXPECT_EQ(Easing::linear().eval_with_slope(2.5f), (Eval{2.5f, 1.0f}));
    EXPECT_EQ(EASE_IN_OUT.eval_with_slope(0.3f), EASE_IN_OUT_BEZIER.eval_with_slope(0.3f));
}

TEST(Easing, Equality) {
    static constexpr Stop a[] = {{0, 0}, {1, 1}};
    static constexpr Stop b[] = {{0, 0}, {1, 1}};
    static constexpr Stop c[] = {{0, 0}, {1, 0.5f}};
    EXPECT_EQ(Easing::piecewise(a), Easing::piecewise(b)); // compared stop by stop
    EXPECT_NE(Easing::piecewise(a), Easing::piecewise(c));
    EXPECT_NE(Easing::linear(), Easing::piecewise(a));
    EXPECT_EQ(Easing::steps(3, StepPosition::JumpEnd), Easing::steps(3, StepPosition::JumpEnd));
    EXPECT_NE(Easing::steps(3, StepPosition::JumpEnd), Easing::steps(3, StepPosition::JumpNone));
    EXPECT_NE(EASE, EASE_IN);
}

// The first and last positions bound the input, so stops running from 1 to 0 make a lower bound of
// 1 and an upper bound of 0. A NaN bound fails the same check.
TEST(EasingDeathTest, UnsortedStopsStopTheProgram) {
    static constexpr Stop backwards[] = {{1, 0}, {0, 1}};
    static constexpr Stop nan_first[] = {{NAN_INPUT, 0}, {1, 1}};
    EXPECT_DEATH(piecewise(backwards, 0.5f), "min > max, or either was NaN");
    EXPECT_DEATH(piecewise(nan_first, 0.5f), "min > max, or either was NaN");
}

} // namespace
