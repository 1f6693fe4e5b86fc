#pragma once
// Springs given the way designers think of them: a duration (the period of the undamped
// oscillation, in seconds) and a bounce (positive overshoots, 0 is critically damped,
// negative approaches more slowly). Evaluation is closed-form in single precision with the
// engine's own polynomial exp, sin and cos, so every platform (and the GPU, which runs the
// same formulas) lands on the same numbers.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "quarn/motion/layer.hpp"

namespace quarn_motion::spring {

struct SinCos {
    float sin;
    float cos;
};

// A value (or offset) and its velocity.
struct State {
    float value;
    float velocity;
    bool operator==(const State&) const = default;
};

// A plain value; only `make`, `smooth` and `with_duration` validate it.
struct Spring {
    float duration; // seconds, valid in (0, 10000)
    float bounce;   // valid in (-1, 1)

    // Stops the program unless 0 < duration < 10000 and |bounce| < 1; returns both unchanged.
    // (`make` and `smooth` are one constructor under two names.)
    static Spring make(float duration, float bounce);
    static Spring smooth(float duration, float bounce) { return make(duration, bounce); }
    Spring with_duration(float new_duration) const { return make(new_duration, bounce); }

    // The spring released at time 0 from `from` with `velocity`, moving toward `to`,
    // evaluated `t` seconds later. Negative and NaN times give the state at 0.
    State sample(float from, float velocity, float to, float t) const;

    // Seconds until the spring rests within `epsilon` of `to` (and 10·epsilon in velocity).
    float settling_duration_from(float from, float velocity, float to, float epsilon) const;

    bool operator==(const Spring&) const = default;
};

// The duration 1e-6 s, bounce 0 spring stands for no animation at all.
inline constexpr Spring INSTANT{1e-6f, 0.0f};

struct SpringPair {
    Spring enter;
    Spring exit;

    // enter = `spring`; exit = duration·ratio with half the bounce, validated.
    static SpringPair with_exit_ratio(Spring spring, float ratio);
    bool operator==(const SpringPair&) const = default;
};

// The regime (curve kind 1, 2 or 3) and six coefficients for a displacement `x0` and
// velocity `v`; see `offset_at` for their meaning.
struct Coefficients {
    layer::CurveKind kind;
    float c[6];
};
Coefficients coefficients(float duration, float bounce, float x0, float v);

// The settle solver: the running curve of the spring released at `start` with
// `displacement` and `velocity`, ending when it rests within the epsilons (at most 120 s).
// Nothing to animate gives the empty curve.
void spring_curve_into(layer::Curve& out, Spring spring, double start, float displacement, float velocity,
                       float eps_pos, float eps_vel);
inline layer::Curve spring_curve(Spring spring, double start, float displacement, float velocity,
                                 float eps_pos, float eps_vel) {
    layer::Curve c;
    spring_curve_into(c, spring, start, displacement, velocity, eps_pos, eps_vel);
    return c;
}

// ---- Evaluation, inline: it runs for every animated lane on every frame. ----

namespace detail {

// Round half away from zero to an integer, saturating like a checked float-to-int cast.
inline std::int32_t round_to_i32(float k) {
    if (std::isnan(k))
        return 0;
    if (k >= 2147483648.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (k <= -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    auto n = static_cast<std::int64_t>(k); // truncates toward zero
    const float frac = k - static_cast<float>(n);
    if (frac >= 0.5f)
        ++n;
    else if (frac <= -0.5f)
        --n;
    return static_cast<std::int32_t>(n);
}

// std::round for floats small enough to be exact in an int64, else the float itself.
inline float round_half_away(float k) {
    if (!(std::fabs(k) < 8388608.0f)) // 2^23: every float this large is whole (or NaN)
        return k;
    auto n = static_cast<std::int64_t>(k);
    const float frac = k - static_cast<float>(n);
    if (frac >= 0.5f)
        ++n;
    else if (frac <= -0.5f)
        --n;
    return static_cast<float>(n);
}

// a·b + c with a single rounding, as fmaf, without a library call. The product of two
// floats is exact in double; only a double sum that lands exactly halfway between two
// floats can round the wrong way, and then the sum's error says which way to nudge it.
inline float fma(float a, float b, float c) {
    const double xy = double(a) * double(b);
    double s = xy + double(c);
    auto bits = std::bit_cast<std::uint64_t>(s);
    if ((bits & 0x1fffffffu) == 0x10000000u) [[unlikely]] {
        if (!std::isfinite(s) || std::fabs(s) < 0x1p-120)
            return std::fmaf(a, b, c); // infinities, NaN and float subnormals
        const double bb = s - xy;
        const double err = (xy - (s - bb)) + (double(c) - bb);
        if (err != 0.0) {
            bits += (err > 0.0) == (s > 0.0) ? 1 : -1;
            s = std::bit_cast<double>(bits);
        }
    }
    return static_cast<float>(s);
}

} // namespace detail

// e^x within a few ulps: range reduction by ln 2 and a degree-6 Taylor polynomial.
float fast_exp(float x);

// sin θ and cos θ: reduction by π/2 and Taylor polynomials on [−π/4, π/4].
SinCos fast_sin_cos(float theta);

// Offset from the target and velocity of a spring curve of `kind` (1, 2 or 3) at elapsed
// time d ≥ 0; any other kind gives (0, 0).
State offset_at(layer::CurveKind kind, const float* c, float d);

namespace detail {

// The evaluation kernels. Two builds of the same code: one for any x86-64 processor and one
// with fused multiply-add instructions, chosen once at run time. Both give the same bits.
struct Kernels {
    float (*exp)(float);
    SinCos (*sin_cos)(float);
    State (*offset_at)(layer::CurveKind, const float*, float);
};
const Kernels& portable_kernels();
const Kernels* fma_kernels(); // none when the processor lacks fused multiply-add

} // namespace detail

} // namespace quarn_motion::spring
