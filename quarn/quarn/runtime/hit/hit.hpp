#pragma once
// Which element lies under a window point, answered over what the last paint drew: its hit
// list, clips, turned layers and painted rects. Presses, clicks, hover, links, wheel targets,
// drops and scripted input all ask here. Everything reads the runtime and changes nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "quarn/geometry/geometry.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::hit {

using Rect = geometry::Rect;

// The node or an ancestor is leaving (its exit transition runs).
bool is_exiting(const RuntimeCore& rt, std::size_t i);
// The node and every ancestor are held by the motion scene.
bool in_scene(const RuntimeCore& rt, std::size_t i);
// Inside the open modal's scope; every node is while no modal is open. A mask that no longer
// matches the node list counts the nodes past it as outside.
bool in_modal_scope(const RuntimeCore& rt, std::size_t i);

// Can be the target of a press in its own right: a click, double-click, hover-target, drag or
// drag-out handler, a bound text input, a disabled button, a text box, a window-drag area, a
// focusable record or a modal.
bool is_strong_target(const Node& n);
// Selectable, unconcealed text that is no strong target.
bool is_plain_selectable_text(const Node& n);

// Whether the point lies inside node `i` as drawn: its painted rect (laid-out rect when it was
// not painted) cut by its parent's clip, or its rect in a turned layer with the point turned
// back. Half-open on every side; NaN is never inside.
bool node_contains(const RuntimeCore& rt, std::size_t i, float x, float y);

// The containment test of one hit entry: through the node's turned layer when it has one.
bool hit_contains_turned(const RuntimeCore& rt, std::uint64_t id, const Rect& rect, float x, float y);

// The topmost hit candidate under the point that is a strong target or plain selectable text;
// leaving, inert and out-of-modal nodes are passed over. No allocation.
std::optional<std::size_t> topmost_hit(const RuntimeCore& rt, float x, float y);

// The topmost hit entry under the point that `wanted` takes among those drawn above every target
// there, which are no targets themselves: an element with only a cursor under one with only a
// hover handler, say. Leaving, inert and out-of-modal nodes are passed over. No allocation.
std::optional<std::size_t> topmost_non_target(const RuntimeCore& rt, float x, float y,
                                              bool (*wanted)(const RuntimeCore&, std::size_t));

// The press target: the topmost hit, except that plain selectable text (outside its links)
// hands the press to the nearest ancestor with a click-like handler or a focusable record.
std::optional<std::size_t> hit_at(const RuntimeCore& rt, float x, float y);

// The on-screen bounding box of a rect drawn by the node with this id, after its turned layer.
Rect turned_rect(const RuntimeCore& rt, std::uint64_t id, const Rect& rect);

// Node `i`'s rect and the window point in the same coordinates: the layer's for a node in a
// turned layer, the window's otherwise.
struct RectPoint {
    Rect rect{};
    float x = 0, y = 0;
};
RectPoint node_rect_with_point(const RuntimeCore& rt, std::size_t i, float x, float y);

// The first live node (not leaving, held with its ancestors by the scene) with this key path.
std::optional<std::size_t> node_by_key(const RuntimeCore& rt, std::string_view path);
// The node layout's path index names for the path, when it still carries that path; a quick
// first look before a walk of the node list.
std::optional<std::size_t> indexed_node(const RuntimeCore& rt, std::string_view path);

} // namespace quarn::runtime::hit
