// Pixel snapping: the edge rule, centred resizes, glides that land on whole pixels without a
// jump, layers whose earlier placements fade, and how strongly a nearly-resting node snaps.

#include "quarn/quarn/runtime/paint/pixel_snap.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>

namespace {

using namespace quarn::runtime::pixel_snap;

constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

void expect_edges(const Edges& got, const Edges& want, const char* what, float tolerance = 1e-5f) {
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << what << ", edge " << i;
}

TEST(PixelSnap, TheEdgeRuleRoundsHalfUpAndKeepsAPixelAtLeast) {
    struct Case {
        const char* what;
        float s, e, origin;
        float want_s, want_e;
    };
    const Case cases[] = {
        {"rounded half up", 10.4f, 20.6f, 0, 10, 21},
        {"at least one pixel wide", 10.5f, 11.2f, 0, 11, 12},
        {"under half a pixel: untouched", 10.2f, 10.6f, 0, 10.2f, 10.6f},
        {"a half rounds up, not away from zero", -0.5f, 0.7f, 0, 0, 1},
        {"the rounded origin is added back", 10.4f, 20.6f, 0.6f, 11, 22},
        {"a NaN extent is left alone", NOT_A_NUMBER, 4, 0, NOT_A_NUMBER, 4},
    };
    for (const Case& c : cases) {
        const auto [s, e] = snap_axis(c.s, c.e, c.origin);
        if (std::isnan(c.want_s))
            EXPECT_TRUE(std::isnan(s)) << c.what;
        else
            EXPECT_FLOAT_EQ(s, c.want_s) << c.what;
        EXPECT_FLOAT_EQ(e, c.want_e) << c.what;
    }
    expect_edges(snap_edges({10.4f, 5.5f, 20.6f, 5.9f}, {0, 0}), {10, 5.5f, 21, 5.9f},
                 "both axes, y too thin");
}

TEST(PixelSnap, ACentredResizeMovesBothEdgesByWholePixels) {
    SnapState earlier;
    earlier.rest = {10.5f, 0, 20.5f, 10}; // x snapped to 11..21 by the plain rule
    earlier.snapped_rest = {11, 0, 21, 10};
    struct Case {
        const char* what;
        float start, end;
        std::optional<std::pair<float, float>> want;
    };
    const Case cases[] = {
        // The plain rule would give 11..20 and shift the centre.
        {"shrunk by 0.1 each side: kept", 10.6f, 20.4f, std::pair{11.0f, 21.0f}},
        {"shrunk by 0.6 each side: a pixel off both", 11.1f, 19.9f, std::pair{12.0f, 20.0f}},
        {"grown by 0.7 each side: a pixel more both", 9.8f, 21.2f, std::pair{10.0f, 22.0f}},
        {"moved off centre", 10.7f, 20.5f, std::nullopt},
        {"shrunk below a pixel", 15.4f, 15.6f, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resting(earlier, 0, c.start, c.end), c.want) << c.what;

    SnapState fractional = earlier;
    fractional.snapped_rest[0] = 10.5f;
    EXPECT_EQ(resting(fractional, 0, 10.6f, 20.4f), std::nullopt) << "earlier edges not whole";
}

TEST(PixelSnap, MotionIsTheScaledDistanceFromRest) {
    const Edges animated{12, 4, 22, 16};
    const Edges rest{10, 0, 20, 10};
    EXPECT_EQ(motion(animated, rest, true, false, 1), std::nullopt) << "skipped";
    EXPECT_EQ(motion(animated, std::nullopt, false, false, 1), std::nullopt) << "no rest rect";
    EXPECT_EQ(motion(animated, rest, false, false, 0.5f), (Motion{{1, 2, 1, 3}, rest, 1}));
    EXPECT_EQ(motion(animated, rest, false, true, 1), (Motion{{2, 4, 2, 4}, rest, 1})) << "keep height";
}

// A node slides from x = 0.3 to x = 5.7 over ten frames. Each frame's painted x is recorded;
// the trace is the golden slide_trace.csv.
TEST(PixelSnap, ASlideTradesItsCorrectionAndLandsOnAWholePixel) {
    Glides glides;
    const Edges rest{5.7f, 0, 15.7f, 10};
    std::optional<SnapState> earlier =
        SnapState{{0, 0, 10, 10}, {0.3f, 0, 10.3f, 10}, {0, 0, 10, 10}, {}, {}};
    std::ostringstream csv;
    csv << "frame,animated_x,painted_x\n" << std::fixed << std::setprecision(4);
    float last_painted = 0;
    for (int f = 0; f <= 10; ++f) {
        glides.begin_frame({0, 0}, f / 60.0);
        const float x = 5.7f - 5.4f * static_cast<float>(10 - f) / 10;
        const Edges animated{x, 0, x + 10, 10};
        const auto m = motion(animated, rest, false, false, 1);
        ASSERT_TRUE(m);
        const SnapState st = glides.glide(1, *m, animated, {0, 0}, earlier);
        csv << f << ',' << x << ',' << st.painted[0] << '\n';
        if (f == 0)
            EXPECT_NEAR(st.painted[0] - x, -0.3f, 1e-5f) << "starts with its old correction";
        else
            EXPECT_NEAR(st.painted[0] - last_painted, 0.6f, 1e-4f) << "an even step, frame " << f;
        EXPECT_NEAR(st.painted[2] - st.painted[0], 10, 1e-4f) << "keeps its width, frame " << f;
        last_painted = st.painted[0];
    }
    EXPECT_EQ(last_painted, 6.0f) << "lands exactly on the whole pixel";

    std::ifstream golden(std::string(PIXEL_SNAP_GOLDEN_DIR) + "/slide_trace.csv");
    std::stringstream want;
    want << golden.rdbuf();
    EXPECT_EQ(csv.str(), want.str());
}

TEST(PixelSnap, ANewDestinationMidGlideCarriesOnWithoutAJump) {
    Glides glides;
    glides.begin_frame({0, 0}, 0);
    Edges animated{0.3f, 0, 10.3f, 10};
    const SnapState first = glides.glide(1, *motion(animated, Edges{5.7f, 0, 15.7f, 10}, false, false, 1),
                                         animated, {0, 0}, std::nullopt);
    glides.begin_frame({0, 0}, 1 / 60.0);
    animated = {3.0f, 0, 13.0f, 10};
    const SnapState half = glides.glide(1, *motion(animated, Edges{5.7f, 0, 15.7f, 10}, false, false, 1),
                                        animated, {0, 0}, std::nullopt);
    EXPECT_NEAR(half.painted[0], 3.0f, 1e-5f) << "halfway the two corrections cancel";
    EXPECT_NEAR(first.painted[0], 0.0f, 1e-5f);

    // Re-aimed at 9.2 from where it is: the correction painted last frame (0) is where it starts.
    glides.begin_frame({0, 0}, 2 / 60.0);
    const SnapState turned = glides.glide(1, *motion(animated, Edges{9.2f, 0, 19.2f, 10}, false, false, 1),
                                          animated, {0, 0}, std::nullopt);
    EXPECT_NEAR(turned.painted[0], 3.0f, 1e-5f);
    glides.begin_frame({0, 0}, 3 / 60.0);
    animated = {9.2f, 0, 19.2f, 10};
    const SnapState landed = glides.glide(1, *motion(animated, Edges{9.2f, 0, 19.2f, 10}, false, false, 1),
                                          animated, {0, 0}, std::nullopt);
    EXPECT_EQ(landed.painted[0], 9.0f);
}

TEST(PixelSnap, UnusedGlidesAreForgottenAfter120Frames) {
    Glides glides;
    glides.begin_frame({0, 0}, 0);
    const Edges animated{0.3f, 0, 10.3f, 10};
    glides.glide(7, *motion(animated, Edges{5.7f, 0, 15.7f, 10}, false, false, 1), animated, {0, 0},
                 std::nullopt);
    glides.layer(9, {0, 0, 100, 100}, {0, 0, 100, 100}, {0, 0}, false);
    for (int f = 1; f <= 119; ++f)
        glides.begin_frame({0, 0}, f / 60.0);
    EXPECT_TRUE(glides.has_node_glide(7)) << "119 frames unused";
    EXPECT_TRUE(glides.has_layer_glide(9)) << "119 frames unused";
    glides.begin_frame({0, 0}, 2);
    EXPECT_FALSE(glides.has_node_glide(7)) << "120 frames unused";
    EXPECT_FALSE(glides.has_layer_glide(9)) << "120 frames unused";
}

// A layer at rest jumps a quarter pixel, then rests: the placement it left fades by a smoothstep
// over 0.1 s from the moment it came to rest, or at once with the instant flag.
TEST(PixelSnap, ALayersEarlierPlacementFadesAfterItRests) {
    const Edges before{0, 0, 100, 100}, after{0.25f, 0, 100.25f, 100};
    struct Case {
        const char* what;
        double time; // since the layer came to rest
        bool instant;
        float blend;
    };
    const Case cases[] = {
        {"just rested", 0, false, 0}, {"halfway", 0.05, false, 0.5f}, {"a fifth", 0.02, false, 0.104f},
        {"done", 0.1, false, 1},      {"instant", 0, true, 1},
    };
    for (const Case& c : cases) {
        Glides glides;
        glides.begin_frame({0, 0}, 0);
        const uint32_t h0 = glides.layer(1, before, before, {0, 0}, false);
        EXPECT_EQ(glides.record(h0)->blend, 1) << c.what << ": a new layer has nothing to fade";
        EXPECT_EQ(glides.record(h0)->a.weight, 0) << c.what;
        glides.begin_frame({0, 0}, 0.5);
        const uint32_t h1 = glides.layer(1, after, after, {0, 0}, false);
        EXPECT_EQ(glides.record(h1)->blend, 0) << c.what << ": while it moves";
        EXPECT_EQ(glides.record(h1)->a.weight, 1) << c.what;
        EXPECT_FLOAT_EQ(glides.record(h1)->a.offset[0], -0.25f) << c.what << ": maps back onto where it was";
        glides.begin_frame({0, 0}, 0.5 + c.time);
        const uint32_t h2 = glides.layer(1, after, after, {0, 0}, c.instant);
        EXPECT_NEAR(glides.record(h2)->blend, c.blend, 1e-3f) << c.what;
        EXPECT_NEAR(glides.record(h2)->a.weight, 1 - c.blend, 1e-3f) << c.what;
    }
}

TEST(PixelSnap, ALayerThatOnlyScalesAboutThePivotHasNotMoved) {
    Glides glides;
    glides.begin_frame({50, 50}, 0);
    glides.layer(1, {0, 0, 100, 100}, {0, 0, 100, 100}, {0, 0}, false);
    glides.begin_frame({50, 50}, 0.5);
    const uint32_t scaled = glides.layer(1, {-50, -50, 150, 150}, {-50, -50, 150, 150}, {0, 0}, false);
    EXPECT_EQ(glides.record(scaled)->blend, 1);
    EXPECT_EQ(glides.record(scaled)->a.weight, 0);
}

// A layer drawn half a pixel off its snapped rect (snap alpha 0.5) jumped a quarter pixel and has
// rested for half its fade (blend 0.5). A node at 10.5..20.5 inside it, figured by hand:
// its own snap 11..21 taken at alpha x (1 - blend) = 0.25: 10.5 + 0.5 x 0.25 = 10.625;
// the earlier placement maps it to 10.25, snapped 10, a correction of -0.25 kept at
// (1 - alpha) x weight 0.5 x closeness 0.75: -0.046875, so 10.578125;
// then half the way to its final 11: + 0.5 x 0.5 = 10.828125.
TEST(PixelSnap, ANodeInASettlingLayerBlendsToItsFinalSnap) {
    const Edges layer_before{0, 0, 100, 100}, layer_after{0.25f, 0, 100.25f, 100};
    const Edges raw_after{0.78125f, 0, 100.78125f, 100};
    Glides glides;
    glides.begin_frame({0, 0}, 0);
    glides.layer(1, layer_before, layer_before, {0, 0}, false);
    glides.begin_frame({0, 0}, 0.5);
    glides.layer(1, layer_after, raw_after, {0, 0}, false);
    glides.begin_frame({0, 0}, 0.55);
    const uint32_t h = glides.layer(1, layer_after, raw_after, {0, 0}, false);
    ASSERT_NEAR(glides.record(h)->alpha, 0.5f, 1e-6f);
    ASSERT_NEAR(glides.record(h)->blend, 0.5f, 1e-6f);
    const Edges node{10.5f, 0, 20.5f, 10};
    const Snapped half = glides.snapped(5, std::nullopt, node, node, {0, 0}, 1, h, std::nullopt);
    expect_edges(half.rect, {10.828125f, 0, 20.828125f, 10}, "half settled");
    EXPECT_FALSE(half.state) << "no snap state inside a layer";
    EXPECT_TRUE(glides.moving());

    glides.begin_frame({0, 0}, 0.7);
    const uint32_t done = glides.layer(1, layer_after, raw_after, {0, 0}, false);
    const Snapped settled = glides.snapped(5, std::nullopt, node, node, {0, 0}, 1, done, std::nullopt);
    expect_edges(settled.rect, {11, 0, 21, 10}, "settled");
    EXPECT_FALSE(glides.moving());
}

// Without a layer, a node snaps in proportion to how close it is to rest: fully within 1/16 px,
// not at all from 1 px; only a fully snapped node hands back a snap state.
TEST(PixelSnap, ANodeNearRestSnapsInProportion) {
    const Edges rest{10.4f, 0, 20.6f, 10}; // snaps to 10..21
    struct Case {
        const char* what;
        float off;      // the animated rect is the rest rect moved right by this much
        float strength; // expected
        bool state;
    };
    const Case cases[] = {
        {"at rest", 0, 1, true},
        {"within 1/16", 0.05f, 1, true},
        {"half a pixel", 0.5f, 0.5333f, false},
        {"two pixels", 2, 0, false},
    };
    for (const Case& c : cases) {
        Glides glides;
        glides.begin_frame({0, 0}, 0);
        const Edges animated{rest[0] + c.off, 0, rest[2] + c.off, 10};
        const Snapped got = glides.snapped(3, std::nullopt, animated, rest, {0, 0}, 1, 0, std::nullopt);
        const Edges want{animated[0] + (10 - animated[0]) * c.strength, 0,
                         animated[2] + (21 - animated[2]) * c.strength, 10};
        expect_edges(got.rect, want, c.what, 1e-3f);
        EXPECT_EQ(got.state.has_value(), c.state) << c.what;
    }
}

TEST(PixelSnap, ANaNRectIsPaintedAsGivenAndStartsNoGlide) {
    Glides glides;
    glides.begin_frame({0, 0}, 0);
    const Edges bad{NOT_A_NUMBER, 0, 10, 10};
    const Motion m{{NOT_A_NUMBER, 0, 1, 0}, {0, 0, 9, 10}, 1};
    const Snapped got = glides.snapped(4, m, bad, {0, 0, 9, 10}, {0, 0}, 1, 0, std::nullopt);
    EXPECT_TRUE(std::isnan(got.rect[0]));
    EXPECT_FALSE(got.state);
    EXPECT_FALSE(glides.has_node_glide(4));
    const uint32_t h = glides.layer(2, bad, bad, {0, 0}, false);
    EXPECT_FALSE(glides.has_layer_glide(2));
    EXPECT_EQ(glides.record(h)->blend, 1) << "nodes inside snap on their own";
}

// The state kept in place by `snap` is read as the earlier state while the new one is written
// over it; a node taken through rest, a centred resize, a glide in and a layer gets frame for
// frame what the copying `snapped` gives.
TEST(PixelSnap, AStateKeptInPlaceSnapsAsACopiedOne) {
    struct Frame {
        const char* what;
        Edges animated, rest;
        bool moves;
        bool in_layer = false;
    };
    const Frame frames[] = {
        {"at rest", {10.3f, 4.6f, 30.4f, 24.2f}, {10.3f, 4.6f, 30.4f, 24.2f}, false},
        {"a centred shrink", {10.4f, 4.7f, 30.3f, 24.1f}, {10.4f, 4.7f, 30.3f, 24.1f}, false},
        {"0.8 px from rest", {11.2f, 4.6f, 31.2f, 24.2f}, {10.4f, 4.6f, 30.4f, 24.2f}, true},
        {"0.3 px from rest", {10.7f, 4.6f, 30.7f, 24.2f}, {10.4f, 4.6f, 30.4f, 24.2f}, true},
        {"1/32 px from rest", {10.43f, 4.6f, 30.43f, 24.2f}, {10.4f, 4.6f, 30.4f, 24.2f}, true},
        {"landed", {10.4f, 4.6f, 30.4f, 24.2f}, {10.4f, 4.6f, 30.4f, 24.2f}, false},
        {"at rest again", {10.4f, 4.6f, 30.4f, 24.2f}, {10.4f, 4.6f, 30.4f, 24.2f}, false},
        {"in a layer", {10.4f, 4.6f, 30.4f, 24.2f}, {10.4f, 4.6f, 30.4f, 24.2f}, false, true},
        {"out again", {10.4f, 4.6f, 30.4f, 24.2f}, {10.4f, 4.6f, 30.4f, 24.2f}, false},
    };
    Glides copied, in_place;
    std::optional<SnapState> earlier, kept;
    Edges last{};
    for (int f = 0; f < static_cast<int>(std::size(frames)); ++f) {
        const Frame& fr = frames[f];
        copied.begin_frame({0, 0}, f / 60.0);
        in_place.begin_frame({0, 0}, f / 60.0);
        const auto m = fr.moves ? motion(fr.animated, fr.rest, false, false, 1) : std::nullopt;
        uint32_t h = 0;
        if (fr.in_layer) {
            h = copied.layer(9, {0, 0, 100, 100}, {0.25f, 0, 100.25f, 100}, {0, 0}, false);
            in_place.layer(9, {0, 0, 100, 100}, {0.25f, 0, 100.25f, 100}, {0, 0}, false);
        }
        const Snapped want = copied.snapped(1, m, fr.animated, fr.rest, {0.4f, 0.2f}, 1, h, earlier);
        const Edges got = in_place.snap(1, m, fr.animated, fr.rest, {0.4f, 0.2f}, 1, h, kept);
        EXPECT_EQ(got, want.rect) << fr.what;
        EXPECT_EQ(kept, want.state) << fr.what;
        // Resting where it rested, a node is painted where it was.
        if (f > 0 && !fr.moves && !frames[f - 1].moves && fr.rest == frames[f - 1].rest && !fr.in_layer &&
            !frames[f - 1].in_layer) {
            EXPECT_EQ(got, last) << fr.what;
        }
        earlier = want.state;
        last = got;
    }
}

} // namespace
