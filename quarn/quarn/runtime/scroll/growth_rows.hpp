#pragma once
// What the runtime keeps per growth element (an element built with `El::growth`): its rows,
// whose shown heights follow their laid-out heights on growth tracks, and how much they grew,
// which a list that sticks to its bottom takes up as slack.

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace quarn::runtime::scroll_offset {

struct GrowthRows {
    std::vector<std::uint64_t> rows; // row motion ids in order, collapsing rows included
    // Rows that left and collapse from the runtime time given on.
    std::unordered_map<std::uint64_t, double> pending_rows;
    // Laid-out heights the row tracks take from `heights_time` on.
    std::unordered_map<std::uint64_t, float> row_heights;
    double heights_time = 0;
    float pad_top = 0, pad_bottom = 0, gap = 0;
    bool column = false;      // the rows stack in one flex column, so paint can place them
    float pending_growth = 0; // how much the shown heights grew since the scroll step last read it
    bool growing = false;     // some row is still to grow by more than 1/128
    bool animating = false;   // some row still moves
};

} // namespace quarn::runtime::scroll_offset
