/*
 * Changing a node's time scale can change what its clock reads, so the difference between the
 * readings before and after is passed to the shift of its stored start times. Drift compensation
 * instead accumulates the scene's lag across calls and moves only loop starts, leaving word
 * reveals alone.
 */
#include "quarn/quarn/runtime/core/loop_clock.hpp"

#include <algorithm>

#include "base/check.hpp"

namespace quarn::runtime::frame {

void LoopClocks::shift(std::uint64_t id, double d) {
    if (auto words = word_reveals.find(id); words != word_reveals.end())
        for (WordStart& w : words->second)
            w.start += d;
    if (auto loop = loops.find(id); loop != loops.end())
        loop->second.shift(d);
}

void apply_node_time_scales(std::span<const ScaleNode> nodes, std::vector<float>& scales, bool appended,
                            quarn_motion::scene::Scene& scene, LoopClocks& clocks) {
    KESTRIN_ASSERT(scales.size() <= nodes.size(), "more time scales than nodes");
    for (std::size_t i = scales.size(); i < nodes.size(); ++i) {
        const ScaleNode& node = nodes[i];
        const float own = appended ? 1.0f : node.own_scale;
        // Parents must come first: one without an entry yet counts as 1. An own scale of 0.5 under
        // a parent at 0.5 gives 0.25.
        const float parent = node.parent && *node.parent < scales.size() ? scales[*node.parent] : 1.0f;
        const float scale = own * parent;
        scales.push_back(scale);
        // The scale is pushed before this skip so that indices in `scales` still match `nodes`.
        if (appended && !scene.contains(node.motion_id))
            continue;
        const double before = scene.store.node_time(node.motion_id);
        scene.store.set_node_time_scale(node.motion_id, scale);
        const double d = scene.store.node_time(node.motion_id) - before;
        if (d != 0)
            clocks.shift(node.motion_id, d);
    }
}

void compensate_clock_drift(DriftState& state, double time, float time_scale, double position,
                            const quarn_motion::store::AnimationStore& store, LoopClocks& clocks) {
    constexpr double LIMIT = 1.0 / 30.0;
    if (state.initialised) {
        const double ran = (time - state.last_time) * static_cast<double>(time_scale);
        // The floor caps the credit from a scene running ahead, which would otherwise delay later
        // corrections. With time up 0.05, scale 1 and position up 0.01, drift reaches 0.04 and
        // passes the limit; a loop at node scale 0.5 then starts 0.02 earlier.
        state.drift = std::max(state.drift + ran - (position - state.last_position), -LIMIT);
    }
    state.initialised = true;
    state.last_time = time;
    state.last_position = position;
    if (state.drift <= LIMIT)
        return;
    const double d = state.drift;
    state.drift = 0;
    for (auto& [id, loop] : clocks.loops)
        if (loop.spec.pattern.tag() != 6)
            loop.start -= d * static_cast<double>(store.node_time_scale(id));
}

} // namespace quarn::runtime::frame
