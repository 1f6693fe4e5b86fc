#include "quarn/quarn/runtime/core/paint_order.hpp"

#include <algorithm>

#include "base/check.hpp"
#include "base/small_sort.hpp"

namespace quarn::runtime::frame {

PaintClass paint_class(bool anchored, std::uint8_t handler_paint_class, bool sticky_key,
                       std::uint8_t sticky_edge) {
    if (anchored || handler_paint_class != 2)
        return PaintClass::Raised;
    return sticky_key || sticky_edge != 3 ? PaintClass::Sticky : PaintClass::Ordinary;
}

namespace {

// Child lists as first-child and next-sibling tables; `n` stands for none. Entry 0 of
// `first` lists the roots, entry i + 1 the children of node i.
struct Children {
    std::vector<std::uint32_t> first, next;
    std::uint32_t n = 0;

    void link(std::span<const TreeLink> nodes, std::uint32_t i) {
        const std::uint32_t slot = nodes[i].parent ? *nodes[i].parent + 1 : 0;
        KESTRIN_ASSERT(slot <= i, "a node's parent comes after it");
        next[i] = first[slot];
        first[slot] = i;
    }
};

bool in(std::span<const std::uint32_t> sorted, std::uint32_t i) {
    return std::binary_search(sorted.begin(), sorted.end(), i);
}

// Preorder from `start` (inclusive), skipping raised nodes and their subtrees; a subtree walk
// stops when it climbs back to `top`, the whole-tree walk (`top` = n) when a root has no
// next sibling.
void walk(const Children& c, std::span<const TreeLink> nodes, std::span<const std::uint32_t> raised,
          std::uint32_t start, std::uint32_t top, std::vector<std::uint32_t>& order) {
    const std::uint32_t n = c.n;
    std::uint32_t i = start;
    while (i != n) {
        KESTRIN_ASSERT(i < n, "paint order walked past the node list");
        const bool skip = i != top && in(raised, i);
        if (!skip)
            order.push_back(i);
        if (!skip && c.first[i + 1] != n) {
            i = c.first[i + 1];
            continue;
        }
        // Climb until a node with a next sibling, stopping at the subtree's top.
        while (true) {
            if (i == top)
                return;
            if (c.next[i] != n) {
                i = c.next[i];
                break;
            }
            if (!nodes[i].parent)
                return;
            i = *nodes[i].parent;
            KESTRIN_ASSERT(i < n, "paint order walked past the node list");
        }
    }
}

} // namespace

void paint_order(std::span<const TreeLink> nodes, std::span<const PaintClass> classes,
                 std::vector<std::uint32_t>& raised, std::vector<std::uint32_t>& order) {
    const auto n = static_cast<std::uint32_t>(nodes.size());
    KESTRIN_ASSERT(classes.empty() || classes.size() == nodes.size(), "one paint class per node");
    Children c{std::vector<std::uint32_t>(n + 1, n), std::vector<std::uint32_t>(n, n), n};
    for (const TreeLink& l : nodes)
        KESTRIN_ASSERT(!l.parent || *l.parent < n, "paint order: parent index out of range");
    if (classes.empty()) {
        for (std::uint32_t i = n; i-- > 0;)
            c.link(nodes, i);
    } else {
        for (const PaintClass pass : {PaintClass::Raised, PaintClass::Sticky, PaintClass::Ordinary})
            for (std::uint32_t i = n; i-- > 0;)
                if (classes[i] == pass)
                    c.link(nodes, i);
    }
    base::sort_small(raised);
    raised.erase(std::unique(raised.begin(), raised.end()), raised.end());
    for (const std::uint32_t r : raised)
        KESTRIN_ASSERT(r < n, "paint order: raised node index out of range");

    order.clear();
    if (n > 0)
        walk(c, nodes, raised, c.first[0], n, order);
    for (const std::uint32_t r : raised)
        walk(c, nodes, raised, r, r, order);

    bool identity = order.size() == n;
    for (std::uint32_t k = 0; identity && k < n; ++k)
        identity = order[k] == k;
    if (identity)
        order.clear();
}

} // namespace quarn::runtime::frame
