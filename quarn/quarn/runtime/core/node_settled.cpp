/*
 * Runs a chain of tests on the old and new facts, the scene and the frame's id lists, where the
 * first sign of change refuses reuse.
 */
#include "quarn/quarn/runtime/core/node_settled.hpp"

#include <algorithm>

namespace quarn::runtime::frame {

bool node_settled(const SettleFacts& now, const SettleFacts& before, bool check_animating,
                  const quarn_motion::scene::Scene& scene, std::span<const std::uint64_t> launched,
                  std::span<const std::uint64_t> aspect_changes, std::optional<std::uint32_t> slot) {
    const std::uint64_t id = now.motion_id;
    // Exact comparison: a layout that moved by any amount must be painted afresh.
    if (id != before.motion_id || now.layout != before.layout)
        return false;
    if (check_animating && scene.store.is_node_animating(id))
        return false;
    using quarn_motion::scene::Phase;
    // A slot that is dead or now holds another id is dropped rather than refused, so the phase
    // lookup by id below decides instead.
    if (slot) {
        const quarn_motion::scene::Node& sn = scene.node(*slot);
        if (!sn.live || sn.id != id)
            slot.reset();
        else if (sn.phase != Phase::Present)
            return false;
    }
    if (!slot && scene.phase(id).tag != static_cast<std::uint32_t>(Phase::Present))
        return false;
    // The group flag comes from the old node and the other two from the new one, so the argument
    // order matters.
    if (before.group_rest || now.matched || now.looping)
        return false;
    if (std::find(launched.begin(), launched.end(), id) != launched.end() ||
        std::find(aspect_changes.begin(), aspect_changes.end(), id) != aspect_changes.end())
        return false;
    // Step 0 already counts as a reveal.
    return now.word_reveal_step < 0;
}

} // namespace quarn::runtime::frame
