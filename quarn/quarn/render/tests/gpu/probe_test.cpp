// Exact values read back from a float target.

#include <gtest/gtest.h>

#include "harness.hpp"
#include "quarn/quarn/gpu/vk.hpp"

#include <cstring>

namespace {

using namespace harness;

constexpr uint32_t W = 64;

// Pixels lie row by row with four floats each: (32, 32) channel 3 is (32 × 64 + 32) × 4 + 3 =
// 8323. The cast widens y before the multiplication.
float at(const std::vector<float>& px, uint32_t x, uint32_t y, int c) {
    return px[(size_t(y) * W + x) * 4 + c];
}

TEST(Probe, DeepInsideABigShadowIsExact) {
    Renderer renderer(gpu().device, quarn::gpu::Format::Rgba32Float);
    Frame f;
    Instance s;
    // The rect runs from -200 to 264 on both axes, so the probed pixel at 32 is at its middle, 232
    // pixels from every edge. With a sigma of 4 that is 58 sigmas, far from any falloff.
    s.rect = {-200, -200, 464, 464};
    s.fill = {0.4f, 0.2f, 0.1f, 0.5f};
    s.params = {0, 1, 4, 1};
    f.instances.push_back(s);
    const auto px = render_float(renderer, f, W, W);
    // The fill is premultiplied, so colour and alpha are scaled by the same factor. The comparison
    // is exact, with no tolerance.
    EXPECT_EQ(at(px, 32, 32, 0), 0.4f * 0.99863125f);
    EXPECT_EQ(at(px, 32, 32, 3), 0.5f * 0.99863125f);
}

TEST(Probe, SharedTriangleEdgeIsCoveredOnce) {
    Renderer renderer(gpu().device, quarn::gpu::Format::Rgba32Float);
    Frame f;
    // Two triangles of a square split along a diagonal that passes through pixel centres;
    // the diagonal has no antialias bit, so each pixel on it belongs to one triangle.
    auto tri = [](F4 ab, float cx, float cy) {
        Instance t;
        t.rect = {8, 8, 48, 48};
        t.radii = ab;
        t.uv = {cx, cy, 0, 0};
        // Half alpha makes a wrong count visible: a pixel covered once reads 0.5, one covered by
        // both triangles would read 0.5 + 0.5 × 0.5 = 0.75, and one missed by both would read 0.
        t.fill = {0.5f, 0, 0, 0.5f};
        t.params = {0, 6, 0, 1};
        return t;
    };
    // Both triangles name the diagonal by the same two end points and differ only in the third
    // corner, which lies on opposite sides of it.
    f.instances.push_back(tri({8.5f, 8.5f, 55.5f, 55.5f}, 55.5f, 8.5f));
    f.instances.push_back(tri({8.5f, 8.5f, 55.5f, 55.5f}, 8.5f, 55.5f));
    const auto px = render_float(renderer, f, W, W);
    // The loop stays clear of the square's corners, where the outer edges would affect coverage.
    for (uint32_t i = 10; i < 54; ++i) {
        EXPECT_EQ(at(px, i, i, 3), 0.5f) << "diagonal pixel " << i;
        EXPECT_EQ(at(px, i + 1, i, 3), 0.5f) << "beside the diagonal " << i;
    }
}

TEST(Probe, QuarterWidthStrokeIsOnePixelAtHalfCoverage) {
    Renderer renderer(gpu().device, quarn::gpu::Format::Rgba32Float);
    Frame f;
    Instance s;
    s.rect = {8, 30, 48, 5};
    // The line runs from x 10 to 50 at y 32.5, the centre of pixel row 32, so rows 31 and 33 must
    // stay empty. The loop below keeps two pixels away from both ends.
    s.radii = {10, 32.5f, 50, 32.5f};
    s.fill = {1, 1, 1, 1};
    s.params = {0.25f, 5, 0, 1};
    f.instances.push_back(s);
    const auto px = render_float(renderer, f, W, W);
    for (uint32_t x = 12; x < 48; ++x) {
        EXPECT_EQ(at(px, x, 32, 3), 0.5f) << x;
        EXPECT_EQ(at(px, x, 31, 3), 0.0f) << x;
        EXPECT_EQ(at(px, x, 33, 3), 0.0f) << x;
    }
}

TEST(Probe, KindsDrawInListOrderAcrossTheirPrograms) {
    Renderer renderer(gpu().device, quarn::gpu::Format::Rgba32Float);
    Frame f;
    // Opaque squares, each kind's over the last: the top one shows wherever they overlap.
    auto square = [&](float kind, float side, F4 colour) {
        Instance i;
        i.rect = {0, 0, side, side};
        // Fill, border and uv all carry the colour, so the square comes out flat whichever of them
        // its kind reads.
        i.fill = i.border = colour;
        i.uv = colour; // a gradient's far end
        i.params = {0, kind, 0, 1};
        f.instances.push_back(i);
    };
    square(0, 64, {1, 0, 0, 1});
    square(4, 48, {0, 1, 0, 1});
    square(9, 64, {0, 0, 0, 0});  // a scope's end: draws nothing
    square(12, 64, {0, 0, 0, 0}); // an effect slot: draws nothing
    square(0, 32, {0, 0, 1, 1});
    square(4, 16, {1, 1, 0, 1});
    const auto px = render_float(renderer, f, W, W);
    const struct {
        uint32_t at;
        F4 colour;
    } cases[] = {{56, {1, 0, 0, 1}}, {40, {0, 1, 0, 1}}, {24, {0, 0, 1, 1}}, {8, {1, 1, 0, 1}}};
    for (const auto& c : cases) {
        EXPECT_NEAR(at(px, c.at, c.at, 0), c.colour.x, 1e-5) << c.at;
        EXPECT_NEAR(at(px, c.at, c.at, 1), c.colour.y, 1e-5) << c.at;
        EXPECT_NEAR(at(px, c.at, c.at, 2), c.colour.z, 1e-5) << c.at;
        EXPECT_NEAR(at(px, c.at, c.at, 3), 1.0f, 1e-5) << c.at;
    }
    EXPECT_EQ(renderer.counters().pipelines_built, 2u) << "one program for each kind drawn";
}

TEST(Probe, DrawOverKeepsTheTarget) {
    auto& g = gpu();
    Renderer renderer(g.device, quarn::gpu::Format::Rgba32Float);
    Frame f;
    Instance r;
    r.rect = {0, 0, 32, 64};
    r.fill = {0, 0, 0.5f, 0.5f};
    r.params.y = 0;
    f.instances.push_back(r);
    // One prepare serves both draws below, which go into separate encoders submitted in order.
    renderer.prepare(f.atlas, f.instances, W, W);
    auto target = Offscreen::with_format(g.device, W, W, quarn::gpu::Format::Rgba32Float);
    auto first = g.device->encoder();
    renderer.draw(*first, target.texture, {1, 0, 0, 1});
    renderer.submit(std::move(first));
    auto second = g.device->encoder();
    // Unlike draw, draw_over takes no clear colour and blends onto what the first submission left.
    renderer.draw_over(*second, target.texture);
    target.copy_to(*second);
    renderer.submit(std::move(second));
    const auto px = as_floats(target.read(*g.device));
    EXPECT_EQ(at(px, 48, 32, 0), 1.0f) << "outside the rect the first frame stays";
    // Inside: the rect drawn twice over red: 0.5 × 0.5 of the red remains.
    EXPECT_EQ(at(px, 16, 32, 0), 0.25f);
    // Blue builds up as red fades: 0.5 after the first draw, then 0.5 + 0.5 × 0.5 = 0.75.
    EXPECT_EQ(at(px, 16, 32, 2), 0.75f);
}

TEST(Probe, DrawRangeDrawsOnlyItsInstances) {
    auto& g = gpu();
    Renderer renderer(g.device, quarn::gpu::Format::Rgba32Float);
    GlyphAtlas atlas;
    std::vector<Instance> list(3);
    for (int i = 0; i < 3; ++i) {
        // The squares start at x 2, 22 and 42 and are 16 wide, so the probes at 10, 30 and 50 hit
        // their middles.
        list[i].rect = {float(i) * 20 + 2, 2, 16, 16};
        list[i].fill = {1, 1, 1, 1};
    }
    renderer.prepare(atlas, list, W, W);
    EXPECT_GT(renderer.staging_pending(), 0u);
    auto target = Offscreen::with_format(g.device, W, W, quarn::gpu::Format::Rgba32Float);
    auto e = g.device->encoder();
    const float clear[4] = {0, 0, 0, 0};
    e->begin_pass(target.texture, clear);
    renderer.draw_range(*e, quarn::gpu::Format::Rgba32Float, 2, 1);
    EXPECT_GT(renderer.staging_pending(), 0u) << "an empty range before the end submits nothing";
    // The end is exclusive: 1 to 3 draws instances 1 and 2. Instance 0 is left out, so its pixel
    // keeps the transparent clear.
    renderer.draw_range(*e, quarn::gpu::Format::Rgba32Float, 1, 3);
    EXPECT_EQ(renderer.staging_pending(), 0u) << "the uploads went ahead on their own";
    e->end_pass();
    target.copy_to(*e);
    renderer.submit(std::move(e));
    const auto px = as_floats(target.read(*g.device));
    EXPECT_EQ(at(px, 10, 10, 3), 0.0f) << "instance 0 is outside the range";
    EXPECT_EQ(at(px, 30, 10, 3), 1.0f);
    EXPECT_EQ(at(px, 50, 10, 3), 1.0f);
}

} // namespace
