#pragma once
// Distribution of free space along an axis, shared by flex lines, flex items and grid tracks.

#include <cstddef>

#include "quarn/layout/style.hpp"

namespace quarn::layout {

// Where the first box starts and the extra space between two boxes. `flipped`: the axis
// runs against the writing mode, so start and end trade places.
struct Distribution {
    float start = 0;
    float between = 0;
};

inline Distribution distribute(JustifyContent j, float free, std::size_t n, bool flipped) {
    const float count = static_cast<float>(n);
    switch (j) {
    case JustifyContent::FlexStart:
    case JustifyContent::Stretch:
        return {0, 0};
    case JustifyContent::FlexEnd:
        return {free, 0};
    case JustifyContent::Start:
        return {flipped ? free : 0, 0};
    case JustifyContent::End:
        return {flipped ? 0 : free, 0};
    case JustifyContent::Center:
        return {free / 2, 0};
    case JustifyContent::SpaceBetween:
        if (free > 0 && n > 1)
            return {0, free / (count - 1)};
        return {0, 0};
    case JustifyContent::SpaceAround:
        // Overflowing boxes fall back to the writing-mode start, never out past it.
        if (free > 0 && n > 0)
            return {free / count / 2, free / count};
        return {flipped ? free : 0, 0};
    case JustifyContent::SpaceEvenly:
        if (free > 0)
            return {free / (count + 1), free / (count + 1)};
        return {flipped ? free : 0, 0};
    }
    return {0, 0};
}

// Offset of one box in a space `free` larger than it (negative when it overflows).
inline float self_offset(AlignItems a, float free, bool flipped) {
    switch (a) {
    case AlignItems::FlexStart:
    case AlignItems::Stretch:
        return 0;
    case AlignItems::FlexEnd:
        return free;
    case AlignItems::Start:
        return flipped ? free : 0;
    case AlignItems::End:
        return flipped ? 0 : free;
    case AlignItems::Center:
        return free / 2;
    }
    return 0;
}

inline bool reversed(FlexDirection d) {
    return d == FlexDirection::RowReverse || d == FlexDirection::ColumnReverse;
}
inline bool horizontal(FlexDirection d) { return d == FlexDirection::Row || d == FlexDirection::RowReverse; }

// A flex column whose items wrap into lines side by side: its width depends on its height.
inline bool is_wrapping_column(const Style& s) {
    return s.display == Display::Flex && !horizontal(s.flex_direction) && s.flex_wrap != FlexWrap::Nowrap;
}

inline AlignItems item_align(const Style& parent, const Style& child) {
    if (child.align_self)
        return *child.align_self;
    return parent.align_items.value_or(AlignItems::Stretch);
}

} // namespace quarn::layout
