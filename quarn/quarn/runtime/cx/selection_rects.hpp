#pragma once
// Whether a view that read the selection's boxes must rebuild.

#include <span>

namespace quarn::runtime::cx {

struct SelectionBox {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// True when the lists differ in length or any edge moved by more than half a point.
bool boxes_moved(std::span<const SelectionBox> a, std::span<const SelectionBox> b);

} // namespace quarn::runtime::cx
