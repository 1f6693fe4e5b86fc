// What a covering rectangle leaves of help regions.

#include "quarn/quarn/runtime/build/help.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using quarn::runtime::build::Rect;

// Rects are min x, min y, max x, max y. The pieces come as the full-width strip above the cover,
// the one below, then left and right of it between its rows, and the comparison checks that order.
// In the middle case they measure 40 + 20 + 12 + 16 = 88, which is 100 less the cover's 12.
TEST(Help, SubtractLeavesThePiecesOutsideInOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        Rect a, b;
        std::vector<Rect> want;
    };
    const Case cases[] = {
        {"itself: nothing", {0, 0, 10, 10}, {0, 0, 10, 10}, {}},
        {"disjoint: all of it", {0, 0, 10, 10}, {20, 0, 30, 10}, {{0, 0, 10, 10}}},
        {"touching edges don't overlap", {0, 0, 10, 10}, {10, 0, 20, 10}, {{0, 0, 10, 10}}},
        {"a smaller one in the middle: four",
         {0, 0, 10, 10},
         {3, 4, 6, 8},
         {{0, 0, 10, 4}, {0, 8, 10, 10}, {0, 4, 3, 8}, {6, 4, 10, 8}}},
        {"over the top half: the bottom", {0, 0, 10, 10}, {-5, -5, 15, 5}, {{0, 5, 10, 10}}},
        {"over the right edge: the left and the rows beside",
         {0, 0, 10, 10},
         {8, 2, 12, 4},
         {{0, 0, 10, 2}, {0, 4, 10, 10}, {0, 2, 8, 4}}},
        {"a cover of NaN overlaps nothing", {0, 0, 10, 10}, {nan, nan, nan, nan}, {{0, 0, 10, 10}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quarn::runtime::build::subtract(c.a, c.b), c.want) << c.what;
}

// The cover takes the right half of the first rect, the whole second and the left half of the
// third, so three rects leave two pieces.
TEST(Help, CollectUncoveredFlattensThePiecesOfEachRect) {
    const Rect rects[] = {{0, 0, 10, 10}, {20, 0, 30, 10}, {40, 0, 50, 10}};
    EXPECT_EQ(quarn::runtime::build::collect_uncovered(rects, {5, -1, 45, 11}),
              (std::vector<Rect>{{0, 0, 5, 10}, {45, 0, 50, 10}}));
    EXPECT_TRUE(quarn::runtime::build::collect_uncovered({}, {0, 0, 1, 1}).empty());
}

} // namespace
