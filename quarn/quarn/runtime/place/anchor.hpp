#pragma once
// Anchored placement: a box (a popover, a menu) placed beside a target element instead of
// where the flow puts it. The box goes to its side of the target, flips to the other side
// when it would come within 8 points of the viewport's edge and fits there, and is kept 8
// points inside the viewport on both axes. A box that fits on neither side may be limited to
// the larger side's room.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "quarn/geometry/geometry.hpp"
#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/types/node.hpp"

namespace quarn::runtime::anchor {

// Kept between an anchored box and the viewport's edges, points.
inline constexpr float EDGE = 8.0f;

// Corners in layout space: x0, y0, x1, y1.
using Corners = std::array<float, 4>;

using Point = geometry::Point;

// The top-left corner of a `width` x `height` box anchored to `target` by `spec`, inside a
// `viewport_width` x `viewport_height` viewport.
Point anchor_position(const el::Anchor& spec, const Corners& target, float width, float height,
                      float viewport_width, float viewport_height);

// The anchor's target: the first of the first `n` nodes whose own key is the anchor's key. A
// key, not a path: a builder anchors to its trigger without knowing where the caller put it.
std::optional<std::size_t> anchor_index(std::span<const Node> nodes, std::size_t n, const el::Anchor& spec);

// The next node up an anchor chain: the node an anchored node's target names (the first
// earlier node with that key), else its parent.
std::optional<std::size_t> step_up(std::span<const Node> nodes, std::size_t i);

// The zoom an anchored node sees its target at: the product of the rest scales met walking up
// from the target, through further anchored nodes; 1 for a node without an active anchor or
// one that keeps its own scale.
float resolve(std::span<const Node> nodes, std::size_t i);

// A copy of the spec with its gap multiplied by `zoom`.
el::Anchor zoomed_gap(const el::Anchor& spec, float zoom);

// Scales a rect by `zoom` about the origin of layout space.
Corners zoomed_rect(const Corners& rect, float zoom);

// The vertical and horizontal scroll offsets of a scroll container, by node id; none for a
// node that does not scroll.
class ScrollOffsets {
  public:
    virtual ~ScrollOffsets() = default;
    virtual std::optional<std::array<float, 2>> offset(std::uint64_t node_id) const = 0;
};

// How far the scroll containers above node `i` move it on the screen: the sum of their
// offsets (x, y). A node is drawn at its laid-out rect less this.
Point scroll_shift(std::span<const Node> nodes, const ScrollOffsets* scrolls, std::size_t i);

// The target's rect as the viewer sees it: its laid-out rect less the scroll offsets of the
// containers it scrolls in, moved where sticking holds it and its sticking ancestors.
// Anchored ancestors are already placed by the write-back.
Corners anchored_target(std::span<const Node> nodes, const ScrollOffsets* scrolls, std::size_t target);

// Whether an anchor asks to be limited when it fits on neither side of its target.
inline bool fits(const el::Anchor& spec) { return spec.fit_to_window != 0; }

// The maximum extent along the anchor's side axis (height above or below, width left or
// right) for a box of `extent` (already zoomed) beside `target` (zoomed), in the box's own
// units: floor(larger room - 0.5) / zoom, the room keeping `EDGE` from the viewport. None when
// the box fits on one side.
std::optional<float> fit_limit(const el::Anchor& zoomed_spec, const Corners& target, float extent, float zoom,
                               float viewport_width, float viewport_height);

} // namespace quarn::runtime::anchor
