#pragma once
// Links of a node's text on screen: one box per line piece of each link, the link under a
// point, the boxes and bounds of keyed marks, the hover, press and focus state the paint pass decorates, the
// hand-off of an activated link to the element's link handlers, and the tooling's link probe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/geometry/geometry.hpp"
#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::links {

struct LinkBox {
    std::size_t index = 0; // the link's index in its text's list
    geometry::Rect rect{};
};

// The boxes of every link of node `i`'s text drawn in `frame`: none without
// text or layout. A link inside the elided middle of a text has none.
std::vector<LinkBox> link_boxes(const RuntimeCore& rt, std::size_t i, const geometry::Rect& frame);

// The same for the keyed marks (text highlights) of node `i`, laid at node scale `scale`.
std::vector<LinkBox> mark_boxes(const RuntimeCore& rt, std::size_t i, const geometry::Rect& frame,
                                float scale);

struct MarkBounds {
    std::size_t node = 0;  // the first node holding a matching mark
    geometry::Rect rect{}; // the union of every matching mark's boxes, laid out at scale 1
};
// Where the marks whose key lies under `selector` are, for revealing or following them. With an
// owner key only nodes whose parent's path has that segment take part.
std::optional<MarkBounds> mark_bounds(const RuntimeCore& rt, std::optional<std::string_view> owner,
                                      std::string_view selector);
// The same over another node list (a build not yet applied), looking only at `candidates`
// (node indices, ascending) when given.
std::optional<MarkBounds> mark_bounds(const RuntimeCore& rt, std::span<const Node> nodes,
                                      const std::vector<std::uint32_t>* candidates,
                                      std::optional<std::string_view> owner, std::string_view selector);

// The index of the link of node `i` under the window point.
std::optional<std::size_t> link_at(const RuntimeCore& rt, std::size_t i, float x, float y);

struct LinkState {
    bool hovered = false;
    std::size_t hovered_index = 0;
    bool pressed = false;
    bool focused = false;
    std::size_t focused_index = 0;
};
LinkState hovered_link(const RuntimeCore& rt, std::size_t i);

// Runs the link handler of the live element at `path` with the target of its link `n`.
bool activate_link(RuntimeCore& rt, std::string_view path, std::size_t n, el_tx::Tx& cx);
bool activate_link_secondary(RuntimeCore& rt, std::string_view path, std::size_t n, el::PointF point,
                             el_tx::Tx& cx);
// Activates the focused link of node `i`, when it still has one at that index.
bool activate_focused_link(RuntimeCore& rt, std::size_t i, el_tx::Tx& cx);

// A point to click for `target`: the centre of an element named by key or path, else of the
// first box of the first link with that target, else of the first mark it selects.
std::optional<std::array<float, 2>> link_probe(const RuntimeCore& rt, std::string_view target);

} // namespace quarn::runtime::links
