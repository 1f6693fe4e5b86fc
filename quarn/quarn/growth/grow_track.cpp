#include "quarn/quarn/growth/grow_track.hpp"

#include <algorithm>
#include <cmath>

namespace quarn::growth {

namespace {

using quarn_motion::spring::Spring;

// Springs are checked on construction; a zero or broken duration in a `GrowthSpec` means as fast
// as a spring goes, never a stop.
Spring lasting(Spring s, float duration) {
    if (!(duration > 1e-6f))
        duration = 1e-6f;
    return Spring::make(std::min(duration, 9999.0f), std::clamp(s.bounce, -0.999f, 0.999f));
}

// `s.sample(from, velocity, to, STEP)`, to the bit. For a critically damped spring, the usual
// one, the decay over a step is worked out once per duration instead of at every step of every
// row; the other springs take the motion engine's own sampling.
quarn_motion::spring::State sample_step(const Spring& s, float from, float velocity, float to) {
    const float x0 = from - to;
    const float zeta = s.bounce >= 0.0f ? 1.0f - s.bounce : 1.0f / (s.bounce + 1.0f);
    if ((velocity == 0.0f && x0 == 0.0f) || !(std::fabs(zeta - 1.0f) < 1e-4f))
        return s.sample(from, velocity, to, STEP);
    const float omega = 6.2831855f / s.duration;
    thread_local float last_omega = 0, decay = 0;
    if (omega != last_omega) {
        decay = quarn_motion::spring::fast_exp(-(omega * STEP));
        last_omega = omega;
    }
    // The motion engine's critically damped coefficients, term for term.
    const float w = omega * x0;
    const float b = velocity + w;
    const float p = b - w;
    const float q = -(omega * b);
    return {to + (x0 + b * STEP) * decay, (q * STEP + p) * decay};
}

// Samples toward `to` without passing it: a growth that reaches its goal stops there.
void follow(GrowTrack& t, const Spring& s, float to) {
    const float diff = to - t.value;
    const quarn_motion::spring::State next = sample_step(s, t.value, t.velocity, to);
    t.velocity = next.velocity;
    t.value = next.value;
    if (diff >= 0 && t.value >= to) {
        t.value = to;
        t.velocity = 0;
    } else if (diff <= 0 && t.value <= to) {
        t.value = to;
        t.velocity = 0;
    }
}

} // namespace

void GrowTrack::set_kind(bool is_limited, bool in_spring_mode, const KindSpec& spec) {
    limited = is_limited;
    spring_mode = in_spring_mode;
    custom = spec.custom && !is_limited;
    spring = spec.spring;
    limit = custom ? spec.limit : std::numeric_limits<float>::infinity();
}

float GrowTrack::step(const GrowConfig& config, bool slow, float base_duration, Spring base) {
    const Spring stepping =
        lasting(base, std::max(base_duration, min_duration) * std::max(config.duration_factor, 0.05f));
    const float toward = jump ? jump_target : goal;
    const float diff = toward - value;
    float lag = 0;
    // A step of the capped follower heads for the goal and may carry the value past the jump
    // target by more than 1: past it toward the goal counts as reached.
    const bool passed = (goal - jump_target) * (value - jump_target) > 0;
    if (jump && (std::fabs(diff) < 1 || passed)) {
        value = goal;
        velocity = 0;
        jump = false;
    } else if (std::fabs(diff) <= REST_DISTANCE && std::fabs(velocity) < REST_SPEED) {
        value = goal;
        velocity = 0;
    } else {
        if (custom && !limited) {
            follow(*this, lasting(spring, spring.duration), toward);
        } else if (spring_mode) {
            follow(*this, lasting(stepping, stepping.duration * std::max(std::sqrt(distance / 300.0f), 1.0f)),
                   goal);
        } else {
            const float s = sample_step(stepping, value, velocity, goal).value;
            float cap = std::fabs(diff) > 240 ? 960.0f : 690.0f;
            if (slow && cap > 450)
                cap = 450;
            // The ramp from rest: past 2.2 / 28.2 s it exceeds every cap (112.5 e^2.2 > 1000).
            if (28.2f * elapsed < 2.2f)
                cap = std::min(cap, 112.5f * std::exp(28.2f * elapsed));
            if (limited && diff > 0 && diff < 36)
                cap = std::min(cap, (0.085f * diff + 0.65f * std::min(0.25f * diff, 1.0f)) * 60.0f *
                                        config.speed_factor);
            const float length = std::min(std::max(cap, std::min(std::fabs(velocity) - 7.5000005f,
                                                                 std::sqrt(3600.0f * std::fabs(diff)))),
                                          14.0f * std::fabs(diff) + 3.0f) *
                                 STEP;
            const float d = std::clamp(s - value, -length, length);
            if ((diff >= 0 && diff <= d) || (diff < 0 && diff >= d)) {
                value += diff;
                velocity = 0;
            } else {
                value += d;
                velocity = d / STEP;
            }
        }
        elapsed += STEP;
        lag = std::max(goal - value, 0.0f);
    }
    return keep_allowance(config, lag);
}

float GrowTrack::step_until(const GrowConfig& config, float left) {
    const float toward = jump ? jump_target : goal;
    const float diff = toward - value;
    float lag = 0;
    // Landing: the time is up within this step, or a jump reached the height past which the
    // growth isn't seen.
    if (!(left > STEP * 1.001f) || (jump && std::fabs(diff) < 1)) {
        value = goal;
        velocity = 0;
        jump = false;
    } else if (std::fabs(diff) <= REST_DISTANCE && std::fabs(velocity) < REST_SPEED) {
        // At rest, as a plain step leaves it: no time passes for its growth.
        value = goal;
        velocity = 0;
    } else {
        // Hermite from (value, speed) to (toward, 0) over `left`: the speed carried in counts
        // only toward the goal and only as much as keeps the path from passing it.
        float speed = velocity;
        if (diff == 0 || speed * diff < 0)
            speed = 0;
        else if (std::fabs(speed) * left > 3 * std::fabs(diff))
            speed = 3 * diff / left;
        const float m = speed * left;
        const float s = STEP / left;
        const float s2 = s * s;
        const float s3 = s2 * s;
        const float h10 = s3 - 2 * s2 + s;
        const float h01 = 3 * s2 - 2 * s3;
        const float d10 = 3 * s2 - 4 * s + 1;
        const float d01 = 6 * s - 6 * s2;
        value = value + h10 * m + h01 * diff;
        velocity = (d10 * m + d01 * diff) / left;
        elapsed += STEP;
        lag = std::max(goal - value, 0.0f);
    }
    return keep_allowance(config, lag);
}

float GrowTrack::keep_allowance(const GrowConfig& config, float lag) {
    if (custom && !limited) {
        allowance = std::min(config.max_allowance, 1.5f * lag);
    } else {
        const float a =
            lag > 0.25f ? std::min(config.max_allowance, std::max(config.min_allowance, 1.5f * lag)) : 0.0f;
        allowance = a > allowance ? std::min(allowance + 1.2500001f, a)
                                  : std::max(allowance - config.allowance_decay * STEP, a);
    }
    return allowance;
}

bool GrowTrack::moving() const {
    return std::fabs(value - goal) > REST_DISTANCE || std::fabs(velocity) > REST_SPEED ||
           allowance > REST_ALLOWANCE;
}

void GrowTrack::reset() { *this = GrowTrack{}; }

} // namespace quarn::growth
