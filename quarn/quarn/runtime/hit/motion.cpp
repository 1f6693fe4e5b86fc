/*
 * Tells whether anything is still moving by reading two sources in the runtime core: the live
 * tracks of the scene's store and the scroll states. The three queries change nothing, and
 * has_running_motion builds on layout_in_motion by adding elements that are leaving.
 */
#include "quarn/quarn/runtime/hit/motion.hpp"

#include "quarn/motion/store/typed.hpp"

namespace quarn::runtime::hit {

namespace {

bool scroll_moving(const scroll::ScrollState& s) {
    return s.glide_y_active || s.glide_x_active || s.rows_busy;
}

bool moves_layout(quarn_motion::store::PropKey p) {
    namespace key = quarn_motion::scene::key;
    return p == key::FRAME || p == key::OFFSET || p == key::TRAVEL;
}

} // namespace

bool layout_in_motion(const RuntimeCore& rt) {
    const auto& store = rt.scene.store;
    for (const std::uint32_t t : store.active)
        if (store.tracks[t].live && moves_layout(store.tracks[t].prop))
            return true;
    for (const auto& [id, s] : rt.scroll.states)
        if (scroll_moving(s))
            return true;
    return false;
}

bool node_in_motion(const RuntimeCore& rt, std::size_t i) {
    namespace key = quarn_motion::scene::key;
    const auto& store = rt.scene.store;
    // Walks from the node up through its parents, since a moving ancestor carries the node along.
    // The bound check ends the walk at an index past the list, so such an `i` gives false.
    for (std::optional<std::uint64_t> at = i; at && *at < rt.nodes.size(); at = rt.nodes[*at].parent) {
        const std::uint64_t id = rt.nodes[*at].stamp;
        for (const quarn_motion::store::PropKey p : {key::FRAME, key::OFFSET, key::TRAVEL})
            if (quarn_motion::store::typed::is_track_live(store, id, p))
                return true;
        if (const auto s = rt.scroll.states.find(id); s != rt.scroll.states.end() && scroll_moving(s->second))
            return true;
    }
    return false;
}

bool has_running_motion(const RuntimeCore& rt) {
    if (layout_in_motion(rt))
        return true;
    const auto& store = rt.scene.store;
    // A presence track counts only while its node is in the Leaving phase; in another phase it
    // does not make the result true.
    for (const std::uint32_t t : store.active)
        if (store.tracks[t].live && store.tracks[t].prop == quarn_motion::scene::key::PRESENCE &&
            rt.scene.phase(store.tracks[t].node).tag ==
                static_cast<std::uint32_t>(quarn_motion::scene::Phase::Leaving))
            return true;
    return false;
}

} // namespace quarn::runtime::hit
