#pragma once
// A window's outer frame moved and resized smoothly: four independent springs (x, y, width,
// height, in points), and the snap of a frame onto the device pixel grid. Time is the
// runtime's clock, seconds since its origin.

#include <array>
#include <cstdint>

namespace quarn::window {

using Frame4 = std::array<float, 4>; // x, y, width, height

struct FrameSpring {
    enum class Kind : std::uint32_t { None = 0, Spring = 1 };
    Kind kind = Kind::None;
    float duration = 0; // seconds
    float bounce = 0;
    friend bool operator==(const FrameSpring&, const FrameSpring&) = default;
};

struct FrameSample {
    Frame4 value{};
    Frame4 velocity{};
    friend bool operator==(const FrameSample&, const FrameSample&) = default;
};

// Each component rounded to the pixel grid at `scale` pixels per point, halves away from zero;
// sizes are rounded on their own, not the far edges.
Frame4 snap(Frame4 frame, float scale);

struct FrameAnim {
    double start = 0;
    Frame4 from{};
    Frame4 velocity{};
    Frame4 target{};
    double settle = 0;
    FrameSpring spring;

    // The frame at time t; the target, at rest, once settled or without a spring.
    FrameSample sample(double t) const;
    // A new animation from where `running` is at t (or from `current` at rest) to `target`,
    // lasting until every component rests within a quarter point.
    static FrameAnim retarget(const FrameAnim* running, FrameSpring spring, Frame4 current, Frame4 target,
                              double t);
    // The window was moved from outside: carry on from the new place.
    void shift(float dx, float dy);
};

} // namespace quarn::window
