/*
 * Checks the spring mathematics against independent references: the differential equation, the
 * standard library's functions, and a slow search for settle times. Duration and bounce become
 * coefficients for one of three damping regimes, and those coefficients drive both sampling and
 * the settle time that ends a curve. Since the fast exponential, sine and cosine sit beneath
 * sampling, their accuracy is checked separately. The last tests demand bit-exact results from the
 * fused multiply-add and from both kernel builds, so a change to rounding there fails even when
 * the motion looks the same.
 */
#include "quarn/motion/spring.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace {

using quarn_motion::layer::CurveKind;
using namespace quarn_motion::spring;

// Serves as a sample time, where the motion must have arrived, and as an epsilon, where it must be
// refused.
constexpr float INF = std::numeric_limits<float>::infinity();
// NaN makes every ordered comparison false, so a range check written as "stop if too small or too
// large" would let it through. The tests below pin down what happens instead.
constexpr float QUIET_NAN = std::numeric_limits<float>::quiet_NaN();

TEST(Spring, BounceChoosesTheRegime) {
    struct Case {
        float bounce;
        CurveKind kind;
    };
    // A bounce b of zero or more gives ζ = 1 − b, and a negative one gives ζ = 1 / (1 + b). So
    // 0.00005 gives 0.99995, inside the critical band, while 0.0002 gives 0.9998, just outside it.
    const Case cases[] = {
        {0.0f, CurveKind::SpringCritical},
        {0.00005f, CurveKind::SpringCritical}, // |ζ − 1| < 1e-4 still counts as critical
        {-0.00005f, CurveKind::SpringCritical},
        {0.5f, CurveKind::SpringUnder},
        {0.0002f, CurveKind::SpringUnder},
        {-0.5f, CurveKind::SpringOver}, // ζ = 2
        {-0.0002f, CurveKind::SpringOver},
    };
    for (const auto& c : cases)
        EXPECT_EQ(coefficients(0.5f, c.bounce, 10.0f, 0.0f).kind, c.kind) << c.bounce;
}

TEST(Spring, CoefficientsFollowTheDampingRatio) {
    // bounce 0.5: ζ = 0.5, ω = 2π / 1; σ = ω·ζ, ωd = ω·√(1 − ζ²).
    const Coefficients under = coefficients(1.0f, 0.5f, 2.0f, 0.0f);
    // Underdamped coefficients keep the decay rate in c[4], here about 3.14, and the damped
    // frequency in c[5], about 5.44.
    EXPECT_FLOAT_EQ(under.c[4], 6.2831855f * 0.5f);
    EXPECT_FLOAT_EQ(under.c[5], 6.2831855f * std::sqrt(0.75f));
    // bounce −0.5: ζ = 2, roots −ω(2 ∓ √3).
    const Coefficients over = coefficients(1.0f, -0.5f, 2.0f, 0.0f);
    // Overdamped coefficients keep the two decay roots in c[2] and c[3]: the slow one, about
    // -1.68, comes first, and the fast one, about -23.45, second.
    EXPECT_NEAR(over.c[2], -6.2831855f * (2.0f - std::sqrt(3.0f)), 1e-5f);
    EXPECT_NEAR(over.c[3], -6.2831855f * (2.0f + std::sqrt(3.0f)), 1e-5f);
}

