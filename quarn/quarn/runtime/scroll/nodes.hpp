#pragma once
// Small reads of a node and its container that the scroll step, reveals, growth rows and the
// wheel share.

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/core/scroll.hpp"
#include "quarn/quarn/runtime/types/node.hpp"

namespace quarn::runtime::scroll {

// The scroll state of node i, none while it has none.
inline scroll::ScrollState* state_at(RuntimeCore& rt, std::size_t i) {
    const auto it = rt.scroll.states.find(rt.nodes[i].stamp);
    return it == rt.scroll.states.end() ? nullptr : &it->second;
}

// Whether the container at `path` holds an element in place or waits on a reveal.
inline bool names_container(const RuntimeCore& rt, std::string_view path) {
    return std::any_of(rt.scroll.holds.begin(), rt.scroll.holds.end(),
                       [&](const ScrollToRequest& r) { return r.container_key == path; }) ||
           std::any_of(rt.scroll.reveals.begin(), rt.scroll.reveals.end(),
                       [&](const RevealRecord& r) { return r.container_key == path; });
}

} // namespace quarn::runtime::scroll
