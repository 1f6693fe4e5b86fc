#include "quarn/quarn/runtime/cx/caret_of.hpp"

#include <gtest/gtest.h>

namespace quarn::runtime::cx {

TEST(CaretOf, MatchesWholeSegmentsOnly) {
    std::optional<SeenCaret> caret = SeenCaret{"list/row-3/label", {7, 9}};
    for (std::string_view key : {"row-3", "label", "list"}) {
        auto got = caret_of(caret, key);
        ASSERT_TRUE(got) << key;
        EXPECT_EQ(got->rect[0], 7.0f);
    }
    for (std::string_view key : {"row", "row-3/label", ""})
        EXPECT_FALSE(caret_of(caret, key)) << key;
    EXPECT_FALSE(caret_of(std::nullopt, "row-3"));
}

} // namespace quarn::runtime::cx
