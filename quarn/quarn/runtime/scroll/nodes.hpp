#pragma once
// Small reads of a node that the scroll step, reveals and the wheel share.

#include <cstddef>

#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/core/scroll.hpp"
#include "quarn/quarn/runtime/types/node.hpp"

namespace quarn::runtime::scroll {

inline float height_of(const types::Node& n) { return n.rect[3] - n.rect[1]; }
inline float width_of(const types::Node& n) { return n.rect[2] - n.rect[0]; }

// The scroll state of node i, none while it has none.
inline scroll::ScrollState* state_at(RuntimeCore& rt, std::size_t i) {
    const auto it = rt.scroll.states.find(rt.nodes[i].stamp);
    return it == rt.scroll.states.end() ? nullptr : &it->second;
}

} // namespace quarn::runtime::scroll
