/*
 * Cuts a covering rectangle out of others. subtract forms four candidate pieces, nonempty_pieces
 * drops those without area, and collect_uncovered does this for each rect of a list.
 */
#include "quarn/quarn/runtime/build/help.hpp"

#include <algorithm>

namespace quarn::runtime::build {

std::vector<Rect> nonempty_pieces(std::span<const Rect, 4> pieces) {
    std::vector<Rect> out;
    out.reserve(4);
    for (const Rect& r : pieces)
        if (r[0] < r[2] && r[1] < r[3])
            out.push_back(r);
    return out;
}

std::vector<Rect> subtract(const Rect& a, const Rect& b) {
    const bool overlap = a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
    if (!overlap)
        return {a};
    const float top = std::max(b[1], a[1]), bottom = std::min(b[3], a[3]);
    // Cutting {4, 4, 6, 20} from {0, 0, 10, 10} gives top 4 and bottom 10: above {0, 0, 10, 4},
    // below {0, 10, 10, 10}, which is empty, left {0, 4, 4, 10} and right {6, 4, 10, 10}.
    const std::array<Rect, 4> pieces{{
        {a[0], a[1], a[2], top},
        {a[0], bottom, a[2], a[3]},
        {a[0], top, std::max(b[0], a[0]), bottom},
        {std::min(b[2], a[2]), top, a[2], bottom},
    }};
    return nonempty_pieces(pieces);
}

std::vector<Rect> collect_uncovered(std::span<const Rect> rects, const Rect& cover) {
    std::vector<Rect> out;
    out.reserve(std::max<std::size_t>(4, rects.size()));
    for (const Rect& r : rects) {
        const std::vector<Rect> left = subtract(r, cover);
        out.insert(out.end(), left.begin(), left.end());
    }
    return out;
}

} // namespace quarn::runtime::build
