// Isolated layers drawn through their own targets: reviewed pictures of the composites and
// blurs, exact probes of group opacity, and the counters that say what a frame made.

#include <gtest/gtest.h>

#include <cmath>

#include "harness.hpp"
#include "lists.hpp"
#include "quarn/quarn/gpu/vk.hpp"

namespace {

using namespace harness;
using quarn::gpu::Format;

constexpr uint32_t SIZE = 256;

std::vector<uint8_t> draw(List& list, Format format = Format::Rgba8Srgb) {
    Renderer renderer(gpu().device, format);
    Frame f;
    f.instances = list.l;
    return render(renderer, f, SIZE, SIZE, format, colour(0.92f, 0.92f, 0.9f));
}

TEST(LayerGolden, OpacityAdditiveTurnedAndRoundedClip) {
    List list;
    // Top left: two overlapping rects at half opacity as one group: the overlap shows only
    // the upper rect, never both blended twice.
    list.begin({8, 8, 112, 112}, {0.5f, 0, 0, false})
        .add(rect({16, 16, 64, 64}, colour(0.8f, 0.1f, 0.1f), 8))
        .add(rect({48, 48, 64, 64}, colour(0.1f, 0.2f, 0.8f), 8))
        .end();
    // Top right: three discs added together.
    list.begin({128, 0, 128, 128}, {1, 0, 0, true})
        .add(rect({148, 20, 60, 60}, colour(0.9f, 0, 0, 0.9f), 30))
        .add(rect({176, 20, 60, 60}, colour(0, 0.9f, 0, 0.9f), 30))
        .add(rect({162, 46, 60, 60}, colour(0, 0, 0.9f, 0.9f), 30))
        .end();
    // Bottom left: a card turned by 0.35 rad about its centre.
    list.begin({24, 152, 80, 80}, {1, 0, 0, false})
        .turn(0.35f, 64, 192)
        .add(rect({24, 152, 80, 80}, colour(0.95f, 0.7f, 0.1f), 6))
        .add(rect({36, 164, 56, 12}, colour(0.2f, 0.2f, 0.2f)))
        .add(rect({36, 184, 40, 8}, colour(0.4f, 0.4f, 0.4f)))
        .end();
    // Bottom right: stripes wider than the clip, cut by a rounded clip of radius 28.
    list.begin({136, 136, 112, 112}, {1, 0, 28, false}, {144, 144, 240, 240});
    for (int i = 0; i < 8; ++i)
        list.add(rect({128.0f + 16 * i, 128, 8, 128}, colour(0.1f, 0.5f + 0.05f * i, 0.4f)));
    list.end();
    expect_golden("layers_opacity_additive_turned_rounded_clip", draw(list), SIZE, SIZE);
}

TEST(LayerGolden, BlurThreeAndThirty) {
    List list;
    // Left: bars and a ring under blur 3, so their shapes still show.
    list.begin({0, 0, 128, 256}, {1, 3, 0, false});
    for (int i = 0; i < 5; ++i)
        list.add(rect({16, 24.0f + 28 * i, 40.0f + 12 * i, 10}, colour(0.1f, 0.1f, 0.3f)));
    Instance ring = rect({30, 170, 64, 64}, {}, 32);
    ring.border = colour(0.7f, 0.1f, 0.1f);
    ring.params.x = 6;
    list.add(ring).end();
    // Right: a square and a disc under blur 30, touching the window's right edge.
    list.begin({128, 0, 128, 256}, {1, 30, 0, false})
        .add(rect({160, 40, 64, 64}, colour(0.1f, 0.4f, 0.9f)))
        .add(rect({196, 150, 60, 60}, colour(0.9f, 0.5f, 0.1f), 30))
        .end();
    expect_golden("layers_blur_3_and_30", draw(list), SIZE, SIZE);
}

float at(const std::vector<float>& px, uint32_t x, uint32_t y, int c) {
    return px[(size_t(y) * SIZE + x) * 4 + c];
}

TEST(LayerProbe, GroupOpacityBlendsTheGroupOnce) {
    List list;
    list.begin({0, 0, 64, 64}, {0.5f, 0, 0, false})
        .add(rect({8, 8, 32, 32}, {0.8f, 0, 0, 1}))
        .add(rect({24, 24, 32, 32}, {0, 0, 0.6f, 1}))
        .end();
    Renderer renderer(gpu().device, Format::Rgba32Float);
    Frame f;
    f.instances = list.l;
    const auto px = render_float(renderer, f, SIZE, SIZE);
    // Inside the overlap only the upper rect shows, at half strength.
    EXPECT_NEAR(at(px, 30, 30, 0), 0, 1e-3);
    EXPECT_NEAR(at(px, 30, 30, 2), 0.3f, 1e-3);
    EXPECT_NEAR(at(px, 30, 30, 3), 0.5f, 1e-3);
    EXPECT_NEAR(at(px, 12, 12, 0), 0.4f, 1e-3);
    EXPECT_NEAR(at(px, 12, 12, 3), 0.5f, 1e-3);
    EXPECT_EQ(at(px, 100, 100, 3), 0) << "nothing outside the group";
}

TEST(LayerProbe, AdditiveGroupSumsAndClampsBeforeItsOpacity) {
    List list;
    list.begin({0, 0, 64, 64}, {0.5f, 0, 0, true})
        .add(rect({8, 8, 32, 32}, {0.7f, 0.2f, 0, 0.7f}))
        .add(rect({8, 8, 32, 32}, {0.7f, 0.3f, 0, 0.7f}))
        .end();
    Renderer renderer(gpu().device, Format::Rgba32Float);
    Frame f;
    f.instances = list.l;
    const auto px = render_float(renderer, f, SIZE, SIZE);
    EXPECT_NEAR(at(px, 20, 20, 0), 0.5f, 1e-3) << "1.4 clamps to 1, then half";
    EXPECT_NEAR(at(px, 20, 20, 1), 0.25f, 1e-3);
    EXPECT_NEAR(at(px, 20, 20, 3), 0.5f, 1e-3);
}

// Draws frames on one renderer and reads its layer counters.
struct Layers : ::testing::Test {
    Renderer renderer{gpu().device, Format::Rgba8Unorm};
    GlyphAtlas atlas;
    uint32_t w = 256, h = 256;
    void frame(const std::vector<Instance>& l) {
        renderer.prepare(atlas, l, w, h);
        auto e = gpu().device->encoder();
        auto target = Offscreen::with_format(gpu().device, w, h, Format::Rgba8Unorm);
        renderer.draw(*e, target.texture, {});
        renderer.submit(std::move(e));
        gpu().device->poll(true);
    }
};

TEST_F(Layers, AnOpaqueLayerWithoutEffectsIsDrawnInPlace) {
    List list;
    list.begin({0, 0, 64, 64}, {1, 0, 0, false})
        .add(rect({0, 0, 10, 10}, {1, 0, 0, 1}))
        .add(rect({20, 0, 10, 10}, {1, 0, 0, 1}))
        .end();
    ASSERT_EQ(list.l.size(), 4u) << "two children keep the layer";
    frame(list.l);
    EXPECT_EQ(renderer.layer_stats().created, 0u);
    EXPECT_EQ(renderer.layer_stats().targets, 0u);
    EXPECT_FALSE(renderer.layer_info()[0].target);
}

TEST_F(Layers, BlurThreeRunsTwoPassesAndThirtyFourAtAnEighth) {
    struct Case {
        float blur;
        uint32_t passes, work_w, work_h;
    } cases[] = {{3, 2, 0, 0}, {30, 4, 31, 26}};
    for (const Case& c : cases) {
        List list;
        list.begin({40, 40, 60, 20}, {1, c.blur, 0, false}).add(rect({40, 40, 60, 20}, {1, 0, 0, 1})).end();
        frame(list.l);
        const LayerInfo info = renderer.layer_info().at(0);
        ASSERT_TRUE(info.live) << c.blur;
        EXPECT_EQ(info.blur_passes, c.passes) << c.blur;
        EXPECT_EQ(renderer.layer_stats().passes, 1 + c.passes) << c.blur;
        // Blur 30 grows the 62 × 22 content (the rect and its soft edge) by 90 on every side:
        // 242 × 202, an eighth of it rounded up.
        EXPECT_EQ(info.work_width, c.work_w) << c.blur;
        EXPECT_EQ(info.work_height, c.work_h) << c.blur;
    }
}

TEST_F(Layers, AnimatedOpacityKeepsItsTarget) {
    for (int i = 0; i < 60; ++i) {
        List list;
        list.begin({10, 10, 50, 50}, {float(i) / 60, 0, 0, false})
            .add(rect({10, 10, 20, 20}, {1, 0, 0, 1}))
            .add(rect({30, 30, 20, 20}, {0, 1, 0, 1}))
            .end();
        frame(list.l);
    }
    EXPECT_EQ(renderer.layer_stats().created, 1u);
}

// A retained layer holding one w × h rect.
std::vector<Instance> retained(float key, float w, float h, bool empty = false) {
    List list;
    list.begin({0, 0, w, h}, {0.5f, 0, 0, false}).retain(key, 0);
    if (!empty)
        list.add(rect({0, 0, w, h}, {1, 0, 0, 1}));
    list.end();
    return list.l;
}

std::vector<Instance> concat(std::vector<std::vector<Instance>> parts) {
    std::vector<Instance> out;
    for (auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(Layers, RetainedLayersAreReusedAndEvictedLeastRecentlyUsed) {
    // 1024 × 1024 at 8 bytes a texel: 8 MiB, so eight fill the 64 MiB budget.
    std::vector<std::vector<Instance>> eight;
    for (int k = 1; k <= 8; ++k)
        eight.push_back(retained(float(k), 1024, 1024));
    frame(concat(eight));
    EXPECT_EQ(renderer.layer_stats().created, 8u);
    EXPECT_EQ(renderer.layer_stats().retained_bytes, 64ull << 20);
    EXPECT_EQ(atlas.retained.size(), 8u);

    frame(concat(eight));
    EXPECT_EQ(renderer.layer_stats().created, 8u) << "reused";
    for (const LayerInfo& info : renderer.layer_info())
        EXPECT_FALSE(info.live) << "not drawn again";

    // Keys 2 to 8 and a ninth: key 1, used least recently, makes room.
    eight.erase(eight.begin());
    frame(concat(eight));
    eight.push_back(retained(9, 1024, 1024));
    frame(concat(eight));
    EXPECT_EQ(renderer.layer_stats().created, 9u);
    EXPECT_EQ(renderer.layer_stats().retained_bytes, 64ull << 20);
    bool has_first = false;
    for (const auto& [a, b] : atlas.retained)
        has_first = has_first || a == 1;
    EXPECT_FALSE(has_first);
}

TEST_F(Layers, AnOversizedRetainedLayerIsDrawnAsAnOrdinaryOne) {
    w = 4000;
    h = 64;
    frame(retained(7, 5000, 64));
    EXPECT_TRUE(renderer.layer_info().at(0).live);
    EXPECT_EQ(renderer.layer_stats().retained_bytes, 0u);
    EXPECT_TRUE(atlas.retained.empty());
}

TEST_F(Layers, AnEmptyRetainedLayerReusesItsTextureOverBudget) {
    // A 2048 × 2048 blurred layer: its target and scratch take the whole budget.
    List big;
    big.begin({0, 0, 2048, 2048}, {1, 2, 0, false}).add(rect({0, 0, 2048, 2048}, {1, 1, 1, 1})).end();
    w = h = 2048;
    frame(retained(3, 64, 64));
    const uint64_t created = renderer.layer_stats().created;
    frame(concat({big.l, retained(3, 64, 64, true)}));
    EXPECT_GT(renderer.layer_stats().bytes, 64ull << 20);
    const LayerInfo kept = renderer.layer_info().at(1);
    EXPECT_TRUE(kept.target);
    EXPECT_FALSE(kept.live) << "drawn from the kept texture";
    EXPECT_EQ(renderer.layer_stats().created, created + 1) << "only the big layer's target";
}

TEST_F(Layers, DrawRangeKeepsScopesWhole) {
    // The GPU's threads don't survive a fork: each death runs in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    List list;
    list.add(rect({0, 0, 4, 4}, {1, 0, 0, 1}))
        .begin({0, 0, 64, 64}, {0.5f, 0, 0, false})
        .add(rect({0, 0, 10, 10}, {1, 0, 0, 1}))
        .add(rect({20, 0, 10, 10}, {1, 0, 0, 1}))
        .end();
    renderer.prepare(atlas, list.l, w, h);
    const auto range = [&](uint32_t a, uint32_t b, Format f) {
        auto e = gpu().device->encoder();
        auto target = Offscreen::with_format(gpu().device, w, h, f);
        e->begin_pass(target.texture, nullptr);
        renderer.draw_range(*e, f, a, b);
        e->end_pass();
        renderer.submit(std::move(e));
        gpu().device->poll(true);
    };
    range(0, 1, Format::Rgba8Unorm);
    range(1, 5, Format::Rgba8Unorm);
    EXPECT_DEATH(range(0, 3, Format::Rgba8Unorm), "draw_range must not split a layer scope");
    EXPECT_DEATH(range(2, 5, Format::Rgba8Unorm), "draw_range must not split a layer scope");
    EXPECT_DEATH(range(0, 1, Format::Bgra8Unorm), "Renderer::add_format first");
}

} // namespace
