#pragma once
// Sticky elements and kept places. A handler may ask that an element keep its place on screen
// while the content around it changes (rows inserted above, keys of a list changing): the
// place it was last drawn at is captured as a request on its scroll container and applied
// again every frame until the user scrolls or another capture replaces it. Also what the
// other passes ask about sticky elements: whether a stuck header already shows an element or
// how much of the view it covers, a node's sticky setting, and the soft edge fades a node
// inherits from its ancestors. What paint left from the last frame (drawn rects, sticky
// shifts) is read only while it describes the current node list.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/core/scroll.hpp"

namespace quarn::runtime::scroll {

// Positions an edge without a fade takes.
inline constexpr float NO_FADE_EDGE = 1'000'000.0f;

// Captures each key's element where it was last drawn in its nearest vertical scroll
// container, replacing that container's requests and reveal records; empties `keys`.
void update_sticky(RuntimeCore& rt, std::vector<std::string>& keys);

// Applies the kept places after a measure: a kept row of a virtual list that is no longer
// mounted puts the container where the row stands at its captured distance; a mounted element
// is put back after paint. Measures again through `remeasure` (at most three times) when a
// list must mount other rows.
void apply_scroll_requests(RuntimeCore& rt, const std::function<void()>& remeasure);

// A node's sticky setting: the offset's bits, the flag and the edge (2 for a node that does not
// stick vertically). A kept place anchored on the node makes it stick at the top where it was.
struct Spec {
    std::uint32_t value = 0;
    std::uint8_t flag = 0;
    std::uint8_t edge = 2;
    bool operator==(const Spec&) const = default;
};
Spec sticky_spec(const RuntimeCore& rt, std::size_t i);

// How a node sticks: its own setting, or the top at the captured place while a kept place
// is anchored on it. None for a node that does not stick.
std::optional<el::StickySpec> sticking(const RuntimeCore& rt, std::size_t i);

// How far sticking moves node `i` itself (points; x for the left edge, y otherwise) against
// its nearest scroll container on that axis; its ancestors' shifts are not counted. Zeros for
// a node that does not stick or has no container.
std::array<float, 2> sticky_shift(const RuntimeCore& rt, std::size_t i);

// Whether a reveal record's element still sits in the container it scrolled.
bool sticky_target(const RuntimeCore& rt, const scroll::RevealRecord& r);

// Whether the element `key` names, or one inside it, is still moving into place: its frame or
// path travel animates, its growth track has not settled (more than 1/128 from its goal, faster
// than 0.5, or with an allowance above 0.01 left), or its scroll glide is under way. Requests
// that wait for an element to arrive live on while this holds.
bool key_still_moving(const RuntimeCore& rt, std::string_view key);

// Whether the element `target_key` (key or key path) must be scrolled into view in the
// container at `container_key`, and how far stuck elements cover the container's top: an
// element riding on a stuck header that shows it whole needs nothing.
struct Pinned {
    bool needs_reveal = true;
    double cover = 0;
    bool operator==(const Pinned&) const = default;
};
Pinned sticky_pinned(const RuntimeCore& rt, std::string_view container_key, std::string_view target_key);

// The fade (width, edge position; device pixels) that `node` sees on one edge (0 left, 1 top,
// 2 right, 3 bottom) from the fades of `ancestor`'s parent and of every node from below
// `ancestor` down to `node`: a fade takes the edge over when it is at least as wide, or lies
// at least the current width away from it. `own` asks for what the node itself clips with.
struct Fade {
    float width = 0;
    float position = 0;
    bool operator==(const Fade&) const = default;
};
Fade edge_fade(const RuntimeCore& rt, std::size_t node, std::size_t ancestor, int edge, bool own);

// Whether `key` names node `n`: its key path, or a selector that picks it.
bool selects_node(const Node& n, std::string_view key);

} // namespace quarn::runtime::scroll
