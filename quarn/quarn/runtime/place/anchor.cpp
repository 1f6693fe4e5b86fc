/*
 * Places a box beside a target node using plain arithmetic on the node list, with no state kept
 * between calls. The target is looked up by key among earlier nodes, its laid-out rect is
 * corrected for scrolling and sticking, and the scales above it are multiplied into one zoom. Gap
 * and rect must be multiplied by that zoom before the room beside the target is measured, because
 * the limit is divided by it again at the end. Placement treats the two axes separately: one picks
 * a side, the other aligns.
 */
#include "quarn/quarn/runtime/place/anchor.hpp"

#include <algorithm>
#include <cmath>

#include "quarn/quarn/render/num.hpp"
#include "quarn/quarn/runtime/core/scroll.hpp"

namespace quarn::runtime::anchor {

namespace {

// One axis of the placement: the box's extent, the target's start and end on that axis, and
// the viewport's extent.
float side_axis(el::AnchorSide s, float gap, float extent, float start, float end, float viewport) {
    const bool before = s == el::AnchorSide::Above || s == el::AnchorSide::Left;
    const float at_before = start - extent - gap;
    const float at_after = end + gap;
    float at = before ? at_before : at_after;
    // Flips only when the preferred side breaks the margin and the other side has room. Above a
    // target from 40 to 60, a box 50 high with gap 4 would start at -14, so it goes to 64 if the
    // viewport is at least 122 high.
    if (before && at < EDGE && at_after + extent <= viewport - EDGE)
        at = at_after;
    else if (!before && at + extent > viewport - EDGE && at_before >= EDGE)
        at = at_before;
    // NaN-ignoring: a NaN size, gap or target edge places the box at the edge, not at NaN.
    return render::num::max(at, EDGE);
}

float align_axis(el::AnchorAlign align, float extent, float start, float end, float viewport) {
    float at = 0.0f;
    if (align == el::AnchorAlign::Centre) {
        at = (start + end - extent) / 2.0f;
    } else if (align == el::AnchorAlign::End) {
        at = end - extent;
        // End falls back to the start edge, and start to the end edge, only if the box fits there;
        // centre has no fallback and relies on the clamp.
        if (at < EDGE && start + extent <= viewport - EDGE)
            at = start;
    } else {
        at = start;
        if (at + extent > viewport - EDGE && end - extent >= EDGE)
            at = end - extent;
    }
    // The inner max keeps the upper bound from dropping below the lower one: a box of 120 in a
    // viewport of 100 would give -28, and is placed at 8 instead.
    return render::num::clamp(at, EDGE, render::num::max(viewport - extent - EDGE, EDGE));
}

} // namespace

Point anchor_position(const el::Anchor& spec, const Corners& target, float width, float height,
                      float viewport_width, float viewport_height) {
    const auto [x0, y0, x1, y1] = target;
    // Above and below, the height decides the side and the width is aligned; left and right swap
    // the roles.
    if (el::vertical(spec.side))
        return {align_axis(spec.align, width, x0, x1, viewport_width),
                side_axis(spec.side, spec.gap, height, y0, y1, viewport_height)};
    return {side_axis(spec.side, spec.gap, width, x0, x1, viewport_width),
            align_axis(spec.align, height, y0, y1, viewport_height)};
}

std::optional<std::size_t> anchor_index(std::span<const Node> nodes, std::size_t n, const el::Anchor& spec) {
    n = std::min(n, nodes.size());
    // With duplicate keys the earliest node wins. Passing a node's own index as `n` limits the
    // search to nodes before it.
    for (std::size_t i = 0; i < n; ++i)
        if (nodes[i].key && *nodes[i].key == spec.key)
            return i;
    return std::nullopt;
}

std::optional<std::size_t> step_up(std::span<const Node> nodes, std::size_t i) {
    const Node& n = nodes[i];
    // An anchor whose key matches no earlier node falls through to the parent.
    if (n.settings && n.settings->anchor)
        if (const auto target = anchor_index(nodes, i, *n.settings->anchor))
            return target;
    if (n.parent && *n.parent < nodes.size())
        return static_cast<std::size_t>(*n.parent);
    return std::nullopt;
}

float resolve(std::span<const Node> nodes, std::size_t i) {
    const Node& n = nodes[i];
    if (!n.settings || !n.settings->anchor || (n.settings->anchor->keep_scale & 1))
        return 1.0f;
    // The walk starts at the target, so the node's own scale is not counted. A missing target
    // leaves the zoom at 1.
    std::optional<std::size_t> at = anchor_index(nodes, i, *n.settings->anchor);
    float zoom = 1.0f;
    // Each step goes to an earlier node (a target before its anchored node, a parent before
    // its child), so the walk ends.
    for (std::size_t guard = 0; at && guard <= nodes.size(); ++guard) {
        // The target's own scale counts too: a target at 1.5 under a parent at 2 gives 3.
        zoom *= nodes[*at].scale_pair[0];
        const std::optional<std::size_t> next = step_up(nodes, *at);
        // Indices must strictly fall; a step that doesn't go back ends the walk with the zoom
        // gathered so far.
        if (next && *next >= *at)
            break;
        at = next;
    }
    return zoom;
}

el::Anchor zoomed_gap(const el::Anchor& spec, float zoom) {
    el::Anchor out = spec;
    out.gap = spec.gap * zoom;
    return out;
}

Corners zoomed_rect(const Corners& rect, float zoom) {
    // Position scales along with size: 10,20,30,40 at zoom 2 becomes 20,40,60,80.
    return {rect[0] * zoom, rect[1] * zoom, rect[2] * zoom, rect[3] * zoom};
}

Point scroll_shift(std::span<const Node> nodes, const ScrollOffsets* scrolls, std::size_t i) {
    Point shift;
    if (!scrolls)
        return shift;
    // Starts at the parent, so a scroll container's own offset moves its content but not itself.
    // Parents are list indices, while offsets are looked up by stamp.
    for (std::optional<std::uint64_t> p = nodes[i].parent; p && *p < nodes.size(); p = nodes[*p].parent)
        if (types::scroll_mode(nodes[*p]) != types::ScrollMode::None)
            if (const auto off = scrolls->offset(nodes[*p].stamp)) {
                shift.x += (*off)[0];
                shift.y += (*off)[1];
            }
    return shift;
}

Corners anchored_target(std::span<const Node> nodes, const ScrollOffsets* scrolls, std::size_t target) {
    const Point shift = scroll_shift(nodes, scrolls, target);
    // A stuck target (a header held at its pane's top) is seen where it sticks.
    const std::array<float, 2> stuck = scroll::stuck_shift(
        nodes, target, [scrolls](std::uint64_t id) -> std::optional<std::array<double, 2>> {
            const auto o = scrolls ? scrolls->offset(id) : std::nullopt;
            if (!o)
                return std::nullopt;
            return std::array<double, 2>{(*o)[0], (*o)[1]};
        });
    // Scrolling is subtracted and sticking added back: scrolled by 40 and stuck by 15, the target
    // is seen 25 before its laid-out place.
    const float dx = stuck[0] - shift.x, dy = stuck[1] - shift.y;
    const Corners r = nodes[target].rect.corners();
    return {r[0] + dx, r[1] + dy, r[2] + dx, r[3] + dy};
}

std::optional<float> fit_limit(const el::Anchor& zoomed_spec, const Corners& target, float extent, float zoom,
                               float viewport_width, float viewport_height) {
    const bool v = el::vertical(zoomed_spec.side);
    const float near = v ? target[1] : target[0];
    const float far = v ? target[3] : target[2];
    const float viewport = v ? viewport_height : viewport_width;
    // With a viewport of 600, a target from 380 to 400 and gap 4, there is room for 188 after and
    // 368 before.
    const float after = viewport - EDGE - (zoomed_spec.gap + far);
    const float before = near - zoomed_spec.gap - EDGE;
    // Written as a negated test so that a NaN extent, gap or edge gives no limit.
    if (!(extent > after && extent > before))
        return std::nullopt;
    // Continuing with room for 368, an extent of 500 is limited to floor(367.5) = 367, or 183.5 in
    // the box's own units at zoom 2. Negative room becomes 0; `zoom` must not be 0.
    return std::max(std::floor(std::max(after, before) - 0.5f), 0.0f) / zoom;
}

} // namespace quarn::runtime::anchor
