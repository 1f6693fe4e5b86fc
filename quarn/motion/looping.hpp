#pragma once
// Motion that repeats while an element is shown (a spinner turns, a placeholder pulses, a
// hint sways, a shimmer drifts) or a keyframe sequence that plays once. Switching a track
// on or off fades its effect with a short spring, so stopping a loop never jumps.

#include <cstdint>
#include <optional>
#include <span>

#include "quarn/motion/easing.hpp"
#include "quarn/motion/layer.hpp"
#include "quarn/motion/sequence.hpp"
#include "quarn/motion/value.hpp"

namespace quarn_motion::looping {

enum class LoopKind : std::uint8_t { Drift, Pulse, Keyframes, Sequence, Spin, Sway };

// What a loop does. Build one with the factories; stop and keyframe lists are borrowed and
// must outlive the pattern.
struct LoopPattern {
    LoopKind kind = LoopKind::Spin;
    easing::Easing easing;               // drift
    value::Vec2 from, to;                // drift, sway; pulse uses from.x → to.x
    std::span<const easing::Stop> stops; // keyframes
    float divisor = 1.0f, phase_shift = 0.0f, still = 0.0f, extra = 0.0f; // keyframes
    std::span<const sequence::Keyframe> keyframes;                        // sequence
    double length = 0.0;                                                  // sequence

    static LoopPattern pulse(float from, float to);
    static LoopPattern spin();
    static LoopPattern sway(value::Vec2 from, value::Vec2 to);
    static LoopPattern drift(easing::Easing easing, value::Vec2 from, value::Vec2 to);
    static LoopPattern stop_keyframes(std::span<const easing::Stop> stops, float divisor, float phase_shift,
                                      float still, float extra = 0.0f);
    static LoopPattern sequence_of(std::span<const sequence::Keyframe> keyframes, double length);

    // The pattern's tag byte: 0..3 the drift's easing tag, then 4 pulse, 5 keyframes,
    // 6 sequence, 7 spin, 8 sway.
    std::uint8_t tag() const;

    // Same variant and the same data of that variant (every stop and keyframe compared).
    bool operator==(const LoopPattern& other) const;
};

struct LoopSpec {
    LoopPattern pattern;
    double period = 1.0; // seconds per cycle (or for the whole sequence); finite and > 0
    double delay = 0.0;  // seconds from creation or restart to the start; finite and ≥ 0

    bool operator==(const LoopSpec&) const = default;
};

inline constexpr std::size_t LOOP_CURVES = 16;

struct LoopTrack {
    layer::Layer enable_layer; // the layer of the enable fade
    // Curve and target 0 are the enable fade (target 1 on, 0 off); the others move along.
    layer::Curve curves[LOOP_CURVES];
    float targets[LOOP_CURVES] = {};
    float enable_eps_pos = 1.0f / 1024.0f;
    float enable_eps_vel = 10.0f / 1024.0f;
    LoopSpec spec;
    double start = 0.0;        // creation time + delay
    double phase_offset = 0.0; // cycles, in [0, 1); carried over by retime
    bool stopped = false;      // a sequence switched off

    // Stops the program unless the period is finite and positive and the delay finite and
    // not negative.
    LoopTrack(const LoopSpec& spec, double now);

    double phase(double t) const;
    bool active(double t) const;
    bool pending_start(double t) const;
    // The enable value at t: 0 off, 1 on, in between while fading.
    float enable(double t) const;

    // The scalar the pattern produces at t; `shared` is a time all tracks receive alike, so
    // elements with the same keyframes move in step. `still` asks for the resting pose.
    float sample_at(bool still, double t, double shared) const;
    // Offset of a sway or drift; none for the other variants.
    std::optional<value::Vec2> offset(bool still, double t) const;
    // The sampled keyframe of a sequence; none for the other variants.
    std::optional<sequence::Keyframe> pose(bool still, double t) const;

    void enabled(bool on, double t);
    // Replaces the spec, keeping the loop's phase where it can.
    void retime(const LoopSpec& spec, double t);
    // Moves the track in time (the node's clock was rebased).
    void shift(double dt);
};

} // namespace quarn_motion::looping
