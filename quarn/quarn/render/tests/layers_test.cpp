// Layer scopes as the renderer plans them: targets, keys and blur taps.

#include "quarn/quarn/render/layers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace {

using namespace quarn::render;
using layers::Box;

// Takes x, y, width and height, unlike Box and clips, which hold two corners.
Instance rect(F4 r) {
    Instance i;
    i.rect = r;
    i.fill = {1, 0, 0, 1};
    return i;
}

Instance end() {
    Instance e;
    e.params.y = float(ScopeEnd);
    return e;
}

TEST(LayerScan, TargetsHoldWhatTheLayerShows) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<Instance> list;
        size_t scope;
        Box target;
        float opacity;
    };
    // The rect spans 230 to 270 and its soft edge adds 1, so the left side is 229 - 30 = 199. The
    // right side would reach 271 + 30 = 301 but stops at 256 + 30 = 286.
    Instance blurred = Instance::begin_layer({230, 10, 40, 40}, NO_CLIP, {1, 10, 0, false});
    Instance retained = Instance::begin_layer({-100, 0, 50, 50}, NO_CLIP, {1, 0, 0, false});
    // Marks the layer as retained. Its target is then exactly its own rect, without the soft edge
    // and without being cut to the window.
    retained.params.w = 1;
    Instance odd = Instance::begin_layer({10, 10, 10, 10}, NO_CLIP, {1, 0, 0, false});
    // NaN fails every ordered comparison, so it is written past begin_layer's clamps to make scan
    // do its own. With the blur taken as 0, the target is just the content and its soft edge, 9 to
    // 21.
    odd.fill.w = nan;
    odd.params.z = nan;
    const Instance plain = Instance::begin_layer({10, 10, 10, 10}, NO_CLIP, {0.5f, 0, 0, false});
    const Instance clipped = Instance::begin_layer({0, 0, 100, 100}, {20, 30, 60, 70}, {0.5f, 0, 0, false});
    const Case cases[] = {
        // The content (with the rect's soft edge) grown by ceil(3 × 10), but past the window's
        // edges only as far as the blur reads: 30.
        {"blurred at the edge", {blurred, rect({230, 10, 40, 40}), end()}, 0, {199, -21, 286, 81}, 1},
        // The inner layer's content lies outside the outer layer's own rect.
        {"a child grows its parent",
         {plain, plain, rect({30, 40, 10, 10}), end(), end()},
         0,
         {10, 10, 41, 51},
         0.5f},
        {"clipped", {clipped, rect({0, 0, 100, 100}), end()}, 0, {20, 30, 60, 70}, 0.5f},
        {"retained keeps content off screen",
         {retained, rect({-100, 0, 50, 50}), end()},
         0,
         {-100, 0, -50, 50},
         0},
        {"NaN opacity and blur clamp low", {odd, rect({10, 10, 10, 10}), end()}, 0, {9, 9, 21, 21}, 0},
    };
    for (const Case& c : cases) {
        const auto scopes = layers::scan(c.list, 256, 256);
        // Stops before the indexing below if scan returned too few scopes. Scopes come in the
        // order their layers begin, so 0 is the outermost here.
        ASSERT_GT(scopes.size(), c.scope) << c.what;
        EXPECT_EQ(scopes[c.scope].target, c.target) << c.what;
        EXPECT_EQ(scopes[c.scope].opacity, c.opacity) << c.what;
    }
}

