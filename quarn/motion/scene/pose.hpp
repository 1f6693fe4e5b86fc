#pragma once
// What painting draws of one scene node this frame.

#include <cstdint>
#include <optional>

#include "quarn/motion/value.hpp"

namespace quarn_motion::scene {

using NodeId = std::uint64_t;

// A clip mask: insets from the left, top, right and bottom edges, then one corner radius
// per inset in the same order.
struct Mask {
    float inset[4] = {0, 0, 0, 0};
    float radius[4] = {0, 0, 0, 0};

    bool is_none() const {
        for (int i = 0; i < 4; ++i)
            if (inset[i] != 0.0f || radius[i] != 0.0f)
                return false;
        return true;
    }
    bool operator==(const Mask&) const = default;
};

// Pose flag bits.
inline constexpr std::uint32_t POSE_CHANGED = 1u << 0;
inline constexpr std::uint32_t POSE_CARRIED = 1u << 1;
inline constexpr std::uint32_t POSE_MASKED = 1u << 3;
inline constexpr std::uint32_t POSE_BLURRED = 1u << 4;
inline constexpr int POSE_RUNNING_SHIFT = 8;  // bits 8..15: aspects of the node's own running tracks
inline constexpr int POSE_CARRIED_SHIFT = 16; // bits 16..23: aspects running in its ancestors

struct Pose {
    std::optional<NodeId> parent;
    std::uint32_t phase = 1;            // 0 entering, 1 present, 2 leaving
    std::uint32_t phase_generation = 0; // the leaving generation; meaningful only when leaving
    NodeId id = 0;
    value::Rect rect;                 // world points with offsets, snapped to 1/64 device pixel
    float anchor_x = 0, anchor_y = 0; // world point about which scale and rotation apply
    value::Corners corners;
    value::SrgbColor fill;
    Mask mask;
    float opacity = 1.0f;
    float translate_x = 0, translate_y = 0;
    float scale_x = 1.0f, scale_y = 1.0f;
    float rotation = 0;
    float blur = 0; // 0, or at least 1/64
    std::uint32_t flags = 0;
    bool interactive = true;

    std::uint32_t running_aspects() const { return (flags >> POSE_RUNNING_SHIFT) & 0xFF; }
    std::uint32_t carried_aspects() const { return (flags >> POSE_CARRIED_SHIFT) & 0xFF; }
    bool operator==(const Pose&) const = default;
};

} // namespace quarn_motion::scene
