#pragma once
// Whether a flattened node belongs to a selection scope: its nearest strict ancestor that is a
// selection root must be the scope's node. Works over any node list whose records carry an
// optional parent index; the caller says which nodes are selection roots.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/check.hpp"

namespace quarn::runtime::selectable {

// With a scope, walk up from node i's parent to the first selection root and answer whether
// it is the scope (node i's own flag does not count; running out at the top is false).
// Without a scope, only the fallback node is inside.
template <class Nodes, class IsRoot>
bool under_scope_root(const Nodes& nodes, std::size_t i, std::optional<std::size_t> scope,
                      std::size_t fallback, IsRoot is_root) {
    if (!scope)
        return i == fallback;
    KESTRIN_ASSERT(i < nodes.size(), "node index past the end");
    // A tree has fewer links than nodes; more steps than that means a cycle.
    for (std::size_t steps = 0; steps < nodes.size(); ++steps) {
        const auto& parent = nodes[i].parent;
        if (!parent)
            return false;
        KESTRIN_ASSERT(*parent < nodes.size(), "parent index past the end");
        i = static_cast<std::size_t>(*parent);
        if (is_root(nodes[i]))
            return i == *scope;
    }
    KESTRIN_ASSERT(false, "parent links form a cycle");
    return false;
}

} // namespace quarn::runtime::selectable
