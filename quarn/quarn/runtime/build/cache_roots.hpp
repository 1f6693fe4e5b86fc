#pragma once
// What the paint pass decides about cache roots before it walks: which subtrees change every
// frame and so are drawn afresh, the content key of each subtree (what hovering or pressing
// inside it changes), and the frame's global key (what changes every subtree's look at once:
// focus, the pointer's target, colours, fonts, pixel scale, selection and scrolling). A root
// is replayed from its texture only while its tag, made of these, stays the same.

#include <cstdint>
#include <span>
#include <vector>

#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/selectable/keyed_paths.hpp"
#include "quarn/quarn/runtime/types/exit_mask.hpp"

namespace quarn::runtime::build::cache_roots {

struct Plan {
    bool on = false; // some node is a cache root and the window caches
    std::uint64_t global = 0;
    // Per node, only while `on`: the node lies in a cache root's subtree; it or something
    // below it changes every frame; the sum of the interaction hashes of it and its subtree.
    std::vector<std::uint8_t> inside;
    std::vector<std::uint8_t> changing;
    std::vector<std::uint64_t> content;
};

// Fills `plan` for the current node list; `selected` are the frame's selected text ranges.
void plan(const RuntimeCore& rt, const exit_mask::ExitMask& mask,
          std::span<const selectable::NodeRange> selected, Plan& plan);

// The key of everything outside a subtree that changes how it is drawn.
std::uint64_t global_key(const RuntimeCore& rt, std::span<const selectable::NodeRange> selected);

// A root's tag: its content key with the frame's global key, the hover it inherits, where it
// is drawn (device rect) and the node list it was drawn from.
std::uint64_t tag(std::uint64_t content, std::uint64_t global, float inherited_hover, render::F4 rect,
                  std::uint64_t node_generation);

} // namespace quarn::runtime::build::cache_roots
