/*
 * Pins how LastBuild finds an id's position: a cursor serves lookups made in list order, and an
 * index appears once one is out of order.
 */
#include "quarn/quarn/runtime/paint/paint_tracks.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quarn::runtime::paint_tracks {

TEST(LastBuild, SameOrderNeedsNoIndex) {
    std::vector<std::uint64_t> ids{10, 20, 30};
    auto id_of = [](std::uint64_t v) { return v; };
    LastBuild last;
    EXPECT_EQ(last.find(ids, 10, id_of), 0u);
    EXPECT_EQ(last.find(ids, 20, id_of), 1u);
    EXPECT_EQ(last.find(ids, 30, id_of), 2u);
    EXPECT_FALSE(last.indexed());
}

// Asking for 30 first skips two ids, so the cursor lands on 3, ready for 40; 10 is still found
// behind it.
TEST(LastBuild, AMissJumpsTheCursorThroughTheIndex) {
    std::vector<std::uint64_t> ids{10, 20, 30, 40};
    auto id_of = [](std::uint64_t v) { return v; };
    LastBuild last;
    EXPECT_EQ(last.find(ids, 30, id_of), 2u);
    EXPECT_TRUE(last.indexed());
    EXPECT_EQ(last.cursor(), 3u);
    EXPECT_EQ(last.find(ids, 40, id_of), 3u) << "the cursor follows the jump";
    EXPECT_FALSE(last.find(ids, 99, id_of));
    EXPECT_EQ(last.cursor(), 4u) << "a miss leaves the cursor";
    EXPECT_EQ(last.find(ids, 10, id_of), 0u);
}

} // namespace quarn::runtime::paint_tracks
