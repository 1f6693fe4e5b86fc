#pragma once
// The measurements of a sidebar row that don't depend on its content: where its leading edge
// sits, how far it moves while rows are dragged into a new order, and the fill of the row
// lifted by a drag.

#include <cstdint>

#include "quarn/quarn/el/el.hpp"

namespace quarn_kit::shell::sidebar {

// Points of indent per level of depth.
inline constexpr float DEPTH_INDENT = 16;

// The left padding of a row `height` high: a leading icon or avatar is centred in a square as
// high as the row (at most 8 from the edge), else 8; then the depth's indent. A 28-point row
// with an icon at depth 2 starts at 6 + 32 = 38.
float row_left_padding(float height, bool leading, std::uint8_t depth);

// A row's part in a drag that reorders the list.
struct RowDrag {
    bool dragging = false;     // a drag is in progress
    std::uint64_t dragged = 0; // the dragged row's index
    std::uint64_t target = 0;  // where it would be dropped
    float offset = 0;          // the dragged row's travel
    float shift = 0;           // how far the rows between make room
    std::uint64_t index = 0;   // this row's index
};

// The row's vertical offset: the dragged row follows the pointer, the rows between it and
// the target make room for it, the rest stay (as does anything not finite).
float drag_offset(const RowDrag& d);

// `top` painted over `bottom` (source over, straight alpha); fully transparent when nothing
// shows.
quarn::el::Color composite_over(quarn::el::Color top, quarn::el::Color bottom);

} // namespace quarn_kit::shell::sidebar
