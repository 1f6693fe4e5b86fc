/*
 * Checks the instances that the paint code emits, comparing them with values worked out by hand.
 * Colours are premultiplied first, then shapes, shadows and rings are pushed into a vector whose
 * order and count the tests rely on. Large blurred rings are split into bands around an empty
 * middle, while small ones stay whole.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "quarn/quarn/runtime/paint/bands.hpp"
#include "quarn/quarn/runtime/paint/blend.hpp"
#include "quarn/quarn/runtime/paint/shadow_paint.hpp"
#include "quarn/quarn/runtime/paint/shape_paint.hpp"

namespace {

using namespace quarn;
using render::F4;
using render::Instance;

TEST(Blend, Premultiplies) {
    // Alpha 0.5 times opacity 0.5 gives 0.25, and each colour channel is multiplied by that: green
    // 0.5 becomes 0.125.
    EXPECT_EQ(runtime::blend::premul({1, 0.5f, 0, 0.5f}, false, 0.5f), (F4{0.25f, 0.125f, 0, 0.25f}));
    const F4 enc = runtime::blend::premul({0.5f, 0.5f, 0.5f, 1}, true, 1);
    EXPECT_NEAR(enc.x, 0.7354f, 1e-4f);
    EXPECT_EQ(enc.w, 1.0f) << "alpha is not encoded";
    // Small values take the linear part of the sRGB curve: 0.002 × 12.92 = 0.02584.
    EXPECT_FLOAT_EQ(runtime::blend::encode(0.002f), 0.02584f);
}

TEST(Blend, GlyphPage) {
    const F4 clip{0, 0, 50, 50};
    const Instance g = runtime::blend::glyph({{1, 2, 3, 4}, 10, 4100}, {1, 1, 1, 1}, clip, {});
    // Row 4100 is 2 × 2048 + 4, so params carry page 2 and uv keeps row 4 within that page.
    EXPECT_EQ(g.params, (F4{0, 2, 2, 1}));
    EXPECT_EQ(g.uv, (F4{10, 4, 0, 0}));
    EXPECT_EQ(g.clip, clip);
}

TEST(ShapePaint, FillsAndStrokes) {
    using namespace runtime::shape_paint;
    std::vector<Instance> out;
    const std::vector<ShapePart> parts{
        Fill{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {1, 0, 0, 1}},
        Stroke{{{0, 0}, {1, 0}, {1, 1}}, {0, 0, 1, 1}, 0.2f, false, true},
        Stroke{{{0, 0}, {1, 0}, {1, 1}}, {0, 0, 1, 1}, 1, true, false},
        Fill{{{0, 0}, {1, 0}, {1, 1}}, {1, 1, 1, 0.0004f}}, // too faint to draw
    };
    push_shape(out, parts, {10, 20}, {100, 50}, false, render::NO_CLIP, {}, 1, 1);
    // The square fill gives two triangles, the open stroke two segments and the closed one three;
    // the faint fill adds none.
    ASSERT_EQ(out.size(), 2u + 2u + 3u);
    EXPECT_EQ(out[0].kind(), render::TRIANGLE);
    for (int i = 0; i < 2; ++i) {
        const Instance& t = out[i];
        // The rect bounds the three mapped corners.
        EXPECT_GE(std::min({t.radii.x, t.radii.z, t.uv.x}), t.rect.x);
        EXPECT_EQ(t.rect.z, 100.0f);
        EXPECT_EQ(t.rect.w, 50.0f);
    }
    const Instance& s = out[2];
    EXPECT_EQ(s.params, (F4{0.1f, 5, 1, 1}));
    EXPECT_EQ(s.radii, (F4{10, 20, 110, 20}));
    EXPECT_EQ(s.rect, (F4{10 - 1.5f, 20 - 1.5f, 100 + 3, 3})) << "half width 0.1 pads by 1.5";
    EXPECT_EQ(out[6].radii, (F4{110, 70, 10, 20})) << "a closed stroke joins the last point to the first";
}

// Origin and size are already in final pixels: the context's scale multiplies a shadow's offset
// and spread but not these.
runtime::shadow_paint::ShadowContext node(float x, float y, float w, float h) {
    runtime::shadow_paint::ShadowContext cx;
    cx.origin[0] = x;
    cx.origin[1] = y;
    cx.size[0] = w;
    cx.size[1] = h;
    return cx;
}

TEST(ShadowPaint, Forms) {
    using namespace runtime::shadow_paint;
    ShadowContext cx = node(100, 100, 50, 40);
    cx.radii = {6, 0, -3, 6};
    cx.scale = 2;
    const F4 black{0, 0, 0, 0.5f};

    std::vector<Instance> out;
    push_shadow(out, {0, 0, 0, 0}, black, cx);
    EXPECT_TRUE(out.empty()) << "no offset, blur or spread: nothing";

    push_shadow(out, {0, 0, 0, 4}, black, cx);
    ASSERT_EQ(out.size(), 1u);
    // 100 - 8 = 92 on both axes, and the sides grow by 8 at each end: 50 + 16 = 66, 40 + 16 = 56.
    EXPECT_EQ(out[0].rect, (F4{92, 92, 66, 56})) << "spread 4 at scale 2 grows by 8";
    EXPECT_EQ(out[0].params, (F4{8, 0, 0, 1})) << "a ring of width 8";
    EXPECT_EQ(out[0].fill, F4{});
    EXPECT_EQ(out[0].border, (F4{0, 0, 0, 0.5f}));
    // The spread adds to a rounded corner, 6 + 8 = 14, while a zero or negative radius comes out
    // as 0.
    EXPECT_EQ(out[0].radii, (F4{14, 0, 0, 14}));

    out.clear();
    push_shadow(out, {1, 2, 0, 0}, black, cx);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rect, (F4{102, 104, 50, 40}));
    EXPECT_EQ(out[0].fill, (F4{0, 0, 0, 0.5f}));

    out.clear();
    cx.cut_out = true;
    cx.cut_out_radius = 9;
    push_shadow(out, {0, 3, 10, 0}, black, cx);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].params, (F4{0, 1, 5, 1}));
    // The offset 3 at scale 2 puts the shadow 6 lower, so seen from the shadow the box starts at y
    // = -6.
    EXPECT_EQ(out[0].uv, (F4{0, -6, 50, 40})) << "the node's box relative to the shadow";
    EXPECT_EQ(out[0].radii.w, 9.0f);
}

TEST(ShadowPaint, BigRingShadowIsBanded) {
    using namespace runtime::shadow_paint;
    ShadowContext cx = node(50, 50, 300, 200);
    cx.outline_radii = {-10, 4, 4, 4};
    cx.ring = true;
    std::vector<Instance> out;
    push_shadow(out, {0, 0, 20, 0}, {0, 0, 0, 1}, cx);
    ASSERT_EQ(out.size(), 4u);
    // l is how far in from each side the bands reach: 1.5286648 times the radius size 10, plus 1.
    // m is how far they extend outside, 31 here.
    const float l = 1 + 15.286648f, m = 3 * 10 + 1;
    // A band is left, top, right, bottom with the right edge negated. The order is top, left,
    // right, bottom, and the middle is left out.
    EXPECT_EQ(out[0].uv, (F4{-m, -m, -(m + 300), l}));
    EXPECT_EQ(out[1].uv, (F4{-m, l, -l, 200 - l}));
    EXPECT_EQ(out[2].uv, (F4{300 - l, l, -(m + 300), 200 - l}));
    EXPECT_EQ(out[3].uv, (F4{-m, 200 - l, -(m + 300), m + 200}));

    out.clear();
    cx.size[0] = 100; // inner box under 96 wide: one instance
    // The inner width is now 100 - 2 × 16.29, about 67.4, against 267.4 before.
    push_shadow(out, {0, 0, 20, 0}, {0, 0, 0, 1}, cx);
    EXPECT_EQ(out.size(), 1u);
}

TEST(Bands, RingReach) {
    Instance ring;
    ring.rect = {0, 0, 300, 300};
    ring.radii = {-10, 0, 0, 0};
    ring.params = {2, 0, 0.25f, 0};
    std::vector<Instance> out;
    runtime::bands::push_ring(out, ring);
    ASSERT_EQ(out.size(), 4u);
    // The corner's 15.286648 plus the ring width 2 plus the margin 2 × 0.25 + 1 = 1.5.
    const float reach = 18.786648f;
    EXPECT_FLOAT_EQ(out[1].uv.z, -reach);
    EXPECT_FLOAT_EQ(out[0].uv.w, reach);
    EXPECT_FLOAT_EQ(out[0].uv.x, -1.5f) << "margin 2 × softness + 1";
}

} // namespace
