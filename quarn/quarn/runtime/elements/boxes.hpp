#pragma once
// The boxes both element listings report: corners (x0, y0, x1, y1) as x, y, width and height,
// and the box around one span's pieces.

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "quarn/quarn/runtime/hit/links.hpp"

namespace quarn::runtime::elements {

inline std::array<float, 4> xywh(const std::array<float, 4>& c) {
    return {c[0], c[1], c[2] - c[0], c[3] - c[1]};
}

// The corners around every box of span `index`, none when it has no box.
inline std::optional<std::array<float, 4>> union_of(const std::vector<links::LinkBox>& boxes,
                                                    std::size_t index) {
    std::optional<std::array<float, 4>> u;
    for (const links::LinkBox& b : boxes) {
        if (b.index != index)
            continue;
        const std::array<float, 4> c = b.rect.corners();
        u = u ? std::array<float, 4>{std::min((*u)[0], c[0]), std::min((*u)[1], c[1]),
                                     std::max((*u)[2], c[2]), std::max((*u)[3], c[3])}
              : c;
    }
    return u;
}

} // namespace quarn::runtime::elements
