#pragma once
// When a keyed list of rows changes order, each row that moved remembers how far its top
// jumped so it can glide from its old place instead of snapping.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace quarn::runtime::row_reorder {

struct Reorder {
    // Row id to its jump: old top minus new top, in pixels.
    std::unordered_map<std::uint64_t, float> jumps;

    float jump(std::uint64_t row) const {
        auto it = jumps.find(row);
        return it == jumps.end() ? 0.0f : it->second;
    }
};

// A reorderable container while one of its rows is dragged to a new place: where its rows
// begin and the gap between them (points), the rows' current order, the position each row was
// laid out at, and the heights rows measured at (all by motion id). With `live_heights`, rows
// that measured other than their layout push the rows after them.
struct Slots {
    float offset = 0.0f;
    float gap = 0.0f;
    std::vector<std::uint64_t> order;
    std::unordered_map<std::uint64_t, float> positions;
    std::unordered_map<std::uint64_t, float> heights;
    bool live_heights = false;
};

// The height of a row, none for a row without one.
using HeightOf = std::function<std::optional<float>(std::uint64_t)>;

// Refills the jumps of the rows that moved between `old_rows` and `new_rows`. Rows found in
// only one list get no jump and take no room in either order.
void plan_jumps(Reorder& map, bool animate, std::span<const std::uint64_t> old_rows,
                std::span<const std::uint64_t> new_rows, const HeightOf& height_of, float gap);

} // namespace quarn::runtime::row_reorder
