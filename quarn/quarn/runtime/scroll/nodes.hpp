#pragma once
// Small reads of a node that the scroll step, reveals and the wheel share.

#include <cstddef>

#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/scroll/scroll_state.hpp"
#include "quarn/quarn/runtime/types/node.hpp"

namespace quarn::runtime::scroll {

// The scroll state of node i, none while it has none.
inline scroll_offset::ScrollState* state_at(RuntimeCore& rt, std::size_t i) {
    const auto it = rt.scroll_states.find(rt.nodes[i].stamp);
    return it == rt.scroll_states.end() ? nullptr : &it->second;
}

} // namespace quarn::runtime::scroll
