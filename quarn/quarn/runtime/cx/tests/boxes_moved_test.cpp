#include "quarn/quarn/runtime/cx/selection_rects.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quarn::runtime::cx {

TEST(BoxesMoved, LengthOrAnEdgeBeyondHalfAPoint) {
    std::vector<SelectionBox> a{{0, 0, 10, 20}, {0, 20, 5, 40}};
    EXPECT_FALSE(boxes_moved(a, a));
    auto extra = a;
    extra.push_back({0, 40, 1, 60});
    EXPECT_TRUE(boxes_moved(a, extra));
    auto nudged = a;
    nudged[1].x1 += 0.5f;
    EXPECT_FALSE(boxes_moved(a, nudged));
    nudged[1].x1 += 0.01f;
    EXPECT_TRUE(boxes_moved(a, nudged));
}

} // namespace quarn::runtime::cx
