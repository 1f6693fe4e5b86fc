#include "quarn/quarn/runtime/types/types.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quarn::runtime::types {

TEST(AnimSource, NamesLowestBitFirst) {
    EXPECT_EQ(AnimSource{(1 << 7) | 1}.names(), (std::vector<std::string_view>{"tracks", "text-flight"}));
    EXPECT_EQ(AnimSource{1 << 9}.names(), (std::vector<std::string_view>{"virtual-fill"}));
    EXPECT_TRUE(AnimSource{1 << 12}.names().empty());
}

TEST(ScaleMotion, Raster) {
    struct Case {
        std::uint8_t mode;
        float scale, want;
    };
    // Quantised: the nearest quarter step in log2; 4 × log2 1.3 = 1.51 rounds to 2 steps.
    const Case cases[] = {
        {1, 1.3f, std::sqrt(2.0f)},
        {1, 1.0f, 1.0f},
        {1, 0.01f, 1.0f},
        {1, 2.0f, 2.0f},
        {0, 5.0f, 1.0f},
        {0, 1.3f, 1.3f},
        {0, 0.05f, 1.0f},
        {0, 0.0625f, 0.0625f},
        {2, 2.0f, 1.0f},
        {1, 0.0f, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ScaleMotion::raster(c.mode, c.scale), c.want, 1e-6) << int(c.mode) << " " << c.scale;
}

TEST(Intent, OrOfEnabledEntries) {
    std::vector<MotionEntry> entries{{0, 1}, {0, 7}, {1, 0}, {0, 3}, {0, 200}};
    EXPECT_EQ(intent(entries), 3u);
    EXPECT_EQ(intent(std::vector<MotionEntry>{{0, 8}}), 5u);
}

TEST(Named, ByKeyPathOrSelector) {
    EXPECT_TRUE(named("list/row-3", std::nullopt, "list/row-3"));
    EXPECT_TRUE(named("list/#2/row-3", "row-3", "row-3"));
    EXPECT_FALSE(named("list/row-3", std::nullopt, "row-4"));
}

} // namespace quarn::runtime::types