TEST(Spring, SampleStartsAtTheReleaseStateAndSolvesTheSpringEquation) {
    // Covers all three regimes and goes close to both limits: 0.9 gives ζ = 0.1, and -0.9 gives ζ
    // = 10.
    const float bounces[] = {0.5f, 0.0f, -0.5f, 0.9f, -0.9f};
    for (float bounce : bounces) {
        const Spring s = Spring::make(0.4f, bounce);
        const State at0 = s.sample(10.0f, 30.0f, 100.0f, 0.0f);
        EXPECT_NEAR(at0.value, 10.0f, 1e-3f) << bounce;
        EXPECT_NEAR(at0.velocity, 30.0f, 1e-2f) << bounce;
        // x'' = −ω²·x − 2ζω·x', checked by differences of the sampled velocity.
        const double omega = 6.2831855 / 0.4;
        const double zeta = bounce >= 0 ? 1.0 - bounce : 1.0 / (bounce + 1.0);
        for (float t : {0.05f, 0.1f, 0.2f, 0.3f}) {
            // The step is a compromise: a larger one blurs the derivative, and a smaller one
            // drowns it in float rounding. The tolerances below allow for both errors.
            const float h = 1e-3f;
            const State a = s.sample(10.0f, 30.0f, 100.0f, t - h);
            const State m = s.sample(10.0f, 30.0f, 100.0f, t);
            const State b = s.sample(10.0f, 30.0f, 100.0f, t + h);
            const double dv = (double(b.velocity) - a.velocity) / (2.0 * h);
            const double dx = (double(b.value) - a.value) / (2.0 * h);
            // The equation works on the displacement from the target, so the target 100 is
            // subtracted from the sampled value first.
            const double want = -omega * omega * (m.value - 100.0) - 2.0 * zeta * omega * m.velocity;
            EXPECT_NEAR(dx, m.velocity, 0.5 + 1e-3 * std::fabs(m.velocity)) << bounce << " t=" << t;
            EXPECT_NEAR(dv, want, 10.0 + 1e-2 * std::fabs(want)) << bounce << " t=" << t;
        }
    }
}

TEST(Spring, SampleEdgeTimes) {
    const Spring s = Spring::make(0.3f, 0.2f);
    EXPECT_EQ(s.sample(5.0f, 0.0f, 5.0f, 0.1f), (State{5.0f, 0.0f}));
    EXPECT_EQ(s.sample(5.0f, 0.0f, 5.0f, INF), (State{5.0f, 0.0f}));
    // An infinite time must give exactly the target with zero velocity, even when the spring
    // starts with a velocity.
    EXPECT_EQ(s.sample(0.0f, 7.0f, 5.0f, INF), (State{5.0f, 0.0f}));
    const State at0 = s.sample(0.0f, 7.0f, 5.0f, 0.0f);
    // Negative and NaN times are treated as time zero, and the result must equal that sample
    // exactly.
    EXPECT_EQ(s.sample(0.0f, 7.0f, 5.0f, -3.0f), at0);
    EXPECT_EQ(s.sample(0.0f, 7.0f, 5.0f, QUIET_NAN), at0);
    EXPECT_NEAR(at0.value, 0.0f, 1e-5f);
    EXPECT_NEAR(at0.velocity, 7.0f, 1e-4f);
}

TEST(Spring, FastExp) {
    // Below the cutoff the result is exactly zero, although e^-87.5 is still about 1e-38.
    EXPECT_EQ(fast_exp(-87.5f), 0.0f);
    EXPECT_EQ(fast_exp(88.5f), INF);
    EXPECT_EQ(fast_exp(0.0f), 1.0f);
    EXPECT_TRUE(std::isnan(fast_exp(QUIET_NAN)));
    for (float x = -86.0f; x < 88.0f; x += 0.37f) {
        const double want = std::exp(double(x));
        // Compares the ratio, not the difference, because results over this range run from about
        // 1e-38 to 1e38 and no absolute tolerance would suit both ends.
        EXPECT_NEAR(fast_exp(x) / want, 1.0, 5e-7) << x;
    }
}

TEST(Spring, FastSinCos) {
    for (float t = -60.0f; t < 60.0f; t += 0.0913f) {
        // Sine and cosine pass through zero, where a relative error means little, so the tolerance
        // here is absolute.
        const SinCos sc = fast_sin_cos(t);
        EXPECT_NEAR(sc.sin, std::sin(double(t)), 2e-6) << t;
        EXPECT_NEAR(sc.cos, std::cos(double(t)), 2e-6) << t;
    }
    // Each quadrant boundary picks the right polynomial and sign.
    const float pi = 3.14159265f;
    struct Case {
        float theta, sin, cos;
    };
    const Case cases[] = {{0, 0, 1}, {pi / 2, 1, 0}, {pi, 0, -1}, {3 * pi / 2, -1, 0}, {-pi / 2, -1, 0}};
    for (const auto& c : cases) {
        const SinCos sc = fast_sin_cos(c.theta);
        EXPECT_NEAR(sc.sin, c.sin, 1e-6f) << c.theta;
        EXPECT_NEAR(sc.cos, c.cos, 1e-6f) << c.theta;
    }
}

