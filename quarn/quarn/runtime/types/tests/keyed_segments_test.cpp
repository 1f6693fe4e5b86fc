/*
 * Checks that keys keep their order once positional segments are dropped, and that a wholly
 * positional path gives nothing.
 */
#include "quarn/quarn/runtime/types/keyed_segments.hpp"

#include <gtest/gtest.h>

namespace quarn::runtime {

TEST(KeyedSegments, DropsPositionalSegments) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(keyed_segments("#0/list/#3/rows"), (V{"list", "rows"}));
    EXPECT_EQ(keyed_segments("#0/#1"), V{});
    EXPECT_EQ(keyed_segments("deck"), (V{"deck"}));
}

} // namespace quarn::runtime
