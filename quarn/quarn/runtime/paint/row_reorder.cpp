/*
 * Stacks the rows that are in both lists and have a height twice, once in old and once in new
 * order, and records how far each top differs. Jumps from an earlier call are cleared first, so an
 * early return leaves none behind.
 */
#include "quarn/quarn/runtime/paint/row_reorder.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quarn::runtime::row_reorder {

void plan_jumps(Reorder& map, bool animate, std::span<const std::uint64_t> old_rows,
                std::span<const std::uint64_t> new_rows, const HeightOf& height_of, float gap) {
    map.jumps.clear();
    if (!animate || std::ranges::equal(old_rows, new_rows))
        return;

    std::unordered_map<std::uint64_t, std::size_t> old_position;
    std::unordered_map<std::uint64_t, float> height;
    for (std::size_t i = 0; i < old_rows.size(); ++i) {
        if (auto h = height_of(old_rows[i])) {
            old_position.emplace(old_rows[i], i);
            height.emplace(old_rows[i], *h);
        }
    }

    struct Kept {
        std::uint64_t id;
        std::size_t old_position;
    };
    std::vector<Kept> kept;
    for (auto id : new_rows)
        if (auto it = old_position.find(id); it != old_position.end())
            kept.push_back({id, it->second});
    // Rows merely added or removed leave the kept old positions rising, so no jump is recorded.
    bool nobody_overtook = std::ranges::adjacent_find(kept, [](const Kept& a, const Kept& b) {
                               return a.old_position >= b.old_position;
                           }) == kept.end();
    if (nobody_overtook)
        return;

    auto extent = [&](std::uint64_t id) { return height[id] + gap; };
    std::vector<Kept> by_old = kept;
    std::ranges::sort(by_old, {}, &Kept::old_position);
    std::unordered_map<std::uint64_t, float> old_top;
    float top = 0.0f;
    for (const auto& k : by_old) {
        old_top[k.id] = top;
        top += extent(k.id);
    }
    top = 0.0f;
    for (const auto& k : kept) {
        // With heights 10 and gap 2, order 1 2 3 becoming 3 1 2 gives row 3 a jump of 24 - 0 = 24
        // and rows 1 and 2 one of -12.
        float jump = old_top[k.id] - top;
        if (std::fabs(jump) > 1.0f / 64.0f)
            map.jumps[k.id] = jump;
        top += extent(k.id);
    }
}

} // namespace quarn::runtime::row_reorder
