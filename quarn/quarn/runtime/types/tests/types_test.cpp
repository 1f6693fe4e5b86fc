/*
 * Pins the animation source names, the intent bits of motion kinds and the selector rule.
 */
#include "quarn/quarn/runtime/types/types.hpp"

#include <gtest/gtest.h>

namespace quarn::runtime::types {

TEST(AnimSource, NamesLowestBitFirst) {
    EXPECT_EQ(AnimSource{(1 << 7) | 1}.names(), (std::vector<std::string_view>{"tracks", "text-flight"}));
    EXPECT_EQ(AnimSource{1 << 9}.names(), (std::vector<std::string_view>{"virtual-fill"}));
    // Bit 12 lies past the ten names and is skipped.
    EXPECT_TRUE(AnimSource{1 << 12}.names().empty());
}

TEST(Intent, OrOfEnabledEntries) {
    // Kinds 1 and 7 give 1 | 2 = 3; kind 3 adds 0, {1, 0} is disabled and 200 is past the table.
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
