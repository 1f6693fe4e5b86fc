/*
 * Reports whether a property's track is running, first starting one through the scene if its value
 * differs from the previous one.
 */
#include "quarn/quarn/runtime/paint/paint_tracks.hpp"

#include "quarn/motion/scene/props.hpp"

namespace quarn::runtime::paint_tracks {

bool ready_from_rest(quarn_motion::scene::Scene& scene, std::uint64_t id, quarn_motion::scene::PropKey key,
                     std::uint8_t motion_class, float value, float previous) {
    if (scene.ready_from_rest(id, key))
        return true;
    // An unchanged value must not start a track.
    if (value == previous)
        return false;
    quarn_motion::scene::props::animate_f32(scene, id, key, motion_class, value);
    return true;
}

} // namespace quarn::runtime::paint_tracks
