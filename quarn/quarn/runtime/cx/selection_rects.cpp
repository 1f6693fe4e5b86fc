#include "quarn/quarn/runtime/cx/selection_rects.hpp"

#include <cmath>

namespace quarn::runtime::cx {

bool boxes_moved(std::span<const SelectionBox> a, std::span<const SelectionBox> b) {
    if (a.size() != b.size())
        return true;
    auto far = [](float p, float q) { return std::fabs(p - q) > 0.5f; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (far(a[i].x0, b[i].x0) || far(a[i].y0, b[i].y0) || far(a[i].x1, b[i].x1) || far(a[i].y1, b[i].y1))
            return true;
    return false;
}

} // namespace quarn::runtime::cx
