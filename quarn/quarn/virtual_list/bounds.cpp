/*
 * Works out, from styles alone, how much height each child of a container may take. One pass over
 * the children builds a ChildBounds holding the sum of their fixed heights, and ChildBounds::of
 * then answers for a single child by taking that child's own share back out of the sum, with no
 * second walk over its siblings. Only lengths in points take part; a percentage or automatic
 * length counts as 0 or as not given.
 */
#include "quarn/quarn/virtual_list/bounds.hpp"

#include <algorithm>
#include <limits>

namespace quarn::virtual_list {

namespace {

using layout::Dimension;

constexpr float UNBOUNDED = std::numeric_limits<float>::infinity();

bool is_points(const Dimension& d) { return d.unit == Dimension::Unit::Points; }
// A padding of 50% therefore takes nothing off the height.
float points_or_zero(const Dimension& d) { return is_points(d) ? d.value : 0.0f; }

bool single_line_column(const layout::Style& s) {
    return s.display == layout::Display::Flex && s.flex_wrap == layout::FlexWrap::Nowrap &&
           (s.flex_direction == layout::FlexDirection::Column ||
            s.flex_direction == layout::FlexDirection::ColumnReverse);
}

// The style has no "display: none", so every child is displayed; only absolutely positioned
// children stand outside the column's flow.
bool in_flow(const el::El& child) { return child.style.position != layout::Position::Absolute; }

// What a column child fixes for itself: its minimum height, and unless it grows, its own
// height (a length) when larger, capped by its maximum height in points.
float fixed_height(const layout::Style& s) {
    const float min = points_or_zero(s.min_size.height);
    if (s.flex_grow > 0.0f)
        return min;
    float own = std::max(min, points_or_zero(s.size.height));
    if (is_points(s.max_size.height))
        own = std::min(own, s.max_size.height.value);
    return own;
}

} // namespace

ChildBounds child_bounds(const layout::Style& style, bool is_scroll_viewport,
                         std::span<const el::El> children, float height) {
    // Infinity survives the finite subtractions in of, so each child comes out unbounded too.
    if (is_scroll_viewport)
        return {UNBOUNDED, UNBOUNDED, 0.0f, false};
    ChildBounds b;
    b.extent = height;
    b.available = height - points_or_zero(style.padding.top) - points_or_zero(style.padding.bottom);
    if (single_line_column(style) && children.size() >= 2) {
        std::size_t flowing = 0;
        for (const el::El& c : children) {
            if (!in_flow(c))
                continue;
            b.fixed += fixed_height(c.style);
            ++flowing;
        }
        // With every child absolutely positioned flowing is 0, and the unsigned flowing - 1 would
        // wrap to a huge gap count.
        if (flowing > 0)
            b.available -= points_or_zero(style.gap.height) * static_cast<float>(flowing - 1);
        b.column = true;
    }
    return b;
}

float ChildBounds::of(const ChildBounds& bounds, const el::El& child) {
    const layout::Style& s = child.style;
    float h;
    if (!in_flow(child)) {
        h = is_points(s.inset.top) && is_points(s.inset.bottom)
                ? bounds.extent - s.inset.top.value - s.inset.bottom.value
                : UNBOUNDED;
    } else {
        h = bounds.available;
        // The child must be one of those summed into fixed: with 254 available, 120 fixed and 40
        // of it its own, it may take 254 - 80 = 174.
        if (bounds.column)
            h = bounds.available - (bounds.fixed - fixed_height(s));
    }
    return std::max(h, 0.0f);
}

float height_bound(const layout::Style& style, float height) {
    float h = is_points(style.size.height) ? style.size.height.value : height;
    // The maximum goes first so that the minimum wins a conflict: a maximum of 80 and a minimum of
    // 120 give 120.
    if (is_points(style.max_size.height))
        h = std::min(h, style.max_size.height.value);
    if (is_points(style.min_size.height))
        h = std::max(h, style.min_size.height.value);
    return h;
}

float gap_y(const layout::Style& style) {
    return single_line_column(style) && is_points(style.gap.height) ? style.gap.height.value : 0.0f;
}

} // namespace quarn::virtual_list
