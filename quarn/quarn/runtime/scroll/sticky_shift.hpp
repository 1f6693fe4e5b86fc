#pragma once
// How far sticking moves an element along its axis against its scroll container, which paint,
// placing and layout reads share: one node's own shift, and the shifts of its sticking
// ancestors added up as paint draws them.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/types/node.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"

namespace quarn::runtime::scroll {

// Where a sticking node lies along its axis, in points from the visible start of its scroll
// container: its own extent, the inner extent of its parent (unbounded when the parent is the
// container) and the container's visible length.
struct Extent {
    float start = 0;
    float end = 0;
};
struct Reach {
    Extent node;
    Extent parent{-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    float visible = 0;
};

// How far sticking moves a node that `spec` sets: down (top edge) or right (left edge) to
// keep `offset` from the container's start, up to the end of its parent's inner box; up
// (bottom edge, negative) to keep `offset` from the container's end, down to its parent's
// inner start. With the flag set the offset is measured to the node's far side. Never moves a
// node away from the edge; 0 when not finite.
inline float clamp_shift(const el::StickySpec& spec, const Reach& r) {
    float shift = 0;
    if (spec.edge == 2) {
        shift = std::max(std::min(spec.offset - r.node.start, r.parent.end - r.node.end), 0.0f);
    } else {
        const float inset = spec.flag ? spec.offset - (r.node.end - r.node.start) : spec.offset;
        if (spec.edge == 0)
            shift = std::max(std::min(inset - r.node.start, r.parent.end - r.node.end), 0.0f);
        else if (spec.edge == 1)
            shift = std::min(std::max(r.visible - inset - r.node.end, r.parent.start - r.node.start), 0.0f);
    }
    return std::isfinite(shift) ? shift : 0.0f;
}

// How far sticking as `spec` sets moves node `i` of `nodes` itself (points; x for the left
// edge, y otherwise) against its nearest scroll container on that axis; its ancestors' shifts
// are not counted. `offset(id)` gives a scroll container's offsets (x, y), none for a node
// without them. Zeros without a container.
template <class Offset>
std::array<float, 2> shift_of(std::span<const Node> nodes, std::size_t i, const el::StickySpec& spec,
                              const Offset& offset) {
    const auto parent = types::parent_of(nodes, i);
    if (!parent)
        return {0, 0};
    const bool across = spec.edge == 2;
    const std::size_t axis = across ? 0 : 1;
    // The container's offsets and those of every scroller between it and the node move the
    // node on the screen; the container's own box is where it is seen.
    double scrolled = 0;
    std::optional<std::size_t> container;
    for (auto at = parent; at && !container; at = types::parent_of(nodes, *at)) {
        const Node& a = nodes[*at];
        if (types::scroll_mode(a) != types::ScrollMode::None)
            if (const std::optional<std::array<double, 2>> o = offset(a.stamp))
                scrolled += (*o)[axis];
        if (across ? types::horizontal_scroller(a) : types::vertical_scroller(a))
            container = at;
    }
    if (!container)
        return {0, 0};
    const Node& n = nodes[i];
    const Node& c = nodes[*container];
    // Edges by axis: left and right, or top and bottom.
    const auto box = n.rect.corners(), frame = c.rect.corners();
    const float from = frame[axis] + static_cast<float>(scrolled);
    Reach r;
    r.node = {box[axis] - from, box[axis + 2] - from};
    r.visible = frame[axis + 2] - frame[axis];
    if (*parent != *container) {
        const Node& p = nodes[*parent];
        const std::array<float, 4> insets = types::content_insets(p);
        const auto edges = p.rect.corners();
        r.parent = {edges[axis] + insets[axis] - from, edges[axis + 2] - insets[axis + 2] - from};
    }
    const float shift = clamp_shift(spec, r);
    return across ? std::array<float, 2>{shift, 0} : std::array<float, 2>{0, shift};
}

// How far sticking moves node `i` on the screen: its own shift and those of its sticking
// ancestors, each by its own sticky setting, as paint adds them up.
template <class Offset>
std::array<float, 2> stuck_shift(std::span<const Node> nodes, std::size_t i, const Offset& offset) {
    std::array<float, 2> sum{0, 0};
    for (std::optional<std::size_t> at = i; at && *at < nodes.size();) {
        const Node& n = nodes[*at];
        if (n.settings && n.settings->sticky && n.settings->sticky->edge < 3) {
            const std::array<float, 2> s = shift_of(nodes, *at, *n.settings->sticky, offset);
            sum[0] += s[0];
            sum[1] += s[1];
        }
        at = n.parent ? std::optional<std::size_t>(*n.parent) : std::nullopt;
    }
    return sum;
}

} // namespace quarn::runtime::scroll
