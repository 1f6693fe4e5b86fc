// Text flights' arithmetic: the travel curve, the cross-fade, landing, the drawn box and the
// moved instances.

#include <gtest/gtest.h>

#include <cmath>

#include "quarn/motion/easing.hpp"
#include "quarn/quarn/flight/text_flight.hpp"

namespace {

using namespace quarn::flight;
using quarn::render::F4;
using quarn::render::Instance;
using quarn_motion::layer::Curve;
using quarn_motion::layer::Layer;

// With reduced motion the two alphas are 1 - p and p, whether or not the size changes. Otherwise
// the outgoing text is gone by p = 0.4. A size change makes the texts overlap less: at p = 0.2 the
// alphas add up to 0.9 without one and to about 0.53 with one.
TEST(TextFlight, TheCrossFadeByTravelSizeChangeAndReducedMotion) {
    struct Case {
        float p;
        bool reduced, resized;
        float out, in;
    };
    const Case cases[] = {
        {0.5f, true, false, 0.5f, 0.5f},     {0.2f, true, true, 0.8f, 0.2f},
        {0.0f, false, false, 1.0f, 0.0f},    {0.2f, false, false, 0.5f, 0.4f},
        {0.4f, false, false, 0.0f, 0.8f},    {1.0f, false, false, 0.0f, 1.0f},
        {0.2f, false, true, 0.2f, 1.0f / 3}, {0.05f, false, true, 0.8f, 0.0f},
        {0.4f, false, true, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        const Alphas a = cross_fade(c.p, c.reduced, c.resized);
        EXPECT_NEAR(a.out, c.out, 1e-6f) << c.p << " reduced " << c.reduced << " resized " << c.resized;
        EXPECT_NEAR(a.in, c.in, 1e-6f) << c.p << " reduced " << c.reduced << " resized " << c.resized;
    }
}

TEST(TextFlight, AFlightTellsAHeightChangeOfMoreThanTwoPoints) {
    const TextFlight f =
        TextFlight::launch("row/title", "header/title", {10, 100, 80, 16}, {0, 0, 400, 300}, {}, 2, 1.0);
    // Half way through the reduced fade the two texts show equally.
    const Alphas reduced = f.alphas({10, 10, 120, 24}, true, 1.075);
    // The flight was launched at 1.0 and the reduced fade lasts 0.15 seconds, so 0.075 seconds in
    // gives 0.5. The landing is 8 points taller than the departure, which makes no difference to
    // the reduced fade.
    EXPECT_FLOAT_EQ(reduced.out, 0.5f);
    EXPECT_FLOAT_EQ(reduced.in, 0.5f);
    EXPECT_FLOAT_EQ(f.progress(true, 1.075), 0.5f);
    // At the same travel a landing 2 points taller fades as one size, 3 taller as another.
    const double t = 1.1;
    const float p = f.progress(false, t);
    ASSERT_GT(p, 0.05f);
    ASSERT_LT(p, 0.95f);
    EXPECT_EQ(f.alphas({0, 0, 80, 18}, false, t).out, cross_fade(p, false, false).out);
    EXPECT_EQ(f.alphas({0, 0, 80, 19}, false, t).out, cross_fade(p, false, true).out);
}

TEST(TextFlight, ReducedMotionJumpsAndLandsOnceTheFadeIsAllButDone) {
    TextFlight f = TextFlight::launch("a", "b", {0, 0, 50, 10}, {0, 0, 400, 300}, {}, 1, 0.0);
    const Box landing{200, 40, 60, 12};
    // `measure` does two things: it updates `current` for the given time, and it returns whether
    // the flight has landed.
    EXPECT_FALSE(f.measure(landing, true, 0.0));
    EXPECT_EQ(f.current, landing) << "no travel: the box is at the landing from the start";
    // 1 - 2^-24 is the greatest float below 1, so this is about 9 nanoseconds before the end of
    // the fade, and the flight must still be under way.
    EXPECT_FALSE(f.measure(landing, true, 0.15 * (1 - 0x1p-24)));
    // The tiny addition keeps the time past the threshold whichever way the product was rounded.
    EXPECT_TRUE(f.measure(landing, true, 0.15 * REDUCED_DONE + 1e-12));
    EXPECT_TRUE(f.measure(landing, true, 0.15));
}

TEST(TextFlight, TheTravelMovesTheBoxAndLandsAtTheCurvesEnd) {
    TextFlight f = TextFlight::launch("a", "b", {0, 100, 40, 10}, {0, 0, 400, 300}, {}, 1, 2.0);
    ASSERT_TRUE(f.end());
    const double end = *f.end();
    // `end` is a point in time on the same clock as the launch at 2.0, so the travel takes between
    // 0.2 and 1 second.
    EXPECT_GT(end, 2.2);
    EXPECT_LT(end, 3.0);
    const Box landing{100, 0, 80, 20};
    EXPECT_FALSE(f.measure(landing, false, 2.0));
    EXPECT_EQ(f.current, (Box{0, 100, 40, 10})) << "starts where it left";
    EXPECT_FALSE(f.measure(landing, false, 2.1));
    const float p = f.progress(false, 2.1);
    // Each part of the box runs straight from departure to landing by the same progress: at p =
    // 0.5, x would be 50, y 50 and w 60.
    EXPECT_NEAR(f.current.x, 100 * p, 1e-4f);
    EXPECT_NEAR(f.current.y, 100 - 100 * p, 1e-4f);
    EXPECT_NEAR(f.current.w, 40 + 40 * p, 1e-4f);
    EXPECT_FALSE(f.measure(landing, false, end - 1e-6));
    EXPECT_TRUE(f.measure(landing, false, end));
    // Progress has to be exactly 1 at the end, not merely close, since the box is compared with
    // the landing without a tolerance.
    EXPECT_EQ(f.progress(false, end), 1.0f);
    EXPECT_EQ(f.current, landing);
    // A flight whose curve never ran has nowhere to go: it lands at once.
    TextFlight still = f;
    still.travel.curve = Curve::empty();
    EXPECT_TRUE(still.measure(landing, false, 2.0));
}

TEST(TextFlight, RetargetingKeepsACurveHeadingForTheSameTargetAndCarriesVelocity) {
    Progress p;
    retarget_curve(p, 1.0f, FLIGHT_SECONDS, 0.0f, 0.0);
    EXPECT_EQ(p.kind, 0u);
    // A curve holds the distance from the target, and the value is the target plus that offset: 1
    // + (-1) = 0 at the start.
    EXPECT_FLOAT_EQ(sample_curve(p, 0.0).offset, -1.0f) << "the offset starts at -1";
    EXPECT_FLOAT_EQ(sample_curve(p, 0.0).value, 0.0f);
    const Curve before = p.curve;
    // The target is still 1, so the new duration and the later time are ignored: the start and the
    // duration stay as they were. Restarting here would begin the motion afresh each time the same
    // target was asked for.
    retarget_curve(p, 1.0f, 0.5f, 0.3f, 0.1);
    EXPECT_EQ(p.curve.start, before.start);
    EXPECT_EQ(p.duration, FLIGHT_SECONDS);
    // A new target starts from where the lane is, moving as it moved.
    const float at = sample_curve(p, 0.1).value;
    const float velocity = p.curve.sample(0.1).velocity;
    retarget_curve(p, 0.0f, 0.2f, 0.0f, 0.1);
    EXPECT_NEAR(sample_curve(p, 0.1).value, at, 1e-6f);
    EXPECT_NEAR(p.curve.sample(0.1).velocity, velocity, 1e-3f);
    // The instant marker is a jump, not a spring.
    retarget_curve(p, 1.0f, 1e-6f, 0.0f, 0.2);
    EXPECT_EQ(p.kind, 3u);
    // The jump shows the target at the very time of the call, with no travel in between.
    EXPECT_EQ(sample_curve(p, 0.2).value, 1.0f);
}

TEST(TextFlight, SampleCurveFollowsTheMotionEnginesCurveOfEveryKind) {
    const Curve curves[] = {
        Curve::empty(),
        Layer::spring(0.4f, 0.3f).start(1.0, -1.0f, 0.5f, REST_POSITION, REST_VELOCITY),
        Layer::spring(0.4f, 0.0f).start(1.0, -1.0f, 0.5f, REST_POSITION, REST_VELOCITY),
        Layer::spring(0.4f, -0.4f).start(1.0, -1.0f, 0.5f, REST_POSITION, REST_VELOCITY),
        Layer::decay(4.0f).start(1.0, 0.0f, 3.0f, REST_POSITION, REST_VELOCITY),
        Layer::tween(0.3f, quarn_motion::easing::EASE_IN_OUT)
            .start(1.0, -1.0f, 0.0f, REST_POSITION, REST_VELOCITY),
        Layer::cubic(0.3f, 0.0f).start(1.0, -1.0f, 0.5f, REST_POSITION, REST_VELOCITY),
    };
    for (int kind = 0; kind < 7; ++kind) {
        // The array is ordered so that each index equals its curve's kind. The three springs
        // differ just in their second argument, whose sign decides which of the kinds 1 to 3
        // results.
        ASSERT_EQ(static_cast<int>(curves[kind].kind), kind);
        Progress p;
        p.curve = curves[kind];
        p.target = 1.0f;
        // The curves start at 1.0, so the first time lies before the start and the second exactly
        // on it.
        for (const double t : {0.5, 1.0, 1.05, 1.2, 1.35, 3.0}) {
            const Sampled s = sample_curve(p, t);
            // Exact equality is intended: `sample_curve` must give the same float as the engine's
            // own sampling, not a near one.
            EXPECT_EQ(s.offset, curves[kind].sample(t).offset) << "kind " << kind << " at " << t;
            EXPECT_EQ(s.value, 1.0f + s.offset) << "kind " << kind << " at " << t;
        }
        // Every kind ends on its target.
        EXPECT_NEAR(sample_curve(p, 60.0).value, 1.0f, 2 * REST_POSITION) << "kind " << kind;
    }
}

TEST(TextFlight, TheDrawnBoxSettlesOnTheTargetSizeAndSnapsToAFineGrid) {
    struct Case {
        const char* what;
        Box current, target;
        float scale;
        Box want;
    };
    // The grid step is 1/64 point divided by the scale. At scale 1, 80.1 * 64 = 5126.4 rounds to
    // 5126, which is 80.09375. Edges are snapped rather than sizes, and the width is the
    // difference between them: in the last case the left edge goes from -0.5/64 to -1/64 and the
    // right edge from 63.5/64 to 1, so the width becomes 65/64.
    const Case cases[] = {
        {"a width 1/128 point off at scale 2 takes the target's",
         {10, 20, 80.005f, 16},
         {0, 0, 80, 16},
         2,
         {10, 20, 80, 16}},
        {"a width further off stays, snapped",
         {10, 20, 80.1f, 16},
         {0, 0, 80, 16},
         1,
         {10, 20, 80.09375f, 16}},
        {"edges snap to 1/128 point at scale 2",
         {10.003f, 0.2f, 5, 5},
         {0, 0, 9, 9},
         2,
         {10.0f, 0.203125f, 5.0f, 5.0f}},
        {"halves round away from zero",
         {-0.5f / 64, 0, 1, 1},
         {0, 0, 1, 1},
         1,
         {-1.0f / 64, 0, 65.0f / 64, 1}},
    };
    for (const Case& c : cases) {
        const Box b = settle_and_snap(c.current, c.target, c.scale);
        EXPECT_FLOAT_EQ(b.x, c.want.x) << c.what;
        EXPECT_FLOAT_EQ(b.y, c.want.y) << c.what;
        EXPECT_FLOAT_EQ(b.w, c.want.w) << c.what;
        EXPECT_FLOAT_EQ(b.h, c.want.h) << c.what;
    }
}

// The atlas page goes into `params.z` and the kind into `params.y`. The last two `uv` values stay
// 0, so a test can see them being filled in.
Instance glyph(float x, float y, float w, float h, float page) {
    Instance i;
    i.rect = F4{x, y, w, h};
    i.params = F4{0, float(quarn::render::GLYPH), page, 1};
    i.uv = F4{3, 4, 0, 0};
    i.fill = F4{0.2f, 0.4f, 0.6f, 1};
    return i;
}

TEST(TextFlight, AnInstanceMovesAndScalesFromTheDepartureIntoTheCurrentBox) {
    // Captured at scale 2 in a box at (10, 10), 20 wide; drawn now in one at (100, 50), 40 wide.
    const Instance in = glyph(24, 22, 6, 8, 1);
    const Instance out = transformed(in, {10, 10, 20, 10}, {100, 50, 40, 20}, {0, 0, 200, 100}, {}, 2, 0.5f);
    // Instance rects are in pixels and boxes in points. The x of 24 is 12 points at scale 2, which
    // is 2 points inside the departure box; doubled by the growth from 20 to 40 wide, it lands at
    // 100 + 4 = 104 points, or 208 pixels.
    EXPECT_EQ(out.rect, (F4{2 * (100 + 2 * 2), 2 * (50 + 2 * 1), 12, 16}));
    // The drawn size doubles, but the sampled size stays at the captured 6 by 8, so the same
    // texels are stretched.
    EXPECT_EQ(out.uv, (F4{3, 4, 6, 8})) << "the glyph keeps sampling its atlas footprint";
    // The opacity of 0.5 multiplies all four channels, the colour as well as the alpha.
    EXPECT_EQ(out.fill, (F4{0.1f, 0.2f, 0.3f, 0.5f}));
    EXPECT_EQ(out.clip, (F4{0, 0, 400, 200}));
    // A departure with no width scales by the width over 0.01 instead of dividing by zero.
    const Instance wide = transformed(in, {10, 10, 0, 10}, {10, 10, 2, 20}, {0, 0, 1, 1}, {}, 2, 1);
    // The factor is 2 / 0.01 = 200, so the 6 pixel glyph becomes 1200 pixels wide.
    EXPECT_NEAR(wide.rect.z, 6 * 200.0f, 1e-3f);
    // An image's uv is its atlas rect: it is left alone.
    Instance image = in;
    image.params.y = float(quarn::render::IMAGE);
    image.uv = F4{5, 6, 7, 8};
    EXPECT_EQ(transformed(image, {10, 10, 20, 10}, {100, 50, 40, 20}, {}, {}, 2, 1).uv, image.uv);
}

TEST(TextFlight, TheCapturedGlyphsPagesArePinned) {
    std::vector<TextFlight> flights(2);
    flights[0].instances = {glyph(0, 0, 1, 1, 0), glyph(0, 0, 1, 1, 3)};
    flights[1].instances = {glyph(0, 0, 1, 1, 40)};
    Instance image = glyph(0, 0, 1, 1, 5);
    image.params = F4{5, float(quarn::render::IMAGE), 0, 1};
    flights[1].instances.push_back(image);
    // Each glyph sets the bit of its page, and page 40, beyond the 32 bits, falls on the top bit,
    // 31. The image adds nothing: its 5 leaves bit 5 clear.
    EXPECT_EQ(pinned_pages(flights), (1u << 0) | (1u << 3) | (1u << 31));
    EXPECT_EQ(pinned_pages({}), 0u);
}

} // namespace
