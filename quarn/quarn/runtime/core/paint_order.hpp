#pragma once
// The order in which paint visits the nodes when it differs from node order: sticky elements
// above their ordinary siblings, anchored ones above both, and travelling or escaping elements
// (the raised set) above everything, each raised subtree painted whole in its own turn.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quarn::runtime::frame {

// A node's place in the tree: nodes come in preorder, a parent before its children.
struct TreeLink {
    std::optional<std::uint32_t> parent;
};

// Paint class among siblings: ordinary, sticky, anchored (or painted apart by its handler).
enum class PaintClass : std::uint8_t { Ordinary = 0, Sticky = 1, Raised = 2 };

// The paint-class byte a handler record leaves at 2 unless it paints apart; the sticky edge is
// 3 for none.
PaintClass paint_class(bool anchored, std::uint8_t handler_paint_class, bool sticky_key,
                       std::uint8_t sticky_edge);

// Rewrites `order`: empty when node order is the paint order. `classes` is empty when no node
// is sticky, else one per node. `raised` may be unsorted and hold duplicates; it is sorted in
// place. An index out of range stops the program.
void paint_order(std::span<const TreeLink> nodes, std::span<const PaintClass> classes,
                 std::vector<std::uint32_t>& raised, std::vector<std::uint32_t>& order);

} // namespace quarn::runtime::frame