TEST(Spring, SettlingDuration) {
    const Spring s = Spring::make(0.5f, 0.0f);
    EXPECT_EQ(s.settling_duration_from(3.0f, 0.0f, 3.0f, 0.01f), 0.0f);
    // Too slow to settle within 120 s: capped, in every regime.
    for (float bounce : {0.0f, 0.5f, -0.5f})
        EXPECT_EQ(Spring::make(100.0f, bounce).settling_duration_from(1e30f, 0.0f, 0.0f, 1e-30f), 120.0f)
            << bounce;

    // After the settle time the motion stays within the epsilons; a little before it, a
    // critically or over-damped motion is still outside them (the search is tight).
    for (float bounce : {0.0f, -0.5f, 0.3f}) {
        const Spring sp = Spring::make(0.4f, bounce);
        const float eps = 0.01f;
        // The epsilon bounds the distance to the target, and ten times the epsilon bounds the
        // speed: 0.01 and 0.1 here. The 1.01 factors below leave room for rounding.
        const float t = sp.settling_duration_from(0.0f, 0.0f, 100.0f, eps);
        ASSERT_GT(t, 0.0f) << bounce;
        for (float after : {0.0f, 0.01f, 0.05f, 0.2f, 1.0f}) {
            const State st = sp.sample(0.0f, 0.0f, 100.0f, t + after);
            EXPECT_LE(std::fabs(st.value - 100.0f), eps * 1.01f) << bounce << " +" << after;
            EXPECT_LE(std::fabs(st.velocity), 10 * eps * 1.01f) << bounce << " +" << after;
        }
        // An underdamped motion swings through the target, so just before its settle time it may
        // happen to be within both limits. Only the other regimes can be tested for tightness this
        // way.
        if (bounce <= 0.0f) {
            const State early = sp.sample(0.0f, 0.0f, 100.0f, t * 0.98f);
            EXPECT_TRUE(std::fabs(early.value - 100.0f) > eps || std::fabs(early.velocity) > 10 * eps)
                << bounce;
        }
    }
}

TEST(Spring, CriticalSolverWaitsForTheOvershoot) {
    // Thrown toward the target fast enough to pass it: the settle time covers the swing.
    const Spring s = Spring::make(0.5f, 0.0f);
    // The start is 1 below the target and the velocity points further down, so the distance grows
    // to about 59 before it shrinks. A settle time judged from the starting distance alone would
    // come far too early.
    const float t = s.settling_duration_from(0.0f, -2000.0f, 1.0f, 0.01f);
    for (float x = t; x < t + 2.0f; x += 0.01f)
        EXPECT_LE(std::fabs(s.sample(0.0f, -2000.0f, 1.0f, x).value - 1.0f), 0.0102f) << x;
}

TEST(Spring, SpringCurve) {
    // No displacement and no velocity give an empty curve. It ignores the start time 5 that was
    // passed, and its end lies before every finite time, so it already counts as over.
    const auto empty = spring_curve(Spring::make(0.3f, 0.0f), 5.0, 0.0f, 0.0f, 0.01f, 0.1f);
    EXPECT_EQ(empty.kind, CurveKind::Empty);
    EXPECT_EQ(empty.start, 0.0);
    EXPECT_EQ(empty.end, -std::numeric_limits<double>::infinity());

    const auto c = spring_curve(Spring::make(0.3f, 0.2f), 5.0, 10.0f, 0.0f, 0.01f, 0.1f);
    EXPECT_EQ(c.kind, CurveKind::SpringUnder);
    EXPECT_EQ(c.start, 5.0);
    EXPECT_GT(c.end, 5.0);
    // A curve lasts at most 120 s, so one that starts at 5 ends by 125.
    EXPECT_LE(c.end, 125.0);
}

