// The pane content's fade: tweens by default, and with a threshold the fade keyed to where the
// pane's own spring passes it.

#include <gtest/gtest.h>

#include <cmath>

#include "quarn/kit/shell/pane_motion.hpp"
#include "quarn/quarn/el/names.hpp"

namespace pane_motion_test {

using namespace quarn_kit::shell::split;
using namespace quarn::el::names;
using quarn_motion::layer::LayerKind;
using quarn_motion::layer::VelocityMode;

// When the spring from `from` to `to` first reaches `e`, found by stepping 1/100,000 s.
double fine_crossing(Spring s, float from, float to, float e) {
    // Covers 4 seconds in 400,000 steps. Each time comes from the index rather than a running sum,
    // so rounding errors do not build up.
    for (int i = 0; i < 400000; ++i) {
        const float t = float(i) * 1e-5f;
        const float v = s.sample(from, 0, to, t).value;
        // The comparison turns with the direction of travel, and the first hit returns, so a
        // spring that overshoots and crosses again does not change the answer.
        if (from < to ? v >= e : v <= e)
            return t;
    }
    return 4;
}

TEST(PaneMotion, TweensWithoutAThresholdAndUnderReducedMotion) {
    const Spring slow = Spring::make(0.4f, 0);
    struct Case {
        const char* name;
        bool opening, reduced;
        float reduced_fade;
        std::optional<Layer> layer;
    };
    const Case cases[] = {
        {"opening", true, false, 0, Layer::tween(0.2f, Easing::cubic(0, 0, 0.58f, 1))},
        {"closing", false, false, 0, Layer::tween(0.4f * 0.35f, Easing::cubic(0.42f, 0, 1, 1))},
        {"reduced", true, true, 0.25f, Layer::tween(0.25f, Easing::cubic(0.42f, 0, 0.58f, 1))},
        {"reduced closing", false, true, 0.25f, Layer::tween(0.25f, Easing::cubic(0.42f, 0, 0.58f, 1))},
        {"reduced without a fade", true, true, 0, std::nullopt},
        {"a threshold is ignored under reduced motion", false, true, -1, std::nullopt},
    };
    for (const Case& c : cases) {
        // Only the reduced cases pass a threshold: the first two need none to get their tweens,
        // while the others show that 0.5 changes nothing.
        const auto m = pane_motion(c.opening, c.reduced, slow,
                                   c.reduced ? std::optional<float>(0.5f) : std::nullopt, c.reduced_fade);
        ASSERT_EQ(m.has_value(), c.layer.has_value()) << c.name;
        if (m) {
            EXPECT_EQ(m->layer, *c.layer) << c.name;
            EXPECT_EQ(m->delay, 0) << c.name;
        }
    }
}

TEST(PaneMotion, WithAThresholdTheFadeMeetsTheSpringsCrossing) {
    for (const Spring s : {Spring::make(0.3f, 0), Spring::make(0.5f, 0.2f), Spring::make(0.8f, -0.3f)}) {
        for (const float e : {0.1f, 0.5f, 0.9f}) {
            const auto open = pane_motion(true, false, s, e, 0);
            ASSERT_TRUE(open);
            ASSERT_TRUE(open->layer.is(LayerKind::Tween));
            // The allowed error of 1/480 s equals the length of the fade expected for a zero
            // threshold at the end of this test.
            EXPECT_NEAR(open->layer.duration, fine_crossing(s, 0, 1, e), 1.0 / 480)
                << s.duration << " opening past " << e;

            const auto close = pane_motion(false, false, s, e, 0);
            ASSERT_TRUE(close);
            EXPECT_EQ(close->layer, Layer::from_spring(s));
            EXPECT_NEAR(close->delay, fine_crossing(s, 1, 0, e), 1.0 / 480)
                << s.duration << " closing past " << e;
            EXPECT_EQ(close->velocity_mode, VelocityMode::Given);
            // The opacity follows value / e: at the crossing it leaves 1 at the spring's speed over e.
            const float v = s.sample(1, 0, 0, close->delay).velocity;
            EXPECT_NEAR(close->velocity, v / e, 1e-4f * std::abs(v / e));
            // Rules out a crossing at rest: with both speeds 0 the check above would still pass.
            EXPECT_LT(close->velocity, 0);
        }
    }
    // A threshold of 0 or below fades in at once.
    const auto at_once = pane_motion(true, false, Spring::make(0.3f, 0), 0.0f, 0);
    ASSERT_TRUE(at_once);
    // The spring starts at 0 and so meets this threshold at time 0, yet the tween keeps a length
    // of 1/480 s instead of 0.
    EXPECT_FLOAT_EQ(at_once->layer.duration, 1.0f / 480);
}

TEST(PaneSpring, TheDurationFollowsTheWidthWithinTheRange) {
    const Spring base = Spring::make(0.3f, 0.1f);
    const DurationRange range{240, 0.2f, 0.5f};
    struct Case {
        float width, duration;
    };
    // The duration grows with the square root of width / 240: 540 gives 0.3 × 1.5 = 0.45. At 960
    // it would be 0.6 and is cut to 0.5; at 60 it would be 0.15 and is raised to 0.2. Zero and
    // negative widths also take the lower limit.
    const Case cases[] = {{240, 0.3f}, {960, 0.5f}, {540, 0.45f}, {60, 0.2f}, {0, 0.2f}, {-50, 0.2f}};
    for (const Case& c : cases) {
        const Spring s = pane_spring(base, range, c.width);
        EXPECT_FLOAT_EQ(s.duration, c.duration) << c.width;
        EXPECT_EQ(s.bounce, 0.1f) << c.width;
    }
    EXPECT_EQ(pane_spring(base, std::nullopt, 960), base);
}

TEST(PaneSpringDeath, ARangeTheSpringCannotTakeStops) {
    // Both limits are 0, which would clamp the duration to 0; the call must end the process rather
    // than return such a spring.
    EXPECT_DEATH(pane_spring(Spring::make(0.3f, 0), DurationRange{240, 0, 0}, 240), "");
}

} // namespace pane_motion_test
