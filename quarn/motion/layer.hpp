#pragma once
// Animation requests and the running curves they turn into.
//
// A `Layer` says how one lane should move (spring, tween, decay, instant jump or cubic).
// `Layer::start` fixes it into a `Curve`: a closed-form offset from the lane's target as a
// function of time, so that every later frame only evaluates it. `MotionSpec` is the whole
// request an element or the scene hands to the animation store.

#include <cstdint>
#include <limits>

#include "quarn/motion/easing.hpp"

namespace quarn_motion::spring {
struct Spring;
}

namespace quarn_motion::layer {

struct Curve;

enum class LayerKind : std::uint32_t { Spring = 0, Tween = 1, Decay = 2, None = 3, Cubic = 4 };

struct Layer {
    // Raw kind word; every value above 3 behaves as cubic.
    std::uint32_t kind = static_cast<std::uint32_t>(LayerKind::None);
    float duration = 0.0f;     // spring, tween, cubic: seconds
    float bounce = 0.0f;       // spring
    float rate = 0.0f;         // decay: per second
    float end_velocity = 0.0f; // cubic: units per second at the end
    easing::Easing easing;     // tween

    static Layer spring(float duration, float bounce);
    // A spring layer, or a none layer for the instant spring (1e-6 s, bounce 0).
    static Layer from_spring(const spring::Spring& s);
    static Layer tween(float duration, easing::Easing easing);
    static Layer decay(float rate);
    // A reference to one constant, as is `Curve::empty`: assigning a temporary built on the stack
    // reads it back wider than it was written, which stalls every lane reset.
    static const Layer& none();
    static Layer cubic(float duration, float end_velocity);

    // The kind this layer behaves as.
    LayerKind behaviour() const { return kind > 3 ? LayerKind::Cubic : static_cast<LayerKind>(kind); }
    bool is(LayerKind k) const { return behaviour() == k; }

    // Starts the motion at `start` (seconds) from `displacement` (value − target) with
    // `velocity`; the curve ends once position and velocity are within the epsilons of rest.
    Curve start(double start, float displacement, float velocity, float eps_pos, float eps_vel) const;
    // The same, written into `out` (a lane's running curve) in place.
    void start_into(Curve& out, double start, float displacement, float velocity, float eps_pos,
                    float eps_vel) const;

    // Same kind and the same fields of that kind.
    bool operator==(const Layer& other) const;
};

enum class CurveKind : std::uint8_t {
    Empty = 0,
    SpringUnder = 1,
    SpringCritical = 2,
    SpringOver = 3,
    Decay = 4,
    Tween = 5,
    Cubic = 6,
};

// The offset of a lane from its target, and its velocity.
struct Sample {
    float offset;
    float velocity;
};

// A running curve of one lane. Spring and decay curves (kinds 1 to 4) stop contributing at
// `end`; tween and cubic curves hold their final state after it.
struct Curve {
    easing::Easing easing; // kind 5 only
    double start = 0.0;    // seconds on the lane's clock
    double end = -std::numeric_limits<double>::infinity();
    float c[6] = {0, 0, 0, 0, 0, 0};
    CurveKind kind = CurveKind::Empty;

    static const Curve& empty();
    bool is_empty() const { return kind == CurveKind::Empty; }

    Sample sample(double t) const;
};

inline constexpr Layer NO_LAYER{};
inline const Layer& Layer::none() { return NO_LAYER; }
inline constexpr Curve EMPTY_CURVE{};
inline const Curve& Curve::empty() { return EMPTY_CURVE; }

enum class VelocityMode : std::uint32_t { Inherit = 0, Rest = 1, Given = 2 };

enum class Blend : std::uint8_t { Automatic = 0, Restart = 1, Additive = 2 };

// One animation request for a property.
struct MotionSpec {
    VelocityMode velocity_mode = VelocityMode::Inherit;
    float velocity = 0.0f; // used in mode `given`
    Layer layer;
    std::uint64_t token = 0; // completion token, 0 for none
    float delay = 0.0f;      // seconds; a positive delay queues the request
    Blend blend = Blend::Automatic;

    // Rewrites the layer for reduced motion, given the lane kind of the property.
    void reduce(std::uint8_t lane_kind);

    bool operator==(const MotionSpec& other) const;
};

} // namespace quarn_motion::layer
