#pragma once
// The available heights a container hands its children while the measure descends into a
// virtual stack, so a row knows how tall it may grow before it is laid out.

#include <span>

#include "quarn/layout/style.hpp"
#include "quarn/quarn/el/el.hpp"

namespace quarn::virtual_list {

struct ChildBounds {
    float extent = 0;    // the container's available height
    float available = 0; // less vertical padding and, for a column, the gaps
    float fixed = 0;     // the sum of the children's fixed heights
    bool column = false; // a single-line flex column of at least two children

    // The height a child may take: an absolutely positioned child the extent inside its
    // vertical insets (unbounded unless both are points); any other the available height,
    // less what its column siblings fix for themselves. Never below 0.
    static float of(const ChildBounds& bounds, const el::El& child);
};

// What a container of `style` hands its children out of `height`; inside a scroll viewport
// the height is unbounded.
ChildBounds child_bounds(const layout::Style& style, bool is_scroll_viewport,
                         std::span<const el::El> children, float height);

// The style's own height when it is a length, else `height`, then kept within the minimum and
// maximum heights given in points.
float height_bound(const layout::Style& style, float height);

// The row gap of a single-line flex column in points; 0 for anything else.
float gap_y(const layout::Style& style);

} // namespace quarn::virtual_list
