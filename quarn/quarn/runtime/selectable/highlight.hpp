#pragma once
// The selection highlight: rounded rectangles in the frame's instance list, with the line
// pieces of one selection merged into as few instances as possible.

#include <span>
#include <vector>

#include "quarn/quarn/render/instance.hpp"

namespace quarn::runtime::selectable {

// One line piece of a selected range, in the text layout's units.
struct LineBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Where and how the highlight of one text node is drawn.
struct HighlightStyle {
    render::F4 origin; // x, y of the layout's origin in window device pixels
    render::F4 fill;
    render::F4 clip = render::NO_CLIP;
    render::F4 fades;
    float scale = 1;       // layout units to device pixels
    float pixel_scale = 1; // device pixels per point
};

// Appends the boxes, growing a recent instance of the same colour on the same line when the
// box lies within reach to its right.
void push_selection(std::vector<render::Instance>& instances, std::span<const LineBox> boxes,
                    const HighlightStyle& style);
// One instance per box, no merging: the selection inside a focused text field.
void push_field_selection(std::vector<render::Instance>& instances, std::span<const LineBox> boxes,
                          const HighlightStyle& style);

} // namespace quarn::runtime::selectable
