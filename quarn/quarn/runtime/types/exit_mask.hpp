#pragma once
// A leaving node stays in the node list until its exit ends, but takes no input, focus,
// scrolling or reports, and neither does anything inside it. The exit mask answers "is this
// node or an ancestor leaving?" from one byte per node while it describes the current list,
// and by walking parents through the scene otherwise. The resting mask tells which nodes the
// last paint left unseen.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quarn/motion/scene.hpp"
#include "quarn/quarn/runtime/types/node.hpp"

namespace quarn::runtime::exit_mask {

struct ExitMask {
    bool valid = false;
    std::uint64_t epoch = 0; // the apply epoch the bytes were built in
    std::vector<std::uint8_t> bytes;

    // Whether the bytes describe `node_count` nodes of apply epoch `epoch`.
    bool usable(std::uint64_t current_epoch, std::size_t node_count) const {
        return valid && epoch == current_epoch && bytes.size() == node_count;
    }
};

// Builds the mask for `nodes` (tree order) and marks it valid for `epoch`; its storage is
// reused.
void build(ExitMask& mask, std::span<const Node> nodes, const quarn_motion::scene::Scene& scene,
           std::uint64_t epoch);

// Whether node `i` or one of its ancestors is leaving (phase 2; not being in the scene does not
// count). Reads the mask when it is usable, else walks. `i` must be below the node count.
bool is_exiting(const ExitMask& mask, std::span<const Node> nodes, const quarn_motion::scene::Scene& scene,
                std::uint64_t epoch, std::size_t i);

// What the last paint left: each node's on-screen byte and accumulated opacity. They describe
// the current list only while `current` is set (a paint stored them and no apply came since).
struct LastPaint {
    bool current = false;
    std::span<const std::uint8_t> on_screen;
    std::span<const float> opacity;
};

// Per node, 1 when neither it nor anything inside it was on screen, or it was painted at an
// opacity below 1/512. Empty when the paint is not current or its lists don't match `nodes`.
std::vector<std::uint8_t> resting_mask(const LastPaint& paint, std::span<const Node> nodes);

} // namespace quarn::runtime::exit_mask
