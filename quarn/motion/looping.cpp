/*
 * Evaluates repeating motion and one-shot sequences as functions of the time passed in, with no
 * per-frame stepping. `phase` turns the time since `start` into a cycle position, and `sample_at`,
 * `offset` and `pose` turn that into a scalar, a vector or a keyframe. Switching puts a spring in
 * curve 0, whose offset from `targets[0]` scales pulse, sway and drift; sequences use the
 * `stopped` flag instead. Times are absolute on one clock, so `shift` must move `start` and the
 * curves together.
 */
#include "quarn/motion/looping.hpp"

#include <algorithm>
#include <cmath>

#include "base/check.hpp"

namespace quarn_motion::looping {

namespace {

// The phase divides by the period, so zero or NaN here would spread into the sampled values.
void check_period(const LoopSpec& spec) {
    KESTRIN_ASSERT(std::isfinite(spec.period) && spec.period > 0.0,
                   "assertion failed: spec.period.is_finite() && spec.period > 0.0");
}

void check_delay(const LoopSpec& spec) {
    KESTRIN_ASSERT(std::isfinite(spec.delay) && spec.delay >= 0.0,
                   "assertion failed: spec.delay.is_finite() && spec.delay >= 0.0");
}

// The fractional part, in [0, 1).
double wrap(double v) {
    // `trunc` rounds toward zero, so a negative input leaves a negative fraction: -0.25 stays
    // -0.25 and the added 1 makes it 0.75.
    double f = v - std::trunc(v);
    if (f < 0.0)
        f += 1.0;
    return f;
}

// Folds a cycle into a rise and a fall: 0.25 gives 0.5, 0.5 gives 1 and 0.75 gives 0.5 again, so a
// pulse meets its own start when the phase wraps.
float triangle(float p) { return p < 0.5f ? 2.0f * p : 2.0f * (1.0f - p); }

float ease_in_out(float x) { return easing::EASE_IN_OUT_BEZIER.eval_with_slope(x).value; }

// The enable fade: critically damped, short enough not to lag a switch.
constexpr float FADE_DURATION = 0.18f;

} // namespace

LoopPattern LoopPattern::pulse(float from, float to) {
    LoopPattern p;
    p.kind = LoopKind::Pulse;
    p.from = {from, 0.0f};
    p.to = {to, 0.0f};
    return p;
}

LoopPattern LoopPattern::spin() { return {}; }

LoopPattern LoopPattern::sway(value::Vec2 from, value::Vec2 to) {
    LoopPattern p;
    p.kind = LoopKind::Sway;
    p.from = from;
    p.to = to;
    return p;
}

LoopPattern LoopPattern::drift(easing::Easing e, value::Vec2 from, value::Vec2 to) {
    LoopPattern p;
    p.kind = LoopKind::Drift;
    p.easing = e;
    p.from = from;
    p.to = to;
    return p;
}

LoopPattern LoopPattern::stop_keyframes(std::span<const easing::Stop> stops, float divisor, float phase_shift,
                                        float still, float extra) {
    LoopPattern p;
    p.kind = LoopKind::Keyframes;
    p.stops = stops;
    p.divisor = divisor;
    p.phase_shift = phase_shift;
    p.still = still;
    p.extra = extra;
    return p;
}

LoopPattern LoopPattern::sequence_of(std::span<const sequence::Keyframe> keyframes, double length) {
    LoopPattern p;
    p.kind = LoopKind::Sequence;
    p.keyframes = keyframes;
    p.length = length;
    return p;
}

// Drifts that differ only in their offsets share a tag; `operator==` is what tells them apart.
std::uint8_t LoopPattern::tag() const {
    switch (kind) {
    case LoopKind::Drift:
        return static_cast<std::uint8_t>(easing.kind);
    case LoopKind::Pulse:
        return 4;
    case LoopKind::Keyframes:
        return 5;
    case LoopKind::Sequence:
        return 6;
    case LoopKind::Spin:
        return 7;
    case LoopKind::Sway:
        return 8;
    }
    return 7;
}

// Compares just the fields the variant reads, so leftovers in the others can't make two patterns
// differ. Lists are compared by content, not by address.
bool LoopPattern::operator==(const LoopPattern& o) const {
    if (kind != o.kind)
        return false;
    switch (kind) {
    case LoopKind::Drift:
        return easing == o.easing && from == o.from && to == o.to;
    case LoopKind::Sway:
        return from == o.from && to == o.to;
    case LoopKind::Pulse:
        return from.x == o.from.x && to.x == o.to.x;
    case LoopKind::Keyframes:
        return divisor == o.divisor && phase_shift == o.phase_shift && still == o.still && extra == o.extra &&
               std::ranges::equal(stops, o.stops);
    case LoopKind::Sequence:
        return length == o.length && std::ranges::equal(keyframes, o.keyframes);
    case LoopKind::Spin:
        return true;
    }
    return false;
}

LoopTrack::LoopTrack(const LoopSpec& s, double now) : spec(s) {
    check_period(s);
    check_delay(s);
    targets[0] = 1.0f;
    start = now + s.delay;
}

// With period 2, phase offset 0.25 and 3 s since the start, a loop is at 0.25 + 1.5 = 1.75, which
// wraps to 0.75. Before the start it holds the phase offset. A sequence clamps at 1 instead of
// wrapping.
double LoopTrack::phase(double t) const {
    if (spec.pattern.kind == LoopKind::Sequence) {
        if (stopped)
            return 1.0;
        return std::clamp((t - start) / spec.period, 0.0, 1.0);
    }
    return wrap(phase_offset + std::max(t - start, 0.0) / spec.period);
}

float LoopTrack::enable(double t) const { return targets[0] + curves[0].sample(t).offset; }

bool LoopTrack::active(double t) const {
    if (spec.pattern.kind == LoopKind::Sequence)
        return !stopped && start <= t && t < start + spec.period;
    // A loop switched off keeps drawing until its fade has ended.
    const bool fading = !curves[0].is_empty() && t < curves[0].end;
    return (targets[0] > 0.0f && t >= start) || fading;
}

// Covers the wait during the delay, when `active` is false unless a fade is running.
bool LoopTrack::pending_start(double t) const { return targets[0] > 0.0f && !stopped && t < start; }

float LoopTrack::sample_at(bool still, double t, double shared) const {
    const LoopPattern& p = spec.pattern;
    // The resting values depend on neither the time nor the enable fade.
    if (still) {
        switch (p.kind) {
        case LoopKind::Spin:
            return 0.0f;
        case LoopKind::Sway:
        case LoopKind::Drift:
            return 1.0f;
        case LoopKind::Pulse:
            return p.from.x;
        case LoopKind::Keyframes:
            return p.still;
        case LoopKind::Sequence:
            return sequence::sequence_sample(p.keyframes, p.keyframes.empty() ? 0.0 : p.keyframes.back().time)
                .value;
        }
    }
    switch (p.kind) {
    case LoopKind::Spin:
        // Cycles to radians: a quarter of a cycle gives about 1.571.
        return static_cast<float>(phase(t)) * 6.2831855f;
    case LoopKind::Sway:
    case LoopKind::Drift:
        return 1.0f;
    case LoopKind::Pulse:
        // The fade scales only the distance from `from.x`, so a pulse switched off settles there.
        // From 0.4 to 1 with an eased value of 1 and the fade at 0.5, the result is 0.7.
        return p.from.x +
               enable(t) * (p.to.x - p.from.x) * ease_in_out(triangle(static_cast<float>(phase(t))));
    case LoopKind::Keyframes: {
        if (p.stops.empty())
            return 1.0f;
        // Uses the shared time rather than `phase(t)`, so this track's start, period and fade have
        // no effect here. A shared time of 3 with divisor 2 and shift 0.25 gives 1.25, which wraps
        // to 0.25.
        const auto m = static_cast<float>(wrap(shared / double(p.divisor) - double(p.phase_shift)));
        for (std::size_t i = 0; i < p.stops.size(); ++i) {
            const easing::Stop& s = p.stops[i];
            // Finds the first stop at or after `m`, which needs stops sorted by x. Between (0, 1)
            // and (0.5, 0.2), `m` = 0.25 gives 1 - 0.25 * 0.8 / 0.5 = 0.6. Before the first stop
            // and after the last, the nearest y holds.
            if (!(s.x >= m))
                continue;
            if (i == 0)
                return s.y;
            const easing::Stop& a = p.stops[i - 1];
            return a.y + (m - a.x) * (s.y - a.y) / std::max(s.x - a.x, 1e-6f);
        }
        return p.stops.back().y;
    }
    case LoopKind::Sequence: {
        const double last = p.keyframes.empty() ? 0.0 : p.keyframes.back().time;
        // The period stretches the list up to its last keyframe time; `length` isn't used here.
        // With a last time of 0.5 and a period of 2, one second after the start reads the list at
        // 0.25.
        return sequence::sequence_sample(p.keyframes, stopped ? last : phase(t) * last).value;
    }
    }
    return 1.0f;
}

std::optional<value::Vec2> LoopTrack::offset(bool still, double t) const {
    const LoopPattern& p = spec.pattern;
    if (p.kind != LoopKind::Sway && p.kind != LoopKind::Drift)
        return std::nullopt;
    // A still sway or drift rests halfway between its two ends.
    float m = 0.5f;
    if (!still) {
        const auto ph = static_cast<float>(phase(t));
        m = p.kind == LoopKind::Sway ? ease_in_out(ph) : p.easing.eval_with_slope(ph).value;
    }
    const float e = enable(t);
    // The fade scales the whole vector, so switching off brings the element back to zero offset,
    // not to `from`.
    return value::Vec2{e * (p.from.x + (p.to.x - p.from.x) * m), e * (p.from.y + (p.to.y - p.from.y) * m)};
}

std::optional<sequence::Keyframe> LoopTrack::pose(bool still, double t) const {
    const LoopPattern& p = spec.pattern;
    if (p.kind != LoopKind::Sequence)
        return std::nullopt;
    const double last = p.keyframes.empty() ? 0.0 : p.keyframes.back().time;
    const double s = (still || stopped) ? last : std::clamp((t - start) / spec.period, 0.0, 1.0) * last;
    return sequence::sequence_sample(p.keyframes, s);
}

void LoopTrack::enabled(bool on, double t) {
    const float want = on ? 1.0f : 0.0f;
    if (spec.pattern.kind == LoopKind::Sequence) {
        // Only a change from off to on restarts the sequence; repeating `enabled(true)` while it
        // plays changes nothing. This must be tested before `targets[0]` is overwritten below.
        if (on && targets[0] == 0.0f) {
            start = t + spec.delay; // switched back on: play again from the beginning
            stopped = false;
        } else if (!on) {
            stopped = true;
        }
    }
    if (want == targets[0])
        return;
    enable_layer = layer::Layer::spring(FADE_DURATION, 0.0f);
    // The old value and velocity are read before the target changes. Switching off at full gives a
    // displacement of 1 - 0 = 1 from the new target, so the fade begins at the value shown, even
    // when it reverses a running fade.
    const layer::Sample now = curves[0].sample(t);
    const float current = targets[0] + now.offset;
    targets[0] = want;
    curves[0] = enable_layer.start(t, current - want, now.velocity, enable_eps_pos, enable_eps_vel);
}

void LoopTrack::retime(const LoopSpec& next, double t) {
    check_period(next);
    // An equal spec leaves the track as it is, including its borrowed spans: the lists it already
    // points to must stay alive even if `next` brings equal copies.
    if (next == spec)
        return;
    if (spec.pattern.kind == LoopKind::Sequence || next.pattern.kind == LoopKind::Sequence) {
        *this = LoopTrack(next, t);
        return;
    }
    // Must run before `start` and `spec` change, as it reads both. A loop at phase 0.3 goes on
    // from 0.3 at the new speed, and a start still in the future is kept.
    phase_offset = phase(t);
    start = std::max(t, start);
    spec = next;
}

void LoopTrack::shift(double dt) {
    start += dt;
    for (layer::Curve& c : curves) {
        // Curves hold absolute times too; an empty curve's end of minus infinity stays as it is.
        c.start += dt;
        c.end += dt;
    }
}

} // namespace quarn_motion::looping
