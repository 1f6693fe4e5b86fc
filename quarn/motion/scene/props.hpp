#pragma once
// Typed property operations on scene nodes: read, set and animate one property of a node
// as an f32, a pair, a `Rect`, a colour or `Corners`. Each skips work that would change
// nothing, keeps the node's handle for a built-in key, dirties the node when the store
// changed something, and reports an intent to the trace.
//
// Every typed operation is a thin wrapper over the lane form below; the value types write
// and read their lanes through `value::Animatable`.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "quarn/motion/scene/scene.hpp"

namespace quarn_motion::scene::props {

using Lanes = std::array<float, store::MAX_LANES>;

// Aspect bits of a key: what painting must redo while it runs.
std::int32_t aspect_bits(PropKey k);
// The name tracing and tooling print for a key.
const char* name(PropKey k);
// The key's rest value as lanes (lanes past the listed ones are 0); false for keys without one.
bool rest_lanes(const Node& n, PropKey k, Lanes& out);

bool has_track(const Scene& s, std::uint32_t slot, PropKey k);

// ---- Lane forms ----
bool rest_equals_lanes(const Scene& s, std::uint32_t slot, PropKey k, std::span<const float> v);
void ensure_from_rest_lanes(Scene& s, std::uint32_t slot, PropKey k, std::uint8_t kind, std::size_t n);
void animate_by_slot_lanes(Scene& s, std::uint32_t slot, PropKey k, std::uint8_t kind, layer::MotionSpec spec,
                           std::span<const float> target);
// Current lanes of the track (its first n), else the rest value; none for an absent node or
// a key without one.
std::optional<Lanes> value_lanes(const Scene& s, NodeId id, PropKey k, std::size_t n);
void set_lanes(Scene& s, NodeId id, PropKey k, std::uint8_t kind, std::span<const float> v);
void toward_lanes(Scene& s, NodeId id, PropKey k, std::uint8_t kind, const layer::MotionSpec& spec,
                  std::span<const float> target, float intent_value);
// Jumps the property to the lanes, creating the track even when they equal the rest value.
void jump_lanes(Scene& s, std::uint32_t slot, PropKey k, std::uint8_t kind, std::span<const float> v);

// The velocity of a two-lane property at the node's clock time; none without a track.
std::optional<value::Vec2> velocity_vec2(const Scene& s, NodeId id, PropKey k);

// A spring as a motion spec: inherit velocity, no token, no delay, automatic blend.
layer::MotionSpec spring_spec(spring::Spring sp, float delay = 0.0f);

namespace detail {
template <class T>
std::array<float, value::Animatable<T>::LANES> lanes_of(const T& v) {
    std::array<float, value::Animatable<T>::LANES> out{};
    value::Animatable<T>::write_lanes(v, out);
    return out;
}
} // namespace detail

// ---- Typed forms ----

template <class T>
bool rest_equals(const Scene& s, std::uint32_t slot, PropKey k, const T& v) {
    return rest_equals_lanes(s, slot, k, detail::lanes_of(v));
}

template <class T>
void ensure_from_rest(Scene& s, std::uint32_t slot, PropKey k, std::uint8_t kind) {
    ensure_from_rest_lanes(s, slot, k, kind, value::Animatable<T>::LANES);
}

template <class T>
void animate_by_slot(Scene& s, std::uint32_t slot, PropKey k, std::uint8_t kind,
                     const layer::MotionSpec& spec, const T& target) {
    animate_by_slot_lanes(s, slot, k, kind, spec, detail::lanes_of(target));
}

template <class T>
std::optional<T> value(const Scene& s, NodeId id, PropKey k) {
    constexpr std::size_t n = value::Animatable<T>::LANES;
    const auto lanes = value_lanes(s, id, k, n);
    if (!lanes)
        return std::nullopt;
    return value::Animatable<T>::read_lanes(std::span<const float>(lanes->data(), n));
}

template <class T>
void set(Scene& s, NodeId id, PropKey k, std::uint8_t kind, const T& v) {
    set_lanes(s, id, k, kind, detail::lanes_of(v));
}

template <class T>
void spring_toward(Scene& s, NodeId id, PropKey k, std::uint8_t kind, const T& target, float duration,
                   float bounce) {
    const spring::Spring sp{duration, bounce};
    toward_lanes(s, id, k, kind, spring_spec(sp), detail::lanes_of(target),
                 sp == spring::INSTANT ? 0.0f : duration);
}

template <class T>
void transition_toward(Scene& s, NodeId id, PropKey k, std::uint8_t kind, const layer::MotionSpec& spec,
                       const T& target) {
    toward_lanes(s, id, k, kind, spec, detail::lanes_of(target), intent_value(spec));
}

// Animates a one-lane property toward `target` with the node's spec for the motion class
// (`Scene::class_motion`), starting from the rest value when there is no track. Nothing
// happens when the track already heads within 0.001 of the target, or when there is no track
// and the rest value equals the target.
void animate_f32(Scene& s, NodeId id, PropKey k, std::uint8_t motion_class, float target);

// The names other parts of the framework use.
inline std::optional<float> value_f32(const Scene& s, NodeId id, PropKey k) { return value<float>(s, id, k); }
inline std::optional<value::Vec2> value_vec2(const Scene& s, NodeId id, PropKey k) {
    return value<value::Vec2>(s, id, k);
}
inline std::optional<value::Rect> value_rect(const Scene& s, NodeId id, PropKey k) {
    return value<value::Rect>(s, id, k);
}
inline std::optional<value::SrgbColor> value_color(const Scene& s, NodeId id, PropKey k) {
    return value<value::SrgbColor>(s, id, k);
}
inline void spring_f32(Scene& s, NodeId id, PropKey k, std::uint8_t kind, float target, float duration,
                       float bounce) {
    spring_toward(s, id, k, kind, target, duration, bounce);
}
inline void spring_color(Scene& s, NodeId id, PropKey k, std::uint8_t kind, const value::SrgbColor& target,
                         float duration, float bounce) {
    spring_toward(s, id, k, kind, target, duration, bounce);
}
inline void transition_f32(Scene& s, NodeId id, PropKey k, std::uint8_t kind, const layer::MotionSpec& spec,
                           float target) {
    transition_toward(s, id, k, kind, spec, target);
}

} // namespace quarn_motion::scene::props
