/*
 * Checks the step from a Layer to a Curve: start() takes a start time, an offset from the target
 * and a velocity, and the curve is then sampled at absolute times for the offset still left and
 * its velocity. Each kind of layer is tested at its start, at its end and beyond it, and for the
 * inputs that leave nothing to play. The later tests cover the rules around layers: reduced
 * motion, equality of specs and the combining of two transitions.
 */
#include "quarn/motion/layer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quarn/motion/spring.hpp"
#include "quarn/motion/transition.hpp"

namespace {

using namespace quarn_motion::layer;
using quarn_motion::easing::EASE_IN_OUT;
using quarn_motion::easing::Easing;

// The end of an empty curve, which makes it over at any finite time.
constexpr double NEG_INF = -std::numeric_limits<double>::infinity();

// A tween with neither offset nor velocity to work off is Empty, and so is one of zero duration
// even with an offset of 5.
TEST(Layer, TweenCurves) {
    const Layer tween = Layer::tween(0.3f, Easing::linear());
    const Curve none = tween.start(2.0, 0.0f, 0.0f, 0.01f, 0.1f);
    EXPECT_EQ(none.kind, CurveKind::Empty);
    EXPECT_EQ(none.end, NEG_INF);
    EXPECT_EQ(Layer::tween(0.0f, Easing::linear()).start(2.0, 5.0f, 0.0f, 0.01f, 0.1f).kind,
              CurveKind::Empty);

    // Displacement 0 with velocity 5: leaves 0 rising, comes back to exactly 0 at 0.3 s.
    const Curve kick = tween.start(2.0, 0.0f, 5.0f, 0.01f, 0.1f);
    ASSERT_EQ(kick.kind, CurveKind::Tween);
    // The duration is stored as a float, so the exact end is 2 plus 0.3f widened to double; a
    // plain 0.3 would differ in the last digits.
    EXPECT_EQ(kick.end, 2.0 + double(0.3f));
    EXPECT_EQ(kick.sample(2.0).offset, 0.0f);
    EXPECT_FLOAT_EQ(kick.sample(2.0).velocity, 5.0f);
    EXPECT_GT(kick.sample(2.1).offset, 0.0f);
    EXPECT_EQ(kick.sample(2.0 + double(0.3f)).offset, 0.0f);
    EXPECT_EQ(kick.sample(9.0).offset, 0.0f); // holds its final state

    // Before its start a tween sits at d = 0: offset x0, velocity −x0·E′(0)/T + v₀.
    for (Easing e : {Easing::linear(), EASE_IN_OUT, Easing::cubic(0.3f, 0.6f, 0.5f, 1.0f)}) {
        const Curve c = Layer::tween(0.5f, e).start(1.0, 8.0f, 3.0f, 0.01f, 0.1f);
        const Sample s = c.sample(0.5);
        EXPECT_EQ(s.offset, 8.0f);
        const float slope0 = e.eval_with_slope(0.0f).slope;
        // With linear easing the slope at 0 is 1, giving −8 · 1 / 0.5 + 3 = −13. Ease-in-out
        // starts flat, so only the 3 remains.
        EXPECT_FLOAT_EQ(s.velocity, -8.0f * slope0 / 0.5f + 3.0f);
    }
}

// Sample times end near 0.35, inside the 0.4 s tween, so neither side of the difference touches
// the held final state. The offsets are floats near 10, whose rounding divided by 2h is about
// 0.005; the tolerance leaves room for that.
TEST(Layer, TweenVelocityIsTheDerivative) {
    const Curve c = Layer::tween(0.4f, EASE_IN_OUT).start(0.0, 10.0f, -20.0f, 0.01f, 0.1f);
    for (double t = 0.05; t < 0.36; t += 0.05) {
        const double h = 1e-4;
        const double diff = (double(c.sample(t + h).offset) - c.sample(t - h).offset) / (2 * h);
        EXPECT_NEAR(c.sample(t).velocity, diff, 0.05) << t;
    }
}

// A decay has no target of its own: it glides to where its velocity carries it, and offsets are
// measured from that resting place. Without velocity it is Empty, even with an offset of 3.
TEST(Layer, DecayCurves) {
    const Curve idle = Layer::decay(5.0f).start(0.0, 3.0f, 0.0f, 0.01f, 0.1f);
    EXPECT_EQ(idle.kind, CurveKind::Empty);

    const Curve slow = Layer::decay(0.0f).start(4.0, 0.0f, 100.0f, 0.01f, 0.1f);
    ASSERT_EQ(slow.kind, CurveKind::Decay);
    EXPECT_EQ(slow.c[1], 0.001f); // rate 0 uses k = 0.001
    EXPECT_EQ(slow.end, 124.0);   // capped at start + 120 s
    // A NaN rate gets the same floor as rate 0.
    const Curve nan_rate = Layer::decay(std::nanf("")).start(0.0, 0.0f, 1.0f, 0.01f, 0.1f);
    EXPECT_EQ(nan_rate.c[1], 0.001f);

    const Curve c = Layer::decay(5.0f).start(1.0, 0.0f, 500.0f, 0.01f, 0.1f);
    // −velocity / rate = −500 / 5: the resting place lies 100 ahead of the start.
    EXPECT_EQ(c.c[0], -100.0f);
    EXPECT_EQ(c.sample(1.0).offset, -100.0f);
    EXPECT_FLOAT_EQ(c.sample(1.0).velocity, 500.0f);
    // The end is where the offset falls under its epsilon: ln(100 / 0.01) / 5.
    EXPECT_NEAR(c.end - 1.0, std::log(100.0 / 0.01) / 5.0, 1e-6);
    // Past the epsilon the remainder is dropped, so the curve ends on exactly 0.
    EXPECT_EQ(c.sample(c.end).offset, 0.0f);
}

TEST(Layer, CubicCurves) {
    // Over 1 s from offset 10 at rest this is 10 − 30s² + 20s³, so halfway it is 10 − 7.5 + 2.5 =
    // 5.
    const Curve c = Layer::cubic(1.0f, 0.0f).start(0.0, 10.0f, 0.0f, 0.01f, 0.1f);
    ASSERT_EQ(c.kind, CurveKind::Cubic);
    EXPECT_EQ(c.c[2], -30.0f);
    EXPECT_EQ(c.c[3], 20.0f);
    EXPECT_EQ(c.sample(0.0).offset, 10.0f);
    EXPECT_EQ(c.sample(0.5).offset, 5.0f);
    EXPECT_EQ(c.sample(1.0).offset, 0.0f);
    EXPECT_EQ(c.sample(3.0).offset, 0.0f);

    // An end velocity is kept after the end.
    const Curve moving = Layer::cubic(0.5f, 4.0f).start(0.0, 10.0f, -2.0f, 0.01f, 0.1f);
    EXPECT_FLOAT_EQ(moving.sample(0.0).velocity, -2.0f);
    EXPECT_NEAR(moving.sample(0.5).velocity, 4.0f, 1e-4f);
    EXPECT_NEAR(moving.sample(2.0).velocity, 4.0f, 1e-4f);
    EXPECT_NEAR(moving.sample(2.0).offset, 0.0f, 1e-5f);

    // Zero duration is Empty even with an offset and an end velocity.
    EXPECT_EQ(Layer::cubic(0.0f, 1.0f).start(0.0, 10.0f, 0.0f, 0.01f, 0.1f).kind, CurveKind::Empty);
    Layer odd = Layer::cubic(1.0f, 0.0f);
    odd.kind = 9; // every kind above 3 behaves as cubic
    EXPECT_EQ(odd.start(0.0, 10.0f, 0.0f, 0.01f, 0.1f).kind, CurveKind::Cubic);
}

TEST(Layer, SpringCurveEndsExactlyAtItsEnd) {
    const Curve c = Layer::spring(0.3f, 0.3f).start(2.0, 10.0f, 0.0f, 0.01f, 0.1f);
    ASSERT_EQ(c.kind, CurveKind::SpringUnder);
    EXPECT_EQ(c.sample(c.end).offset, 0.0f);
    EXPECT_EQ(c.sample(c.end).velocity, 0.0f);
    // One nanosecond before the end the spring is still moving, and what the end cuts off is no
    // more than about the 0.01 epsilon.
    const Sample before = c.sample(c.end - 1e-9);
    EXPECT_NE(before.offset, 0.0f);
    EXPECT_LE(std::fabs(before.offset), 0.0101f);
    // Before its start a spring gives its start state.
    EXPECT_NEAR(c.sample(1.0).offset, 10.0f, 1e-4f);
    EXPECT_EQ(Layer::none().start(0.0, 10.0f, 3.0f, 0.01f, 0.1f).kind, CurveKind::Empty);
    EXPECT_EQ(Curve::empty().sample(5.0).offset, 0.0f);
}

TEST(Layer, FromSpringMakesTheInstantSpringANone) {
    using quarn_motion::spring::Spring;
    EXPECT_TRUE(Layer::from_spring(quarn_motion::spring::INSTANT).is(LayerKind::None));
    EXPECT_EQ(Layer::from_spring(Spring{0.3f, 0.1f}), Layer::spring(0.3f, 0.1f));
}

// The lane kind decides what a spring turns into: nothing for 0, 1, 2, 4 and 6, a short tween for
// 3, 5 and 7, and no change for 8 and 9. Decays and empty layers stay as they are, while a cubic
// is replaced as a spring would be.
TEST(Layer, ReducedMotion) {
    const Layer reduced_tween = Layer::tween(0.18f, EASE_IN_OUT);
    struct Case {
        Layer layer;
        std::uint8_t lane_kind;
        Layer want;
    };
    const Layer spring = Layer::spring(0.3f, 0.0f);
    const Layer decay = Layer::decay(4.0f);
    const Case cases[] = {
        {spring, 0, Layer::none()},
        {spring, 1, Layer::none()},
        {spring, 2, Layer::none()},
        {spring, 4, Layer::none()},
        {spring, 6, Layer::none()},
        {spring, 3, reduced_tween},
        {spring, 5, reduced_tween},
        {spring, 7, reduced_tween},
        {spring, 8, spring},
        {spring, 9, spring},
        {decay, 0, decay},
        {decay, 5, decay},
        {Layer::none(), 5, Layer::none()},
        {Layer::cubic(1, 0), 3, reduced_tween},
    };
    for (const auto& c : cases) {
        // reduce() changes the spec in place, so each case starts from a new one.
        MotionSpec spec;
        spec.layer = c.layer;
        spec.reduce(c.lane_kind);
        EXPECT_EQ(spec.layer, c.want) << "layer kind " << c.layer.kind << " lane kind " << int(c.lane_kind);
    }
}

TEST(Layer, MotionSpecEquality) {
    MotionSpec a;
    a.layer = Layer::spring(0.3f, 0.0f);
    MotionSpec b = a;
    b.velocity = 12.0f; // ignored unless the mode is `given`
    EXPECT_EQ(a, b);
    a.velocity_mode = b.velocity_mode = VelocityMode::Given;
    EXPECT_NE(a, b);
    // Copying a back into b before each change leaves exactly one field to explain the next
    // result.
    b = a;
    b.token = 4;
    EXPECT_NE(a, b);
    b = a;
    b.layer.easing = EASE_IN_OUT; // not a field of a spring layer
    EXPECT_EQ(a, b);
    b.layer.bounce = 0.1f;
    EXPECT_NE(a, b);
}

// Opacities multiply (0.5 · 0.5 = 0.25) and offsets add (3 + 4 = 7). The anchor comes from the
// first operand whose scale is not 1, here b, because an anchor means nothing without scaling. The
// springs and the inert flag come from the first operand.
TEST(Transition, Combined) {
    using quarn_motion::transition::Transition;
    Transition a;
    a.enter.scale = 1.0f;
    a.enter.anchor_x = a.enter.anchor_y = 0.0f;
    a.enter.opacity = 0.5f;
    a.enter.offset_x = 3.0f;
    a.enter.blur = std::nanf("");
    a.inert_while_leaving = true;
    Transition b;
    b.enter.scale = 0.9f;
    b.enter.anchor_x = b.enter.anchor_y = 0.5f;
    b.enter.opacity = 0.5f;
    b.enter.offset_x = 4.0f;
    b.enter.blur = 2.0f;
    b.enter.clip_edge = 2;
    b.enter.clip_radius = 6.0f;
    b.enter.deep_scale = true;
    b.springs.enter = {0.5f, 0.1f};

    const Transition ab = Transition::combined(a, b);
    EXPECT_FLOAT_EQ(ab.enter.scale, 0.9f);
    EXPECT_EQ(ab.enter.anchor_x, 0.5f);
    EXPECT_EQ(ab.enter.opacity, 0.25f);
    EXPECT_EQ(ab.enter.offset_x, 7.0f);
    EXPECT_EQ(ab.enter.blur, 2.0f); // a NaN operand is ignored
    EXPECT_EQ(ab.enter.clip_edge, 2);
    EXPECT_EQ(ab.enter.clip_radius, 6.0f);
    EXPECT_TRUE(ab.enter.deep_scale);
    EXPECT_EQ(ab.springs, a.springs);
    EXPECT_TRUE(ab.inert_while_leaving);

    // Swapping the operands shows which fields depend on the order: the springs and the inert flag
    // change, the scale does not.
    const Transition ba = Transition::combined(b, a);
    EXPECT_FLOAT_EQ(ba.enter.scale, 0.9f);
    EXPECT_EQ(ba.enter.anchor_x, 0.5f); // the first operand's scale is not 1
    EXPECT_EQ(ba.springs, b.springs);
    EXPECT_FALSE(ba.inert_while_leaving);
}

} // namespace
