#pragma once
// What the runtime keeps per growth element (an element built with `El::growth`): its rows,
// whose shown heights follow their laid-out heights on growth tracks, and how much they grew,
// which a list that sticks to its bottom takes up as slack.

#include <array>
#include <cstdint>
#include <limits>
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
    // A reflow's window lasts until this runtime time (-inf: none since the element came). From
    // `heights_time` until then the rows head for their heights so as to reach them by its end,
    // and may shrink; outside it a row whose text streams in doesn't shrink back.
    double window_end = -std::numeric_limits<double>::infinity();
    float pad_top = 0, pad_bottom = 0, gap = 0;
    bool column = false; // the rows stack in one flex column, so paint can place them
    // The element's width and the window's size when its rows were last kept: rows reflowed to
    // a new width take their heights a moment later, a resized window's at once.
    float width = -1;
    std::array<float, 2> viewport{-1, -1};
    // Rows that moved when the order changed are drawn this much lower than they stack (old
    // top minus new top, points), gliding back to 0 from where they were.
    struct Jump {
        float offset = 0, velocity = 0;
    };
    std::unordered_map<std::uint64_t, Jump> jumps;
    float pending_growth = 0; // how much the shown heights grew since the scroll step last read it
    bool growing = false;     // some row is still to grow by more than 1/128
    bool animating = false;   // some row still moves
};

} // namespace quarn::runtime::scroll_offset
