#include "quarn/motion/spring.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "base/check.hpp"
#include "quarn/motion/bits_memo.hpp"

namespace quarn_motion::spring {

namespace {

void check_spring(float duration, float bounce) {
    KESTRIN_ASSERT(duration > 0.0f && duration < 10000.0f, "spring duration must be positive seconds");
    KESTRIN_ASSERT(std::fabs(bounce) < 1.0f, "spring bounce must be in (-1, 1)");
}

constexpr double SETTLE_CAP = 120.0;

// The larger of two, ignoring a NaN operand.
double max_ignoring_nan(double a, double b) { return std::fmax(a, b); }

// Doubles a guess until `at_rest` holds (giving up at the cap), then narrows it by 40
// bisections. Both critically and over-damped motion can be tested only point by point.
template <class AtRest>
double search_rest(double first, AtRest at_rest) {
    if (at_rest(0.0))
        return 0.0;
    double t = first;
    while (!at_rest(t)) {
        t *= 2.0;
        if (t > SETTLE_CAP)
            return SETTLE_CAP;
    }
    double lo = 0.0;
    double hi = t;
    for (int i = 0; i < 40; ++i) {
        const double mid = (hi + lo) * 0.5;
        if (at_rest(mid))
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

// The first time at which a critically damped term (a + b t) e^(-omega t) has fallen to `eps`
// for good: past its swing (the peak at `tp`, unless that stays within `eps`), where its size
// only shrinks. The same boundary `search_rest` finds point by point, found by Newton steps on
// the term's logarithm, which needs no exponential: a spring's set-up runs once per animated
// lane, and a hundred elements flying at once start several lanes each. None when the inputs
// are not finite or the steps do not settle: the caller then searches.
std::optional<double> critical_rest(double a, double b, double omega, double tp, double peak, double eps) {
    if (!(std::isfinite(a) && std::isfinite(b) && std::isfinite(omega) && omega > 0.0 && eps > 0.0))
        return std::nullopt;
    const double log_eps = std::log(eps);
    // g(t) <= 0 exactly where the term is within eps.
    const auto g = [&](double t) { return std::log(std::fabs(a + b * t)) - omega * t - log_eps; };
    const auto at_rest = [&](double t) { return g(t) <= 0.0 && (t >= tp || peak <= eps); };
    if (at_rest(0.0))
        return 0.0;
    // Not at rest at lo; at rest from hi on, and in between the predicate turns only once.
    double lo = peak > eps && tp > 0.0 ? tp : 0.0;
    double step = std::max(1.0 / omega, 0.001);
    double hi = lo + step;
    while (!at_rest(hi)) {
        lo = hi;
        step *= 2.0;
        hi = lo + step;
        if (hi > 2.0 * SETTLE_CAP)
            return hi;
    }
    double t = hi;
    for (int i = 0; i < 100; ++i) {
        if (hi - lo <= 4.0 * std::numeric_limits<double>::epsilon() * hi)
            return hi;
        const double slope = b / (a + b * t) - omega;
        double next = t - g(t) / slope;
        // Steps from the resting side approach the boundary from that side alone: once they
        // stop moving, hi is it.
        if (std::fabs(next - t) <= 4.0 * std::numeric_limits<double>::epsilon() * t && at_rest(t))
            return hi;
        if (!(next > lo && next < hi))
            next = 0.5 * (lo + hi);
        t = next;
        if (at_rest(t))
            hi = t;
        else
            lo = t;
    }
    return std::nullopt;
}

} // namespace

namespace portable {
#define KFMA(a, b, c) ::quarn_motion::spring::detail::fma(a, b, c)
#include "quarn/motion/spring_kernels.inc"
#undef KFMA
} // namespace portable

// The same kernels with the fused multiply-add instruction. Only what is defined between the
// pragmas is built for it, so nothing reachable on other processors uses the instruction.
#pragma GCC push_options
#pragma GCC target("fma")
namespace with_fma {
#define KFMA(a, b, c) __builtin_fmaf(a, b, c)
#include "quarn/motion/spring_kernels.inc"
#undef KFMA
} // namespace with_fma
#pragma GCC pop_options

namespace detail {

const Kernels& portable_kernels() {
    static constexpr Kernels k{portable::fast_exp, portable::fast_sin_cos, portable::offset_at};
    return k;
}

const Kernels* fma_kernels() {
    static constexpr Kernels k{with_fma::fast_exp, with_fma::fast_sin_cos, with_fma::offset_at};
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("fma") != 0;
    }();
    return available ? &k : nullptr;
}

} // namespace detail

namespace {

const detail::Kernels& kernels() {
    static const detail::Kernels& k =
        detail::fma_kernels() ? *detail::fma_kernels() : detail::portable_kernels();
    return k;
}

} // namespace

float fast_exp(float x) { return kernels().exp(x); }

SinCos fast_sin_cos(float theta) { return kernels().sin_cos(theta); }

State offset_at(layer::CurveKind kind, const float* c, float d) { return kernels().offset_at(kind, c, d); }

Spring Spring::make(float duration, float bounce) {
    check_spring(duration, bounce);
    return {duration, bounce};
}

SpringPair SpringPair::with_exit_ratio(Spring spring, float ratio) {
    const float exit_duration = spring.duration * ratio;
    const float exit_bounce = spring.bounce * 0.5f;
    check_spring(exit_duration, exit_bounce);
    return {spring, {exit_duration, exit_bounce}};
}

Coefficients coefficients(float duration, float bounce, float x0, float v) {
    const float omega = 6.2831855f / duration;
    const float zeta = bounce >= 0.0f ? 1.0f - bounce : 1.0f / (bounce + 1.0f);
    if (std::fabs(zeta - 1.0f) < 1e-4f) {
        const float w = omega * x0;
        const float b = v + w;
        const float p = b - w;
        const float q = -(omega * b);
        return {layer::CurveKind::SpringCritical, {x0, b, p, q, omega, 0.0f}};
    }
    if (zeta < 1.0f) {
        const float sigma = omega * zeta;
        const float omega_d = omega * std::sqrt(1.0f - zeta * zeta);
        const float b = (v + x0 * sigma) / omega_d;
        const float p = omega_d * b - x0 * sigma;
        const float q = -(x0 * omega_d) - sigma * b;
        return {layer::CurveKind::SpringUnder, {x0, b, p, q, sigma, omega_d}};
    }
    const float s = std::sqrt(zeta * zeta - 1.0f);
    const float r1 = -(omega * (zeta - s));
    const float r2 = -(omega * (zeta + s));
    const float c1 = (v - x0 * r2) / (r1 - r2);
    const float c2 = x0 - c1;
    return {layer::CurveKind::SpringOver, {c1, c2, r1, r2, 0.0f, 0.0f}};
}

State Spring::sample(float from, float velocity, float to, float t) const {
    const float x0 = from - to;
    if (velocity == 0.0f && x0 == 0.0f)
        return {to, 0.0f};
    const Coefficients k = coefficients(duration, bounce, x0, velocity);
    if (t == std::numeric_limits<float>::infinity())
        return {to, 0.0f};
    const float d = t > 0.0f ? t : 0.0f; // NaN counts as 0
    const State s = offset_at(k.kind, k.c, d);
    return {to + s.value, s.velocity};
}

float Spring::settling_duration_from(float from, float velocity, float to, float epsilon) const {
    KESTRIN_ASSERT(std::isfinite(epsilon) && epsilon > 0.0f,
                   "assertion failed: epsilon.is_finite() && epsilon > 0.0");
    const layer::Curve c = spring_curve(*this, 0.0, from - to, velocity, epsilon, 10.0f * epsilon);
    return static_cast<float>(std::max(c.end, 0.0));
}

// The settle times of the latest springs by their inputs. Springs start in batches that share
// them: every element of a flight starts a progress lane from -1 to 0, and a hundred cards
// changing colour together start the same colour lanes; a flight's progress and its colour
// start by turns.
namespace {
using SettleMemo = BitsMemo<6, double, 16, 4>;
thread_local SettleMemo settle_memo;
} // namespace

// Written field by field into the caller's curve (a lane's running curve): a curve built
// apart and copied over is read back wider than it was written, a stall on every start.
void spring_curve_into(layer::Curve& curve, Spring spring, double start, float x0, float v, float eps_pos,
                       float eps_vel) {
    if (x0 == 0.0f && v == 0.0f) {
        curve = layer::Curve::empty();
        return;
    }
    const Coefficients k = coefficients(spring.duration, spring.bounce, x0, v);
    const SettleMemo::Key inputs =
        SettleMemo::key_of(spring.duration, spring.bounce, x0, v, eps_pos, eps_vel);
    curve.easing = easing::Easing{};
    curve.kind = k.kind;
    std::copy(std::begin(k.c), std::end(k.c), curve.c);
    curve.start = start;
    if (const double* settle = settle_memo.find(inputs)) {
        curve.end = start + *settle;
        return;
    }
    const double ep = eps_pos;
    const double ev = eps_vel;
    double settle = 0.0;
    switch (k.kind) {
    case layer::CurveKind::SpringUnder: {
        const double b = k.c[1], p = k.c[2], q = k.c[3], sigma = k.c[4];
        settle = max_ignoring_nan(std::log(std::hypot(double(x0), b) / ep), std::log(std::hypot(p, q) / ev)) /
                 sigma;
        break;
    }
    case layer::CurveKind::SpringCritical: {
        const double a = k.c[0], b = k.c[1], p = k.c[2], q = k.c[3], omega = k.c[4];
        const auto x = [&](double t) { return (a + b * t) * std::exp(-omega * t); };
        const auto vel = [&](double t) { return (p + q * t) * std::exp(-omega * t); };
        // A critically damped motion can swing past the target once; the peaks keep the
        // search from stopping before that swing.
        const double tp = b == 0.0 ? -1.0 : 1.0 / omega - a / b;
        const double tv = q == 0.0 ? -1.0 : 1.0 / omega - p / q;
        const double peak_x = std::fabs(x(tp));
        const double peak_v = std::fabs(vel(tv));
        const double first = std::max(1.0 / omega, 0.001);
        const std::optional<double> rest_x = critical_rest(a, b, omega, tp, peak_x, ep);
        const std::optional<double> rest_v = critical_rest(p, q, omega, tv, peak_v, ev);
        if (rest_x && rest_v) {
            settle = std::max(*rest_x, *rest_v);
            // The search gives up once its doubling guess passes the cap.
            double reach = first;
            while (reach * 2.0 <= SETTLE_CAP)
                reach *= 2.0;
            if (settle > reach)
                settle = SETTLE_CAP;
            break;
        }
        settle = search_rest(first, [&](double t) {
            return std::max(std::fabs(x(t)), tp > t ? peak_x : 0.0) <= ep &&
                   std::max(std::fabs(vel(t)), tv > t ? peak_v : 0.0) <= ev;
        });
        break;
    }
    case layer::CurveKind::SpringOver: {
        const double c1 = k.c[0], c2 = k.c[1], r1 = k.c[2], r2 = k.c[3];
        settle = search_rest(std::max(-1.0 / r1, 0.001), [&](double t) {
            const double e1 = std::exp(r1 * t);
            const double e2 = std::exp(r2 * t);
            return std::fabs(c1) * e1 + std::fabs(c2) * e2 <= ep &&
                   std::fabs(r1 * c1) * e1 + std::fabs(r2 * c2) * e2 <= ev;
        });
        break;
    }
    default:
        break;
    }
    if (settle < 0.0)
        settle = 0.0;
    else if (!(settle <= SETTLE_CAP))
        settle = SETTLE_CAP;
    settle_memo.put(inputs, settle);
    curve.end = start + settle;
}

} // namespace quarn_motion::spring