// The settle time of a critically damped spring, found point by point: a doubling guess, then
// 40 halvings. The solver must land where this search does, however it gets there.
double searched_critical_rest(float duration, float x0, float v, double ep, double ev) {
    const Coefficients k = coefficients(duration, 0.0f, x0, v);
    const double a = k.c[0], b = k.c[1], p = k.c[2], q = k.c[3], omega = k.c[4];
    const auto x = [&](double t) { return (a + b * t) * std::exp(-omega * t); };
    const auto vel = [&](double t) { return (p + q * t) * std::exp(-omega * t); };
    // The displacement (a + b·t)·e^(-ωt) turns at t = 1/ω − a/b. With b = 0 it has no turning
    // point, and -1 stands for one that is never ahead.
    const double tp = b == 0.0 ? -1.0 : 1.0 / omega - a / b;
    const double tv = q == 0.0 ? -1.0 : 1.0 / omega - p / q;
    // At rest means within the limits now and at any turning point still ahead. Past its last
    // turning point each quantity only shrinks, so once this holds it holds for good, which the
    // halving below depends on.
    const auto at_rest = [&](double t) {
        return std::max(std::fabs(x(t)), tp > t ? std::fabs(x(tp)) : 0.0) <= ep &&
               std::max(std::fabs(vel(t)), tv > t ? std::fabs(vel(tv)) : 0.0) <= ev;
    };
    if (at_rest(0.0))
        return 0.0;
    double t = std::max(1.0 / omega, 0.001);
    // Doubles until the motion is at rest or the guess passes the cap. For a 300 s spring the
    // guesses are about 47.7 and 95.5, and the next, 191, gives 120.
    while (!at_rest(t)) {
        t *= 2.0;
        if (t > 120.0)
            return 120.0;
    }
    double lo = 0.0, hi = t;
    // The motion is not at rest at lo and is at rest at hi, and each halving keeps it so. From at
    // most 120 s, 40 halvings leave a gap near 1e-10, finer than the 1e-9 the callers compare
    // with.
    for (int i = 0; i < 40; ++i) {
        const double mid = (hi + lo) * 0.5;
        (at_rest(mid) ? hi : lo) = mid;
    }
    return hi;
}

TEST(Spring, ACriticallyDampedSpringSettlesWhereThePointByPointSearchSays) {
    const float durations[] = {0.05f, 0.2f, 0.35f, 1.0f, 4.0f, 300.0f};
    // Thrown towards the target past it, away from it, from rest, from almost there.
    const float displacements[] = {-800.0f, -1.0f, -0.004f, 0.0f, 0.02f, 3.0f, 2400.0f};
    const float velocities[] = {-6000.0f, -40.0f, -0.5f, 0.0f, 0.05f, 9.0f, 5000.0f};
    const std::array<float, 2> epsilons[] = {{0.01f, 0.1f}, {0.5f, 5.0f}, {1.0f / 1024, 10.0f / 1024}};
    int compared = 0;
    for (float d : durations)
        for (float x0 : displacements)
            for (float v : velocities)
                for (const auto& [ep, ev] : epsilons) {
                    // With neither displacement nor velocity the curve is empty rather than
                    // critical, so the kind check below would fail.
                    if (x0 == 0.0f && v == 0.0f)
                        continue;
                    const double want = searched_critical_rest(d, x0, v, ep, ev);
                    const quarn_motion::layer::Curve c =
                        spring_curve(Spring::make(d, 0.0f), 2.0, x0, v, ep, ev);
                    ASSERT_EQ(c.kind, CurveKind::SpringCritical);
                    // The curve starts at 2, so that is taken off to get the duration. The
                    // tolerance is relative above one second and absolute below it.
                    EXPECT_NEAR(c.end - 2.0, want, 1e-9 * std::max(want, 1.0))
                        << "duration " << d << ", from " << x0 << " at " << v << ", within " << ep;
                    ++compared;
                }
    // 6 × 7 × 7 × 3 = 882 combinations less the 18 skipped leave 864, so the bound fails if the
    // loops stop covering the grid.
    EXPECT_GT(compared, 800);
}

