/*
 * Plain arithmetic for sidebar rows: the left inset, the displacement during a reorder and the
 * blended fill, with no state kept between calls.
 */
#include "quarn/kit/shell/row_layout.hpp"

#include <algorithm>
#include <cmath>

namespace quarn_kit::shell::sidebar {

float row_left_padding(float height, bool leading, std::uint8_t depth) {
    const float edge = leading ? std::min((height - 16) / 2, 8.0f) : 8.0f;
    return edge + DEPTH_INDENT * float(depth);
}

float drag_offset(const RowDrag& d) {
    if (!d.dragging)
        return 0;
    // Dragging row 1 to 3 moves rows 2 and 3 by -shift; dragging row 3 to 1 moves rows 1 and 2 by
    // +shift.
    float y = 0;
    if (d.index == d.dragged)
        y = d.offset;
    else if (d.dragged < d.index && d.index <= d.target)
        y = -d.shift;
    else if (d.target <= d.index && d.index < d.dragged)
        y = d.shift;
    return std::isfinite(y) ? y : 0;
}

quarn::el::Color composite_over(quarn::el::Color top, quarn::el::Color bottom) {
    const float p = top.a, d = bottom.a;
    const float a = p + (1 - p) * d;
    // Both layers are clear here, and `mix` below would divide by zero.
    if (a <= 0)
        return {0, 0, 0, 0};
    const auto mix = [&](float t, float b) { return (t * p + b * d * (1 - p)) / a; };
    return {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), a};
}

} // namespace quarn_kit::shell::sidebar
