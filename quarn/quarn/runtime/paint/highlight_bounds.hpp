#pragma once
// Where a text node's keyed highlights are on screen: the union of the boxes of every highlight
// whose key lies under a selected key, for placing what follows a search or a flight onto them.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quarn/quarn/runtime/types/node.hpp"

namespace quarn::runtime::highlight_bounds {

// (min x, min y, max x, max y) in window coordinates.
using Rect = std::array<float, 4>;

struct HighlightBox {
    std::size_t highlight = 0;
    Rect rect{};
};

// The window boxes of node i's highlights, one per line box (ranges of a middle-elided text
// already mapped to the drawn text).
using BoxesOf = std::function<std::vector<HighlightBox>(std::size_t node)>;

// Adds node i's matching highlight boxes to `bounds` and sets `first` to i on the first match.
// `selector` names a highlight by its key, optionally after enclosing keys of the node's path
// ("row/match"). With an owner key, only a node whose parent's path has a segment equal to it
// takes part.
void keyed_highlight_bounds(std::span<const types::Node> nodes, std::size_t i,
                            std::optional<std::string_view> owner_key, std::string_view selector,
                            std::optional<std::size_t>& first, std::optional<Rect>& bounds,
                            const BoxesOf& boxes_of);

} // namespace quarn::runtime::highlight_bounds
