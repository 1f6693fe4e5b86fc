/*
 * Places laid-out text inside a node: the layout's measures are in scaled pixels, so they are
 * divided by `scale` before they meet the box, which is in points.
 */
#include "quarn/quarn/runtime/text_layout/extent.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn::runtime::text_layout {

TextExtent text_extent(const NodeBox& box, const text::el_text::TextSpec& spec,
                       const text::paragraph::Paragraph& layout, float scale) {
    float left = std::numeric_limits<float>::infinity();
    float right = 0.0f;
    for (const auto& line : layout.lines()) {
        left = std::min(left, line.x);
        right = std::max(right, line.x + line.width);
    }
    // Without lines `left` stays infinite, so the extent falls back to the layout's whole width.
    if (left > right) {
        left = 0.0f;
        right = layout.width();
    }
    float x0 = box.x + box.left;
    const float x1 = box.x + box.width - box.right;
    const float y0 = box.y + box.top;
    // Wrapped text keeps x0, since its alignment is already in the lines' own x.
    if (!spec.wrap) {
        if (spec.align == text::TextAlign::End)
            x0 = x1 - layout.width() / scale;
        else if (spec.align == text::TextAlign::Centre)
            x0 += (x1 - x0 - layout.width() / scale) * 0.5f;
    }
    const float x = left / scale + x0;
    const float width = std::max(std::min((right - left) / scale, x1 - x), 0.0f);
    const float line_height = spec.style.line_height > 0 ? spec.style.line_height : 1.25f * spec.style.size;
    // Rounds up in pixels, then returns to points: 32.5 px at scale 2 become 33 px, or 16.5
    // points.
    const float height = std::min(std::ceil(std::max(layout.height(), scale * line_height)) / scale,
                                  box.height - box.top - box.bottom);
    return {x, y0, width, height, x0, y0};
}

} // namespace quarn::runtime::text_layout
