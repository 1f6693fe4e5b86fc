/*
 * Checks the offsets from which reordered rows start their move. A table gives plan_jumps an old
 * and a new row order with fixed heights and compares the whole jump map; a second test covers
 * reading single jumps.
 */
#include "quarn/quarn/runtime/paint/row_reorder.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace quarn::runtime::row_reorder {

TEST(PlanJumps, Table) {
    std::map<std::uint64_t, float> heights{{1, 40}, {2, 60}, {3, 30}, {4, 10}};
    HeightOf height_of = [&](std::uint64_t id) -> std::optional<float> {
        auto it = heights.find(id);
        if (it == heights.end())
            return std::nullopt;
        return it->second;
    };
    struct Case {
        const char* name;
        bool animate;
        std::vector<std::uint64_t> old_rows, new_rows;
        std::map<std::uint64_t, float> want;
    };
    // A jump is the row's old top minus its new top, with a gap of 8 between rows. In the first
    // case row 2 goes from 40 + 8 = 48 to 0, and row 1 from 0 to 60 + 8 = 68, hence 48 and -68.
    // Row 3 stays at 116 and is left out.
    const Case cases[] = {
        {"first two swapped", true, {1, 2, 3}, {2, 1, 3}, {{2, 48.0f}, {1, -68.0f}}},
        {"appended at the end", true, {1, 2}, {1, 2, 3}, {}},
        {"removed from the middle", true, {1, 2, 3}, {1, 3}, {}},
        {"unchanged", true, {1, 2, 3}, {1, 2, 3}, {}},
        {"not animated", false, {1, 2, 3}, {2, 1, 3}, {}},
        {"a new row takes no room", true, {1, 2}, {9, 2, 1}, {{2, 48.0f}, {1, -68.0f}}},
        {"a row without height counts nothing", true, {7, 1, 2}, {2, 1, 7}, {{2, 48.0f}, {1, -68.0f}}},
        {"last moved to the front", true, {1, 2, 4}, {4, 1, 2}, {{4, 116.0f}, {1, -18.0f}, {2, -18.0f}}},
    };
    for (const auto& c : cases) {
        Reorder map;
        // The whole map is compared below, so this entry must be gone even when nothing is
        // planned.
        map.jumps[42] = 1.0f; // stale
        plan_jumps(map, c.animate, c.old_rows, c.new_rows, height_of, 8.0f);
        std::map<std::uint64_t, float> got(map.jumps.begin(), map.jumps.end());
        EXPECT_EQ(got, c.want) << c.name;
    }
}

TEST(PlanJumps, JumpOfAnUnknownRowIsZero) {
    Reorder map;
    EXPECT_EQ(map.jump(5), 0.0f);
    map.jumps[5] = 3.0f;
    EXPECT_EQ(map.jump(5), 3.0f);
    EXPECT_EQ(map.jump(6), 0.0f);
}

} // namespace quarn::runtime::row_reorder
