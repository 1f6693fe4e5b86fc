// Backdrop blurs and effect slots: the reviewed picture of frosted panels, probes that the
// blur repeats the window's edge instead of darkening it, and the counters of what a frame
// copied and blurred.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "harness.hpp"
#include "lists.hpp"
#include "quarn/quarn/gpu/vk.hpp"

namespace {

using namespace harness;
using quarn::gpu::Format;

constexpr uint32_t SIDE = 256;

Instance frosted(F4 r, float radius, float corner, float opacity = 1) {
    Instance b = rect(r, {0, 0, 0, opacity}, corner);
    b.params = {radius, float(BackdropBlur), 0, 1};
    return b;
}

Instance effect_slot(F4 r, bool wants_backdrop) {
    Instance e = rect(r, {0, 0, 0, 1});
    e.params = {wants_backdrop ? 1.0f : 0.0f, float(EffectSlot), 1, 1};
    e.clip = {r.x, r.y, r.x + r.z, r.y + r.w};
    return e;
}

// Stripes `width` pixels wide over `area` (the whole target by default), alternating two
// colours; vertical ones unless `across`.
void stripes(List& list, float width, F4 a, F4 b, bool across = false, F4 area = {0, 0, SIDE, SIDE}) {
    const float length = across ? area.w : area.z;
    for (int i = 0; float(i) * width < length; ++i) {
        const float at = float(i) * width, w = std::min(width, length - at);
        list.add(rect(across ? F4{area.x, area.y + at, area.z, w} : F4{area.x + at, area.y, w, area.w},
                      i % 2 ? b : a));
    }
}

TEST(BackdropGolden, FrostedPanelsOverStripes) {
    List list;
    stripes(list, 8, colour(0.95f, 0.8f, 0.2f), colour(0.1f, 0.2f, 0.5f));
    list.add(rect({0, 96, SIDE, 24}, colour(0.8f, 0.1f, 0.1f)));
    // Right: a panel against the window's right edge, blur 12, with a bar drawn over it.
    list.add(frosted({150, 24, 106, 120}, 12, 16));
    list.add(rect({166, 60, 60, 10}, colour(1, 1, 1), 5));
    // Bottom left: a light blur inside a group at 0.7 opacity, over the stripes the group
    // itself drew.
    list.begin({16, 160, 120, 80}, {0.7f, 0, 0, false});
    stripes(list, 4, colour(0.2f, 0.7f, 0.3f), colour(0.9f, 0.9f, 0.9f), true, {16, 160, 120, 80});
    list.add(frosted({28, 172, 96, 56}, 3, 10)).end();
    Renderer renderer(gpu().device, Format::Rgba8Srgb);
    Frame f;
    f.instances = list.l;
    expect_golden("backdrop_panels_over_stripes",
                  render(renderer, f, SIDE, SIDE, Format::Rgba8Srgb, colour(0.92f, 0.92f, 0.9f)), SIDE, SIDE);
    EXPECT_EQ(renderer.effect_stats().drawn, 2u);
}

TEST(BackdropProbe, AtTheWindowsEdgeTheBlurRepeatsTheEdgeAndNeverDarkens) {
    // Light and dark stripes two pixels wide average to the middle grey under a wide blur, up
    // to the window's edge: a blur that read transparent past the edge would darken the
    // panel's outer rows and columns and let the clear colour through. Stripes run across the
    // edge probed, so repeating its pixels keeps the same mix.
    struct Case {
        bool across;
        uint32_t x, y; // on the window's edge
    } cases[] = {{false, 192, 0}, {true, 255, 64}};
    for (float radius : {12.0f, 40.0f})
        for (const Case& c : cases) {
            List list;
            stripes(list, 2, {0.9f, 0.9f, 0.9f, 1}, {0.1f, 0.1f, 0.1f, 1}, c.across);
            list.add(frosted({128, 0, 128, 128}, radius, 0));
            Renderer renderer(gpu().device, Format::Rgba8Unorm);
            Frame f;
            f.instances = list.l;
            const auto px = render(renderer, f, SIDE, SIDE, Format::Rgba8Unorm);
            const auto at = [&](uint32_t x, uint32_t y, int ch = 0) {
                return px[(size_t(y) * SIDE + x) * 4 + size_t(ch)] / 255.0f;
            };
            const std::string name =
                "radius " + std::to_string(int(radius)) + (c.across ? " across" : " down");
            EXPECT_NEAR(at(c.x, c.y), 0.5f, 0.05f) << name;
            EXPECT_NEAR(at(192, 64), 0.5f, 0.05f) << name << ", inside";
            EXPECT_EQ(at(255, 0, 3), 1.0f) << name << ": the corner is as opaque as the backdrop";
            // Outside the panel the stripes are untouched.
            EXPECT_NEAR(at(64, 200), 0.9f, 0.01f) << name;
        }
}

// Draws frames on one renderer and reads its effect counters.
struct Backdrops : ::testing::Test {
    Renderer renderer{gpu().device, Format::Rgba8Unorm};
    GlyphAtlas atlas;
    std::vector<uint8_t> frame(const std::vector<Instance>& l) {
        renderer.prepare(atlas, l, SIDE, SIDE);
        auto e = gpu().device->encoder();
        auto target = Offscreen::with_format(gpu().device, SIDE, SIDE, Format::Rgba8Unorm);
        renderer.draw(*e, target.texture, {});
        target.copy_to(*e);
        renderer.submit(std::move(e));
        return target.read(*gpu().device);
    }
};

TEST_F(Backdrops, AFifthPanelInAFrameDrawsNothing) {
    List list;
    stripes(list, 2, {0.9f, 0.9f, 0.9f, 1}, {0.1f, 0.1f, 0.1f, 1});
    for (int i = 0; i < 5; ++i)
        list.add(frosted({4.0f + 50 * float(i), 100, 40, 40}, 20, 0));
    const auto px = frame(list.l);
    EXPECT_EQ(renderer.effect_stats().prepared, 4u);
    EXPECT_EQ(renderer.effect_stats().drawn, 4u);
    const auto red = [&](uint32_t x) { return px[(size_t(120) * SIDE + x) * 4]; };
    EXPECT_NEAR(red(24), 128, 13) << "the first panel blurs";
    EXPECT_GT(std::abs(int(red(225)) - int(red(226))), 150) << "the fifth shows the stripes as they are";
}

TEST_F(Backdrops, PassesFollowTheLevelsAndAnUnchangedFrameUploadsNothing) {
    struct Case {
        float radius;
        uint32_t passes;   // reducing into levels 0..hi, then enlarging back to 0
        uint64_t pyramids; // made so far: a wider blur needs a larger one, once
    } cases[] = {{3, 3, 1}, {30, 9, 2}, {200, 13, 2}, {3, 3, 2}};
    for (const Case& c : cases) {
        List list;
        stripes(list, 8, {1, 0, 0, 1}, {0, 0, 1, 1});
        list.add(frosted({40, 40, 100, 60}, c.radius, 8));
        frame(list.l);
        EXPECT_EQ(renderer.effect_stats().blur_passes, c.passes) << c.radius;
        EXPECT_EQ(renderer.effect_stats().copies, 1u) << c.radius;
        EXPECT_EQ(renderer.effect_stats().pyramids_created, c.pyramids) << c.radius;
        frame(list.l);
        EXPECT_EQ(renderer.counters().uploaded_bytes, 0u) << c.radius;
    }
}

// The copy under a panel holds only the panel's region: the blur must read nothing past it,
// or what an earlier copy or frame left there shows through at the region's edge.
TEST_F(Backdrops, AFrameDrawnAgainBlursTheSame) {
    List list;
    stripes(list, 10, {0.9f, 0.8f, 0.6f, 1}, {0.2f, 0.3f, 0.6f, 1});
    list.add(frosted({20, 20, 60, 50}, 4, 8));
    list.add(frosted({110, 60, 130, 180}, 30, 16));
    const auto first = frame(list.l);
    const auto again = frame(list.l);
    size_t differ = 0;
    for (size_t i = 0; i < first.size(); i += 4)
        differ += std::memcmp(&first[i], &again[i], 4) != 0;
    EXPECT_EQ(differ, 0u);
}

TEST_F(Backdrops, AnEffectSlotCopiesItsBackdropOnlyWhenItAsks) {
    for (bool wants : {false, true}) {
        List list;
        stripes(list, 8, {1, 0, 0, 1}, {0, 0, 1, 1});
        list.add(effect_slot({40, 40, 100, 60}, wants));
        list.add(rect({60, 60, 10, 10}, {0, 1, 0, 1}));
        const auto px = frame(list.l);
        EXPECT_EQ(renderer.effect_stats().copies, wants ? 1u : 0u) << wants;
        EXPECT_EQ(renderer.effect_stats().drawn, 0u) << wants;
        // What follows the slot is drawn after the pass resumed.
        EXPECT_EQ(px[(size_t(65) * SIDE + 65) * 4 + 1], 255) << wants;
    }
}

TEST_F(Backdrops, ACallersPassDrawsNoPanel) {
    List list;
    stripes(list, 8, {1, 0, 0, 1}, {0, 0, 1, 1});
    list.add(frosted({40, 40, 100, 60}, 10, 8));
    renderer.prepare(atlas, list.l, SIDE, SIDE);
    EXPECT_EQ(renderer.effect_stats().prepared, 1u);
    auto e = gpu().device->encoder();
    auto target = Offscreen::with_format(gpu().device, SIDE, SIDE, Format::Rgba8Unorm);
    const float clear[4] = {0, 0, 0, 0};
    e->begin_pass(target.texture, clear);
    renderer.draw_range(*e, Format::Rgba8Unorm, 0, uint32_t(list.l.size()));
    e->end_pass();
    renderer.submit(std::move(e));
    gpu().device->poll(true);
    EXPECT_EQ(renderer.effect_stats().drawn, 0u);
    EXPECT_EQ(renderer.effect_stats().copies, 0u);
}

} // namespace