// Springs started by turns (a flight's progress, its colour, the next element's progress)
// keep their own settle times: each differs from the first in one input only, settles where
// the point-by-point search says, and ends there again in every order.
TEST(Spring, SpringsStartedByTurnsKeepTheirOwnSettleTimes) {
    struct Input {
        float duration, bounce, x0, v, ep, ev;
    };
    // Negative zero compares equal to zero but has different bits, so it gets its own row. The
    // last two rows change the displacement and both epsilons together.
    const Input inputs[] = {
        {0.4f, 0.0f, -1.0f, 0.0f, 1e-5f, 1e-4f},
        {0.4f, 0.0f, 1.0f, 0.0f, 1e-5f, 1e-4f},
        {0.4f, 0.0f, -1.0f, -0.0f, 1e-5f, 1e-4f},
        {0.4f, 0.0f, -1.0f, 2.0f, 1e-5f, 1e-4f},
        {0.4f, 0.0f, -1.0f, 0.0f, 1.0f / 1024, 1e-4f},
        {0.4f, 0.0f, -1.0f, 0.0f, 1e-5f, 10.0f / 1024},
        {0.41f, 0.0f, -1.0f, 0.0f, 1e-5f, 1e-4f},
        {0.4f, 0.2f, -1.0f, 0.0f, 1e-5f, 1e-4f},
        {0.4f, -0.3f, -1.0f, 0.0f, 1e-5f, 1e-4f},
        {0.4f, 0.0f, -0.12f, 0.0f, 1.0f / 1024, 10.0f / 1024},
        {0.4f, 0.0f, 0.05f, 0.0f, 1.0f / 1024, 10.0f / 1024},
    };
    constexpr std::size_t N = std::size(inputs);
    const auto end_of = [&](std::size_t i) {
        const Input& in = inputs[i];
        return spring_curve(Spring::make(in.duration, in.bounce), 1.0, in.x0, in.v, in.ep, in.ev).end;
    };
    double first[N];
    for (std::size_t i = 0; i < N; ++i) {
        first[i] = end_of(i);
        // The reference search covers only critical damping. Other rows are checked just for
        // repeating their own first answer.
        if (inputs[i].bounce == 0.0f) {
            const Input& in = inputs[i];
            EXPECT_NEAR(first[i] - 1.0, searched_critical_rest(in.duration, in.x0, in.v, in.ep, in.ev), 1e-9)
                << "input " << i;
        }
    }
    for (int round = 0; round < 6; ++round) {
        for (std::size_t k = 0; k < N; ++k) {
            // Seven shares no factor with the 11 inputs, so an even round visits each once: round
            // 0 goes 0, 7, 3, 10, 6 and so on. Odd rounds run backwards, which changes each
            // input's predecessor.
            const std::size_t i = round % 2 == 0 ? (k * 7 + round) % N : N - 1 - k;
            // Exact equality: a settle time must not depend on which spring was started before it.
            EXPECT_EQ(end_of(i), first[i]) << "input " << i << ", round " << round;
        }
    }
}

TEST(Spring, ExitRatio) {
    // The ratio scales the bounce as well as the duration, so a shorter exit also swings less.
    const SpringPair p = SpringPair::with_exit_ratio(Spring::make(0.4f, 0.2f), 0.5f);
    EXPECT_EQ(p.enter, (Spring{0.4f, 0.2f}));
    EXPECT_FLOAT_EQ(p.exit.duration, 0.2f);
    EXPECT_FLOAT_EQ(p.exit.bounce, 0.1f);
}

TEST(Spring, ValidConstruction) {
    // Both values lie just inside their limits: 10000 and -1 themselves are refused.
    EXPECT_EQ(Spring::make(9999.9f, -0.999f), (Spring{9999.9f, -0.999f}));
    EXPECT_EQ(Spring::smooth(0.3f, 0.0f), (Spring{0.3f, 0.0f}));
    EXPECT_EQ(Spring::make(0.3f, 0.5f).with_duration(0.6f), (Spring{0.6f, 0.5f}));
}

using SpringDeathTest = ::testing::Test;

TEST_F(SpringDeathTest, InvalidSpringsStopTheProgram) {
    const char* duration = "spring duration must be positive seconds";
    const char* bounce = "spring bounce must be in \\(-1, 1\\)";
    EXPECT_DEATH(Spring::make(0.0f, 0.0f), duration);
    EXPECT_DEATH(Spring::make(10000.0f, 0.0f), duration);
    EXPECT_DEATH(Spring::make(QUIET_NAN, 0.0f), duration);
    EXPECT_DEATH(Spring::make(0.0f, 5.0f), duration); // the duration is checked first
    EXPECT_DEATH(Spring::make(0.3f, 1.0f), bounce);
    EXPECT_DEATH(Spring::make(0.3f, QUIET_NAN), bounce);
    EXPECT_DEATH(Spring::smooth(0.3f, -1.0f), bounce);
    EXPECT_DEATH(Spring::make(0.3f, 0.0f).with_duration(-1.0f), duration);
    // The exit spring is validated too: a ratio of 0 gives it a duration of 0.4 × 0 = 0.
    EXPECT_DEATH(SpringPair::with_exit_ratio(Spring::make(0.4f, 0.2f), 0.0f), duration);
}

