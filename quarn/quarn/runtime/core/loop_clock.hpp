#pragma once
// Per-element time scales on the motion clock, and keeping looping animations in step with
// the runtime clock when the motion scene falls behind it. Whenever a node's clock is rebased
// its loop track and word reveals move by the same amount, so nothing jumps.

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "quarn/motion/looping.hpp"
#include "quarn/motion/scene/scene.hpp"

namespace quarn::runtime::frame {

// Maps keyed by node id: the id times an odd constant, rotated, spreads sequential ids.
struct NodeIdHash {
    std::size_t operator()(std::uint64_t id) const {
        const std::uint64_t h = id * 0xf1357aea2e62a9c5ULL;
        return static_cast<std::size_t>((h << 26) | (h >> 38));
    }
};

struct WordStart {
    std::uint32_t word = 0;
    double start = 0; // on the node's clock
};

// The looping animations of the nodes, and the start times of revealing words.
struct LoopClocks {
    std::unordered_map<std::uint64_t, quarn_motion::looping::LoopTrack, NodeIdHash> loops;
    std::unordered_map<std::uint64_t, std::vector<WordStart>, NodeIdHash> word_reveals;

    // Moves a node's loop and word reveals by `d` seconds.
    void shift(std::uint64_t id, double d);
};

struct ScaleNode {
    std::optional<std::uint32_t> parent;
    std::uint64_t motion_id = 0;
    float own_scale = 1.0f;
};

// Extends `scales` to `nodes.size()` entries, from its current length on, and sets each node's
// clock to its effective scale: its own times its parent's. `appended` nodes (retained leaving
// ones after the built nodes) ignore their own scale and take their parent's.
void apply_node_time_scales(std::span<const ScaleNode> nodes, std::vector<float>& scales, bool appended,
                            quarn_motion::scene::Scene& scene, LoopClocks& clocks);

struct DriftState {
    bool initialised = false;
    double last_time = 0;
    double last_position = 0;
    double drift = 0;
};

// Adds the frame's lag of the scene behind the runtime clock (`position`: the scene time with
// this step's pending advance); when it passes 1/30 s the loops jump ahead by it, scaled by
// each node's clock, and the drift starts again. Sequences, which play once, stay put.
void compensate_clock_drift(DriftState& state, double time, float time_scale, double position,
                            const quarn_motion::store::AnimationStore& store, LoopClocks& clocks);

} // namespace quarn::runtime::frame
