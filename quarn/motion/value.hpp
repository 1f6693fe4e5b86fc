#pragma once
// Values that animate as lanes. The animation store moves nothing but f32 lanes; a value
// type takes part by writing itself into a fixed number of lanes and reading itself back.
// The encodings make independent lanes move the way a designer expects: a rectangle moves
// its two corners, a colour moves through premultiplied OKLab so fading to transparent
// does not shift its hue.
//
// A type is animatable through a specialisation of `Animatable<T>` with
//     static constexpr std::size_t LANES;                 // 1..16
//     static void write_lanes(const T&, std::span<float>);
//     static T read_lanes(std::span<const float>);
// Fewer lanes than LANES stops the program.

#include <cmath>
#include <cstddef>
#include <span>

#include "base/check.hpp"
#include "quarn/geometry/geometry.hpp"

namespace quarn_motion::value {

template <class T>
struct Animatable;

template <class T>
concept animatable = requires {
    Animatable<T>::LANES;
};

// A pair of f32: an offset, a travel progress pair.
struct Vec2 {
    float x = 0.0f, y = 0.0f;
    bool operator==(const Vec2&) const = default;
};

using Rect = quarn::geometry::Rect;

// Four corner radii in their stored order.
struct Corners {
    float r[4] = {0, 0, 0, 0};
    bool operator==(const Corners&) const = default;
};

struct Lab {
    float l, a, b;
};

// The motion engine's colour: red, green and blue in sRGB encoding, straight alpha.
struct SrgbColor {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;

    // OKLab of the decoded (linear) red, green and blue.
    Lab to_oklab() const;
    bool operator==(const SrgbColor&) const = default;
};

// Linear sRGB to OKLab with the published matrices and single-precision cube roots.
Lab linear_to_oklab(float r, float g, float b);

// Rounds a value written into a motion trace to hundredths, halves away from zero.
float round_trace(float v);

namespace detail {
inline void need_lanes(std::size_t have, std::size_t want) {
    KESTRIN_ASSERT(have >= want, "range end index out of range for slice");
}
} // namespace detail

template <>
struct Animatable<float> {
    static constexpr std::size_t LANES = 1;
    static void write_lanes(const float& v, std::span<float> lanes) {
        detail::need_lanes(lanes.size(), LANES);
        lanes[0] = v;
    }
    static float read_lanes(std::span<const float> lanes) {
        detail::need_lanes(lanes.size(), LANES);
        return lanes[0];
    }
};

template <>
struct Animatable<Vec2> {
    static constexpr std::size_t LANES = 2;
    static void write_lanes(const Vec2& v, std::span<float> lanes) {
        detail::need_lanes(lanes.size(), LANES);
        lanes[0] = v.x;
        lanes[1] = v.y;
    }
    static Vec2 read_lanes(std::span<const float> lanes) {
        detail::need_lanes(lanes.size(), LANES);
        return {lanes[0], lanes[1]};
    }
};

template <>
struct Animatable<Rect> {
    static constexpr std::size_t LANES = 4;
    static void write_lanes(const Rect& v, std::span<float> lanes) {
        detail::need_lanes(lanes.size(), LANES);
        lanes[0] = v.x;
        lanes[1] = v.y;
        lanes[2] = v.x + v.width;
        lanes[3] = v.y + v.height;
    }
    static Rect read_lanes(std::span<const float> lanes) {
        detail::need_lanes(lanes.size(), LANES);
        return {lanes[0], lanes[1], lanes[2] - lanes[0], lanes[3] - lanes[1]};
    }
};

template <>
struct Animatable<Corners> {
    static constexpr std::size_t LANES = 4;
    static void write_lanes(const Corners& v, std::span<float> lanes) {
        detail::need_lanes(lanes.size(), LANES);
        for (std::size_t i = 0; i < 4; ++i)
            lanes[i] = v.r[i];
    }
    static Corners read_lanes(std::span<const float> lanes) {
        detail::need_lanes(lanes.size(), LANES);
        return {{lanes[0], lanes[1], lanes[2], lanes[3]}};
    }
};

template <>
struct Animatable<SrgbColor> {
    static constexpr std::size_t LANES = 4;
    // Premultiplied OKLab: (L·α, a·α, b·α, α), alpha as stored.
    static void write_lanes(const SrgbColor& v, std::span<float> lanes);
    // Transparent black when α ≤ 1e-6; else un-premultiplied, clamped and sRGB-encoded.
    static SrgbColor read_lanes(std::span<const float> lanes);
};

} // namespace quarn_motion::value