TEST_F(SpringDeathTest, SettlingNeedsAPositiveFiniteEpsilon) {
    const Spring s = Spring::make(0.3f, 0.0f);
    const char* msg = "assertion failed: epsilon.is_finite\\(\\) && epsilon > 0.0";
    // The motion approaches its target exponentially, so a zero epsilon would in general never be
    // met.
    EXPECT_DEATH(s.settling_duration_from(0, 0, 1, 0.0f), msg);
    EXPECT_DEATH(s.settling_duration_from(0, 0, 1, -1.0f), msg);
    EXPECT_DEATH(s.settling_duration_from(0, 0, 1, INF), msg);
    EXPECT_DEATH(s.settling_duration_from(0, 0, 1, QUIET_NAN), msg);
}

} // namespace

namespace {

TEST(Spring, InlineFmaRoundsOnce) {
    // (1 + 2^-12)² lies exactly halfway between two floats; a tiny addend below double
    // precision decides the rounding, which a plain double sum would lose.
    const float a = 1.0f + 0x1p-12f;
    struct Case {
        float a, b, c;
    };
    // The square of a is 1 + 2^-11 + 2^-24, so adding 2^-60 must round up, subtracting it down,
    // and adding zero must pick the even neighbour. The other rows cover a tiny remainder after
    // cancellation, overflow, 0 × infinity and a subnormal result.
    const Case cases[] = {
        {a, a, 0x1p-60f},     {a, a, -0x1p-60f},  {a, a, 0.0f},
        {-a, a, 0x1p-60f},    {-a, a, -0x1p-60f}, {3.0f, 1.0f / 3.0f, -1.0f},
        {1e30f, 1e30f, 1.0f}, {0.0f, INF, 1.0f},  {1e-30f, 1e-15f, 0.0f},
    };
    for (const auto& c : cases) {
        const float want = std::fmaf(c.a, c.b, c.c);
        const float got = detail::fma(c.a, c.b, c.c);
        // NaN never equals itself, so it needs a check of its own.
        if (std::isnan(want))
            EXPECT_TRUE(std::isnan(got));
        else
            EXPECT_EQ(got, want) << c.a << " " << c.b << " " << c.c;
    }
    std::uint32_t state = 12345;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        // Keeps the random sign and mantissa but forces the exponent field to 124–127, so
        // magnitudes lie in [0.125, 2). The operands are never NaN or infinite and stay close
        // enough in size for the sum to matter.
        return std::bit_cast<float>((state & 0x807FFFFFu) | 0x3E000000u | ((state >> 3) & 0x01800000u));
    };
    for (int i = 0; i < 200000; ++i) {
        const float x = next(), y = next(), z = next();
        ASSERT_EQ(detail::fma(x, y, z), std::fmaf(x, y, z)) << x << " " << y << " " << z;
    }
}

} // namespace

namespace {

TEST(Spring, BothKernelBuildsGiveTheSameBits) {
    const detail::Kernels* hw = detail::fma_kernels();
    if (!hw)
        GTEST_SKIP() << "this processor has no fused multiply-add";
    const detail::Kernels& sw = detail::portable_kernels();
    // The range runs past both cutoffs of the exponential, so the zero and infinity branches are
    // compared as well.
    for (float x = -90.0f; x < 90.0f; x += 0.0173f) {
        // Comparing bits is stricter than comparing floats: it tells +0 from -0 and lets identical
        // NaNs match.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(hw->exp(x)), std::bit_cast<std::uint32_t>(sw.exp(x))) << x;
        const SinCos a = hw->sin_cos(x * 7.0f), b = sw.sin_cos(x * 7.0f);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a.sin), std::bit_cast<std::uint32_t>(b.sin)) << x;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a.cos), std::bit_cast<std::uint32_t>(b.cos)) << x;
    }
    // One bounce for each regime, so every branch of the offset kernel is compared.
    for (float bounce : {0.4f, 0.0f, -0.4f}) {
        const Coefficients k = coefficients(0.35f, bounce, 12.0f, -80.0f);
        for (float d = 0.0f; d < 3.0f; d += 0.0037f) {
            const State a = hw->offset_at(k.kind, k.c, d), b = sw.offset_at(k.kind, k.c, d);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(a.value), std::bit_cast<std::uint32_t>(b.value)) << d;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(a.velocity), std::bit_cast<std::uint32_t>(b.velocity))
                << d;
        }
    }
}

} // namespace
