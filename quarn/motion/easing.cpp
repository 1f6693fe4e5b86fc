/*
 * Evaluates easing curves, giving the eased value with its slope against progress.
 * Easing::eval_with_slope switches on the kind and hands over to the Bézier solver, the step
 * function or the piecewise interpolation. A Bézier gives x and y as polynomials of a parameter s,
 * so x is first inverted for s and y is then read there.
 */
#include "quarn/motion/easing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/check.hpp"

namespace quarn_motion::easing {

namespace {

// dY/dX, kept finite where the curve runs vertical.
float slope_of(float dx, float dy) {
    // A vertical tangent becomes 1000 with the sign of dy instead of a huge quotient, and a point
    // with no direction at all gives 0.
    if (std::fabs(dx) < 1e-6f) {
        if (dy == 0.0f)
            return 0.0f;
        if (std::isnan(dy))
            return std::numeric_limits<float>::quiet_NaN();
        return std::copysign(1000.0f, dy);
    }
    return dy / dx;
}

// One coordinate of the Bézier with the end points 0 and 1 built in: a is chosen so that c + b + a
// is 1. For p1 = 0.42 and p2 = 0.58, c = 1.26, b = -0.78 and a = 0.52.
struct Poly {
    float c, b, a; // p(s) = s·(c + s·(b + s·a))

    static Poly of(float p1, float p2) {
        Poly p;
        p.c = 3.0f * p1;
        p.b = 3.0f * (p2 - p1) - p.c;
        p.a = 1.0f - p.c - p.b;
        return p;
    }
    float at(float s) const { return s * (c + s * (b + s * a)); }
    float derivative(float s) const { return c + s * (2.0f * b + 3.0f * a * s); }
};

} // namespace

Eval CubicBezier::eval_with_slope(float x) const {
    const Poly px = Poly::of(x1, x2);
    const Poly py = Poly::of(y1, y2);
    if (x <= 0.0f)
        return {0.0f, slope_of(x1, y1)};
    if (x >= 1.0f)
        return {1.0f, slope_of(px.c + (2.0f * px.b + 3.0f * px.a), py.c + (2.0f * py.b + 3.0f * py.a))};

    // Newton's method solves px(s) = x from the guess s = x. A nearly flat px ends it, as the
    // division would throw s far off.
    float s = x;
    bool solved = false;
    for (int i = 0; i < 8; ++i) {
        const float err = px.at(s) - x;
        if (std::fabs(err) < 1e-7f) {
            solved = true;
            break;
        }
        const float d = px.derivative(s);
        if (std::fabs(d) < 1e-6f)
            break;
        s = s - err / d;
    }
    if (!solved) {
        // Newton can stall where the curve flattens; bisection always gets close.
        float lo = 0.0f;
        float hi = 1.0f;
        // Starts over from x, because Newton's last s may lie outside [0, 1]. Halving relies on px
        // rising with s, which holds while x1 and x2 are in [0, 1].
        s = x;
        for (int i = 0; i < 40; ++i) {
            const float xs = px.at(s);
            if (std::fabs(xs - x) < 1e-7f)
                break;
            if (x > xs)
                lo = s;
            else
                hi = s;
            s = (lo + hi) * 0.5f;
        }
    }
    return {py.at(s), slope_of(px.derivative(s), py.derivative(s))};
}

float steps(std::uint16_t count, StepPosition position, float x) {
    if (x >= 1.0f)
        return 1.0f;
    if (x <= 0.0f && (position == StepPosition::JumpEnd || position == StepPosition::JumpNone))
        return 0.0f;
    const float n = static_cast<float>(std::max<std::uint16_t>(count, 1));
    // fmax turns a NaN x into 0. With count 4 and x = 0.6, k is 2, giving 3/4 for JumpStart, 2/4
    // for JumpEnd, 2/3 for JumpNone and 3/5 for JumpBoth.
    const float k = std::floor(std::fmax(x, 0.0f) * n);
    float num = 0.0f;
    float den = 1.0f;
    switch (position) {
    case StepPosition::JumpStart:
        num = k + 1.0f;
        den = n;
        break;
    case StepPosition::JumpEnd:
        num = k;
        den = n;
        break;
    case StepPosition::JumpNone:
        num = k;
        den = std::max(n - 1.0f, 1.0f);
        break;
    case StepPosition::JumpBoth:
        num = k + 1.0f;
        den = n + 1.0f;
        break;
    }
    return std::clamp(std::min(num, den) / den, 0.0f, 1.0f);
}

Eval piecewise(std::span<const Stop> stops, float x) {
    if (stops.empty())
        return {x, 1.0f};
    if (stops.size() == 1)
        return {stops[0].y, 0.0f};
    const float lo = stops.front().x;
    const float hi = stops.back().x;
    if (!(lo <= hi)) {
        char message[128];
        std::snprintf(message, sizeof message, "min > max, or either was NaN. min = %g, max = %g", lo, hi);
        KESTRIN_FAIL(message);
    }
    const float cx = std::isnan(x) ? x : std::clamp(x, lo, hi);
    // Finds the first stop beyond cx, so of two stops sharing an x the later one opens the
    // segment: with (0, 0), (0.5, 0.2), (0.5, 0.8), (1, 1), x = 0.5 gives 0.8.
    const auto after =
        std::partition_point(stops.begin(), stops.end(), [cx](const Stop& s) { return s.x <= cx; });
    const std::size_t i = static_cast<std::size_t>(after - stops.begin());
    const std::size_t j = std::clamp<std::size_t>(i, 1, stops.size() - 1);
    const Stop a = stops[j - 1];
    const Stop b = stops[j];
    const float width = b.x - a.x;
    if (width <= 0.0f)
        return {b.y, 0.0f};
    const float slope = (b.y - a.y) / width;
    return {a.y + (cx - a.x) * slope, slope};
}

Eval Easing::eval_with_slope(float x) const {
    switch (kind) {
    case EasingKind::Linear:
        return {x, 1.0f};
    case EasingKind::CubicBezier:
        return bezier.eval_with_slope(x);
    case EasingKind::Steps:
        return {easing::steps(step_count, step_position, x), 0.0f};
    case EasingKind::Piecewise:
        return easing::piecewise(piecewise_stops(), x);
    }
    return {x, 1.0f};
}

// The kinds must match first, since the kind tells which union member may be read.
bool Easing::operator==(const Easing& other) const {
    if (kind != other.kind)
        return false;
    switch (kind) {
    case EasingKind::Linear:
        return true;
    case EasingKind::CubicBezier:
        return bezier == other.bezier;
    case EasingKind::Steps:
        return step_count == other.step_count && step_position == other.step_position;
    case EasingKind::Piecewise:
        return std::ranges::equal(piecewise_stops(), other.piecewise_stops());
    }
    return false;
}

} // namespace quarn_motion::easing
