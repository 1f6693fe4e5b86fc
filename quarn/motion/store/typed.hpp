#pragma once
// Typed reads of the animation store: a property's lanes read back as its value type.
// Writes are `AnimationStore::set_value` and `AnimationStore::animate_value`.

#include <array>
#include <optional>

#include "quarn/motion/store/store.hpp"
#include "quarn/motion/value.hpp"

namespace quarn_motion::store::typed {

// The current value lanes (as of the last tick or jump) read back; none without a track.
template <value::animatable T>
std::optional<T> current(const AnimationStore& store, NodeId node, PropKey prop) {
    const auto track = store.find(node, prop);
    if (!track)
        return std::nullopt;
    constexpr std::size_t n = value::Animatable<T>::LANES;
    store.check_lanes(*track, n);
    const auto lanes = store.values_of(store.handle(*track));
    return value::Animatable<T>::read_lanes(*lanes);
}

// Where the property comes to rest after every queued request; none without a track.
template <value::animatable T>
std::optional<T> target(const AnimationStore& store, NodeId node, PropKey prop) {
    const auto track = store.find(node, prop);
    if (!track)
        return std::nullopt;
    constexpr std::size_t n = value::Animatable<T>::LANES;
    store.check_lanes(*track, n);
    std::array<float, n> lanes{};
    store.final_targets(store.handle(*track), lanes);
    return value::Animatable<T>::read_lanes(lanes);
}

inline std::optional<float> current_f32(const AnimationStore& s, NodeId node, PropKey prop) {
    return current<float>(s, node, prop);
}
inline std::optional<value::Vec2> current_vec2(const AnimationStore& s, NodeId node, PropKey prop) {
    return current<value::Vec2>(s, node, prop);
}
inline std::optional<value::Rect> current_rect(const AnimationStore& s, NodeId node, PropKey prop) {
    return current<value::Rect>(s, node, prop);
}
inline std::optional<value::SrgbColor> current_color(const AnimationStore& s, NodeId node, PropKey prop) {
    return current<value::SrgbColor>(s, node, prop);
}
inline std::optional<float> target_f32(const AnimationStore& s, NodeId node, PropKey prop) {
    return target<float>(s, node, prop);
}
inline std::optional<value::Vec2> target_vec2(const AnimationStore& s, NodeId node, PropKey prop) {
    return target<value::Vec2>(s, node, prop);
}
inline std::optional<value::Rect> target_rect(const AnimationStore& s, NodeId node, PropKey prop) {
    return target<value::Rect>(s, node, prop);
}
inline std::optional<value::Corners> target_corners(const AnimationStore& s, NodeId node, PropKey prop) {
    return target<value::Corners>(s, node, prop);
}
inline std::optional<value::SrgbColor> target_color(const AnimationStore& s, NodeId node, PropKey prop) {
    return target<value::SrgbColor>(s, node, prop);
}

// True when (node, prop) has a track and that track is active (moving or waiting).
inline bool is_track_live(const AnimationStore& s, NodeId node, PropKey prop) {
    const auto track = s.find(node, prop);
    return track && s.is_active(*track);
}

// A two-lane property evaluated fresh at the node's clock time, main curves and overlays.
inline std::optional<value::Vec2> sample_vec2(const AnimationStore& s, NodeId node, PropKey prop) {
    const auto track = s.find(node, prop);
    if (!track)
        return std::nullopt;
    s.check_lanes(*track, 2);
    std::array<float, 2> values{}, velocities{};
    s.sample_track(s.handle(*track), values, velocities);
    return value::Vec2{values[0], values[1]};
}

} // namespace quarn_motion::store::typed
