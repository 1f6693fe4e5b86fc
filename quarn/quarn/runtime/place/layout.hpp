#pragma once
// Laying a flattened node list out through the layout engine: compute, fit aspect boxes,
// write the results back into the nodes (ids, locations, rects, insets, anchored placement),
// limit anchored boxes that fit on neither side of their target, and lay every text out again
// at its final width.

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>

#include "quarn/layout/tree.hpp"
#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/place/anchor.hpp"
#include "quarn/quarn/runtime/types/node.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::runtime::place {

// The space a window lays out in.
struct Space {
    float width = 0.0f; // the viewport, points
    float height = 0.0f;
    bool unbounded_height = false; // the window takes its height from its content
    float scale = 1.0f;            // device pixels per point
};

// Node id to position in the node list.
using IdIndex = IdMap<std::size_t>;

// The runtime's scroll offsets by node id, for placing anchored boxes beside scrolled targets.
class RuntimeScrolls final : public anchor::ScrollOffsets {
  public:
    explicit RuntimeScrolls(const RuntimeCore& rt) : rt_(rt) {}
    std::optional<std::array<float, 2>> offset(std::uint64_t node_id) const override;

  private:
    const RuntimeCore& rt_;
};

// What the write-back keeps beside the nodes: the key map (key path to node id) with the
// counter new keys take their ids from, the id index it rebuilds, and the scroll offsets that
// place anchored boxes beside scrolled targets.
struct Places {
    flatten::PathIds& key_ids;
    std::uint64_t& next_id;
    IdIndex& id_index;
    const anchor::ScrollOffsets* scrolls = nullptr;

    // The runtime's own maps.
    static Places of(RuntimeCore& rt, const anchor::ScrollOffsets* scrolls) {
        return {rt.key_ids, rt.next_node_id, rt.id_index, scrolls};
    }
    // The id of a key path, a fresh one for a new path.
    std::uint64_t id_of(std::string_view path);
};

// Writes the engine's results into `nodes` (tree order, parents first): each node without an
// id takes its key's; location (relative to the parent), size, rect in layout space and
// insets; an anchored node is placed beside its target. Rebuilds the id index.
void apply_layout(const layout::Tree& tree, std::span<Node> nodes, const Space& space, Places& places);

// Lays `nodes` out from `root`: the root in the viewport (width definite, height definite or,
// unbounded, max-content), text leaves measured by `text`.
void lay_out_tree(layout::Tree& tree, layout::NodeId root, std::span<Node> nodes,
                  text::text_system::TextSystem& text, const Space& space, Places& places);

// Lays a text node's text out in its content box (`width` × `height` points): wrapped at the
// width when it wraps, truncated to one line when it truncates and doesn't fit, else cut to its
// line limit and the height. Keeps the layout and the elision on the node.
void lay_out_text(float width, float height, float scale, text::text_system::TextSystem& text, Node& node);

} // namespace quarn::runtime::place
