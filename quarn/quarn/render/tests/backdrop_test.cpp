// Backdrop blurs planned on the CPU: the levels a radius blends, the region a panel reads and
// the pyramid's size as the window changes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quarn/quarn/render/backdrop.hpp"

namespace {

using namespace quarn::render;
using namespace quarn::render::backdrop;

Instance panel(F4 rect, float radius) {
    Instance b;
    b.rect = rect;
    b.fill = {0, 0, 0, 1};
    b.params = {radius, float(BackdropBlur), 0, 1};
    return b;
}

TEST(BackdropLevels, ARadiusBlendsTheTwoLevelsAroundIt) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float radius;
        int lo, hi;
        float weight, as;
    } cases[] = {
        {4.53f, 0, 1, 1.0f, 4.53f}, {4.54f, 1, 2, 0.0013f, 4.54f}, {0, 0, 1, 0, 1.58f},
        {-3, 0, 1, 0, 1.58f},       {nan, 0, 1, 0, 1.58f},         {500, 5, 6, 1, 156.2f},
        {156.2f, 5, 6, 1, 156.2f},  {30, 3, 4, 0.4508f, 30},       {9.62f, 1, 2, 1, 9.62f},
    };
    for (const Case& c : cases) {
        const Levels l = levels(c.radius);
        EXPECT_EQ(l.lo, c.lo) << c.radius;
        EXPECT_EQ(l.hi, c.hi) << c.radius;
        EXPECT_NEAR(l.weight, c.weight, 1e-3) << c.radius;
        EXPECT_FLOAT_EQ(l.radius, c.as) << c.radius;
    }
    EXPECT_EQ(levels(4.53f).weight, 1.0f) << "exactly the upper level";
}

TEST(BackdropPlan, ThePanelReadsThreeRadiiAroundItWithinTheWindow) {
    // Radius 4: margin 3 × 4 + 2 = 14; levels (0, 1), so the origin is aligned to 4 pixels.
    auto p = plan(panel({100, 50, 40, 30}, 4), 256, 256);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->region, (F4{86, 36, 154, 94}));
    EXPECT_EQ(p->origin_x, 84u);
    EXPECT_EQ(p->origin_y, 36u);
    EXPECT_EQ(p->need_w, 64u) << "35 texels, in steps of 64";
    EXPECT_EQ(p->need_h, 64u);

    // At the window's edge the region stops there; a radius past the last level reads only as
    // far as that level blurs.
    p = plan(panel({150, 0, 106, 100}, 500), 256, 256);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->region, (F4{0, 0, 256, 256}));
    EXPECT_EQ(p->levels.hi, 6);
    EXPECT_EQ(p->origin_x, 0u);
    EXPECT_EQ(p->need_w, 128u);

    // A panel wholly outside the window, or with nothing to cover, reads nothing.
    EXPECT_FALSE(plan(panel({300, 10, 40, 40}, 2), 256, 256));
    EXPECT_FALSE(plan(panel({10, 10, 40, 40}, 2), 0, 256));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(plan(panel({nan, 10, 40, 40}, 2), 256, 256));
}

TEST(BackdropPlan, ThePyramidFollowsTheWindowDownButNeverBelowWhatPanelsNeed) {
    struct Case {
        uint32_t need, current, viewport, side;
    } cases[] = {
        {64, 0, 256, 64},     // the first frame makes what it needs
        {64, 128, 256, 128},  // a larger pyramid is kept while the window allows it
        {64, 512, 256, 192},  // the window shrank: half of it, rounded up, and one step more
        {256, 128, 1024, 256} // a wider panel grows it
    };
    for (const Case& c : cases)
        EXPECT_EQ(pyramid_side(c.need, c.current, c.viewport), c.side) << c.need << " " << c.current;
}

TEST(BackdropPlan, PassesReadTheCopyIntoLevelZeroAndShareTheRegionAfter) {
    auto p = plan(panel({100, 50, 40, 30}, 30), 400, 200);
    ASSERT_TRUE(p);
    const auto all = passes(*p, 128, 64, 400, 200);
    const Pass& copy = all[LEVELS];
    // Level 0 texel i covers window pixels origin + 2i and the next: one window pixel is
    // 1/400 of the copy.
    EXPECT_EQ(copy.map, (F4{256.0f / 400, 128.0f / 200, float(p->origin_x) / 400, float(p->origin_y) / 200}));
    EXPECT_EQ(copy.place, (F4{float(p->origin_x), float(p->origin_y), 256, 128}));
    EXPECT_EQ(copy.region.x, p->region.x / 400);
    for (int k = 0; k < LEVELS; ++k) {
        EXPECT_EQ(all[size_t(k)].map, (F4{1, 1, 0, 0})) << k;
        EXPECT_EQ(all[size_t(k)].w.x, k == p->levels.hi - 1 ? p->levels.weight : 1.0f) << k;
        EXPECT_EQ(all[size_t(k)].w.y, float(std::max(128 >> k, 1))) << k;
        EXPECT_EQ(all[size_t(k)].region, all[0].region) << k;
    }
}

} // namespace
