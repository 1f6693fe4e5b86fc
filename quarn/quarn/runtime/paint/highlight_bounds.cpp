/*
 * Grows a caller's running bounds by the boxes of one text node's highlights that match a
 * selector. The node must have highlights and pass the owner filter before its keys are matched,
 * and boxes are requested last. Calling it node after node with the same outputs yields one union.
 */
#include "quarn/quarn/runtime/paint/highlight_bounds.hpp"

#include <algorithm>

#include "base/check.hpp"
#include "quarn/quarn/flight/selects.hpp"
#include "quarn/quarn/runtime/types/node_path.hpp"

namespace quarn::runtime::highlight_bounds {

void keyed_highlight_bounds(std::span<const types::Node> nodes, std::size_t i,
                            std::optional<std::string_view> owner_key, std::string_view selector,
                            std::optional<std::size_t>& first, std::optional<Rect>& bounds,
                            const BoxesOf& boxes_of) {
    KESTRIN_ASSERT(i < nodes.size(), "highlight bounds of a node outside the node list");
    const types::Node& node = nodes[i];
    if (!node.text || node.text->highlights.empty())
        return;
    if (node.parent && owner_key) {
        KESTRIN_ASSERT(*node.parent < nodes.size(), "node parent outside the node list");
        if (!types::has_segment(nodes[*node.parent].path, *owner_key))
            return;
    }
    const auto& highlights = node.text->highlights;
    // Matching comes before the boxes, so a node without a match costs no call to boxes_of.
    std::vector<bool> flagged(highlights.size(), false);
    bool any = false;
    for (std::size_t h = 0; h < highlights.size(); ++h) {
        const auto& key = highlights[h].key;
        flagged[h] = key && flight::selects_under(selector, node.path, *key);
        any = any || flagged[h];
    }
    if (!any)
        return;
    for (const HighlightBox& b : boxes_of(i)) {
        KESTRIN_ASSERT(b.highlight < flagged.size(), "highlight box of a highlight the node does not have");
        if (!flagged[b.highlight])
            continue;
        // Set by a box, not by the key match: a matching highlight without boxes leaves it empty.
        if (!first)
            first = i;
        if (!bounds) {
            bounds = b.rect;
        } else {
            Rect& r = *bounds;
            // {0, 0, 10, 10} joined with {5, -2, 20, 8} gives {0, -2, 20, 10}.
            r = {std::min(r[0], b.rect[0]), std::min(r[1], b.rect[1]), std::max(r[2], b.rect[2]),
                 std::max(r[3], b.rect[3])};
        }
    }
}

} // namespace quarn::runtime::highlight_bounds
