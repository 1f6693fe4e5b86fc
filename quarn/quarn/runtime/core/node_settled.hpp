#pragma once
// Whether a node of the new tree may keep what was computed for its predecessor: nothing
// about it moves, animates, enters, leaves, travels or reveals.

#include <cstdint>
#include <optional>
#include <span>

#include "quarn/geometry/geometry.hpp"
#include "quarn/motion/scene/scene.hpp"

namespace quarn::runtime::frame {

// What the test reads of a node.
struct SettleFacts {
    std::uint64_t motion_id = 0;
    geometry::Rect layout{};
    bool group_rest = false;            // read on the old node
    bool matched = false;               // its shared record holds a matched id
    bool looping = false;               // its shared record holds a loop specification
    std::int32_t word_reveal_step = -1; // negative: no word reveal
};

// `check_animating`: the motion store holds tracks, so the node's own must be asked about.
// `launched` and `aspect_changes` are the frame's travelling nodes and image-aspect changes.
// `slot`, when known, is where the scene last held the node: checked, it spares a lookup by id.
bool node_settled(const SettleFacts& now, const SettleFacts& before, bool check_animating,
                  const quarn_motion::scene::Scene& scene, std::span<const std::uint64_t> launched,
                  std::span<const std::uint64_t> aspect_changes, std::optional<std::uint32_t> slot = {});

} // namespace quarn::runtime::frame
