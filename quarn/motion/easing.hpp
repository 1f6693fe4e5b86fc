#pragma once
// Easing curves: maps from progress in [0, 1] to eased progress, after the CSS easing
// functions. Every evaluation gives the slope too, so an interrupted tween can hand its
// velocity on to the animation that replaces it.

#include <cstddef>
#include <cstdint>
#include <span>

namespace quarn_motion::easing {

// A value and its derivative with respect to progress.
struct Eval {
    float value;
    float slope;
    bool operator==(const Eval&) const = default;
};

// The two inner control points of a cubic Bézier from (0, 0) to (1, 1).
struct CubicBezier {
    float x1, y1, x2, y2;

    Eval eval_with_slope(float x) const;
    bool operator==(const CubicBezier&) const = default;
};

enum class StepPosition : std::uint8_t { JumpStart = 0, JumpEnd = 1, JumpNone = 2, JumpBoth = 3 };

// One stop of a piecewise-linear easing.
struct Stop {
    float x, y;
    bool operator==(const Stop&) const = default;
};

enum class EasingKind : std::uint8_t { Linear = 0, CubicBezier = 1, Steps = 2, Piecewise = 3 };

// A small copyable easing. A piecewise easing only refers to its stops: they are static data
// owned by whoever defines the easing and must outlive every copy.
struct Easing {
    EasingKind kind = EasingKind::Linear;
    StepPosition step_position = StepPosition::JumpStart;
    std::uint16_t step_count = 0;
    union {
        CubicBezier bezier;
        struct {
            const Stop* data;
            std::size_t size;
        } stops;
    };

    constexpr Easing() : bezier{0, 0, 1, 1} {}

    static constexpr Easing linear() { return {}; }
    static constexpr Easing cubic(CubicBezier b) {
        Easing e;
        e.kind = EasingKind::CubicBezier;
        e.bezier = b;
        return e;
    }
    static constexpr Easing cubic(float x1, float y1, float x2, float y2) { return cubic({x1, y1, x2, y2}); }
    static constexpr Easing steps(std::uint16_t count, StepPosition position) {
        Easing e;
        e.kind = EasingKind::Steps;
        e.step_count = count;
        e.step_position = position;
        return e;
    }
    static constexpr Easing piecewise(std::span<const Stop> stops) {
        Easing e;
        e.kind = EasingKind::Piecewise;
        e.stops = {stops.data(), stops.size()};
        return e;
    }

    std::span<const Stop> piecewise_stops() const { return {stops.data, stops.size}; }

    // The eased value and slope at progress x; x is not clamped here, each kind handles
    // progress outside [0, 1] itself.
    Eval eval_with_slope(float x) const;

    // Same kind and the same data; piecewise easings compare every stop.
    bool operator==(const Easing& other) const;
};

// cubic-bezier(0.42, 0, 0.58, 1): the looping patterns and the reduced-motion tween use it.
inline constexpr CubicBezier EASE_IN_OUT_BEZIER{0.42f, 0.0f, 0.58f, 1.0f};
inline constexpr Easing EASE_IN_OUT = Easing::cubic(EASE_IN_OUT_BEZIER);

// The CSS keywords.
inline constexpr Easing EASE = Easing::cubic(0.25f, 0.1f, 0.25f, 1.0f);
inline constexpr Easing EASE_IN = Easing::cubic(0.42f, 0.0f, 1.0f, 1.0f);
inline constexpr Easing EASE_OUT = Easing::cubic(0.0f, 0.0f, 0.58f, 1.0f);
inline constexpr Easing STEP_START = Easing::steps(1, StepPosition::JumpStart);
inline constexpr Easing STEP_END = Easing::steps(1, StepPosition::JumpEnd);

// The value of a CSS steps() easing at progress x.
float steps(std::uint16_t count, StepPosition position, float x);

// The piecewise-linear interpolation of `stops` (sorted by x) at x, with its slope.
// Stops out of order (first x above last x, or NaN there) stop the program.
Eval piecewise(std::span<const Stop> stops, float x);

} // namespace quarn_motion::easing