TEST(LayerScan, ATurnedChildFitsItsParent) {
    const Instance plain = Instance::begin_layer({100, 100, 10, 10}, NO_CLIP, {0.5f, 0, 0, false});
    Instance turned = Instance::begin_layer({100, 100, 40, 10}, NO_CLIP, {1, 0, 0, false});
    // For a layer, border.y is the turn in radians and z, w the point it turns about.
    turned.border = {0, 0.6f, 110, 110};
    const auto scopes =
        layers::scan(std::vector{plain, turned, rect({100, 100, 40, 10}), end(), end()}, 256, 256);
    const Box inner = scopes[1].target, outer = scopes[0].target;
    // The inner target is in the layer's unturned coordinates, so it has to be turned before it
    // can be compared with the parent's. The bar's corner at (140, 110) lies 30 right of the pivot
    // and drops by 30 × sin 0.6 ≈ 17, to about 127.
    const Box footprint = layers::turned(inner, 0.6f, 110, 110);
    EXPECT_GT(footprint.y1, 125) << "the turned bar reaches down";
    EXPECT_LE(outer.x0, footprint.x0);
    EXPECT_LE(outer.y0, footprint.y0);
    EXPECT_GE(outer.x1, footprint.x1);
    EXPECT_GE(outer.y1, footprint.y1);
}

TEST(LayerScan, UnbalancedScopesStop) {
    const Instance open = Instance::begin_layer({0, 0, 10, 10}, NO_CLIP, {0.5f, 0, 0, false});
    // A death test runs the scan in a child process and matches the message on its error output,
    // so the abort does not end the test run.
    EXPECT_DEATH(layers::scan(std::vector{rect({0, 0, 1, 1}), end()}, 64, 64), "unbalanced layer end");
    EXPECT_DEATH(layers::scan(std::vector{open, rect({0, 0, 1, 1})}, 64, 64), "unclosed layer scope");
}

// Each key comes from a layer with one field changed. The same three values go through all eight
// fields, so a key that ignored which field held a value would leave fewer than 24 distinct
// entries in the set.
TEST(LayerScan, RetainedKeysTellEveryFieldApart) {
    std::set<std::pair<uint64_t, uint64_t>> seen;
    size_t made = 0;
    for (int field = 0; field < 8; ++field)
        for (float v : {1.0f, 2.0f, 65535.0f}) {
            Instance l;
            float* words[8] = {&l.radii.x, &l.radii.y, &l.radii.z, &l.radii.w,
                               &l.uv.x,    &l.uv.y,    &l.uv.z,    &l.uv.w};
            *words[field] = v;
            const layers::Key k = layers::retained_key(l);
            seen.insert({k.a, k.b});
            ++made;
        }
    EXPECT_EQ(seen.size(), made);
}

TEST(LayerBlur, TapsAreNormalisedAndPlansReduceWideBlurs) {
    struct Case {
        float radius;
        bool reduced;
        float factor;
        // Counts the centre plus one side, where neighbouring texels share a tap: 9 texels a side
        // make 5 pairs, and 6 taps with the centre.
        size_t taps;
    } cases[] = {
        {3, false, 1, 6},      // sigma 3: 9 texels a side, paired
        {30, true, 8, 7},      // sigma ≈ 3.72 at an eighth
        {64, true, 8, 13},     // the largest radius
        {0.0001f, false, 1, 1} // a radius near 0 keeps the centre only
    };
    for (const Case& c : cases) {
        const layers::BlurPlan plan = layers::blur_plan(c.radius, 240, 200);
        EXPECT_EQ(plan.reduced(), c.reduced) << c.radius;
        EXPECT_FLOAT_EQ(plan.factor, c.factor) << c.radius;
        const auto taps = layers::blur_taps(c.radius, plan.factor);
        EXPECT_EQ(taps.size(), c.taps) << c.radius;
        // The centre is sampled once and each other tap on both sides of it, hence the factor of 2
        // below. A sum other than 1 would brighten or darken whatever is blurred.
        float sum = taps[0].weight;
        for (size_t i = 1; i < taps.size(); ++i) {
            sum += 2 * taps[i].weight;
            EXPECT_GT(taps[i].offset, taps[i - 1].offset) << c.radius;
        }
        EXPECT_NEAR(sum, 1, 1e-5) << c.radius;
    }
    // The factor of 8 divides both sides of the target: 240 / 8 = 30 and 200 / 8 = 25.
    const layers::BlurPlan wide = layers::blur_plan(30, 240, 200);
    EXPECT_EQ(wide.reduced_w, 30u);
    EXPECT_EQ(wide.reduced_h, 25u);
}

} // namespace
