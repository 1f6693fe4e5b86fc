/*
 * Turns a layer, the description of a motion, into a curve and samples it. A curve holds the
 * offset still left to the target. Layer::start sets its time span and packs its coefficients into
 * c, and Curve::sample reads them back by kind, so the two must agree on what each slot of c
 * means. An empty curve samples as offset 0 and velocity 0.
 */
#include "quarn/motion/layer.hpp"

#include <algorithm>
#include <cmath>

#include "quarn/motion/spring.hpp"

namespace quarn_motion::layer {

Layer Layer::spring(float duration, float bounce) {
    Layer l;
    l.kind = static_cast<std::uint32_t>(LayerKind::Spring);
    l.duration = duration;
    l.bounce = bounce;
    return l;
}

Layer Layer::from_spring(const spring::Spring& s) {
    if (s == spring::INSTANT)
        return none();
    return spring(s.duration, s.bounce);
}

Layer Layer::tween(float duration, easing::Easing easing) {
    Layer l;
    l.kind = static_cast<std::uint32_t>(LayerKind::Tween);
    l.duration = duration;
    l.easing = easing;
    return l;
}

Layer Layer::decay(float rate) {
    Layer l;
    l.kind = static_cast<std::uint32_t>(LayerKind::Decay);
    l.rate = rate;
    return l;
}

Layer Layer::cubic(float duration, float end_velocity) {
    Layer l;
    l.kind = static_cast<std::uint32_t>(LayerKind::Cubic);
    l.duration = duration;
    l.end_velocity = end_velocity;
    return l;
}

// Only the fields the kind uses count, so a leftover value elsewhere doesn't make two layers
// differ.
bool Layer::operator==(const Layer& other) const {
    if (kind != other.kind)
        return false;
    switch (behaviour()) {
    case LayerKind::Spring:
        return duration == other.duration && bounce == other.bounce;
    case LayerKind::Tween:
        return duration == other.duration && easing == other.easing;
    case LayerKind::Decay:
        return rate == other.rate;
    case LayerKind::None:
        return true;
    case LayerKind::Cubic:
        return duration == other.duration && end_velocity == other.end_velocity;
    }
    return false;
}

void Layer::start_into(Curve& out, double s, float x0, float v0, float eps_pos, float eps_vel) const {
    if (behaviour() == LayerKind::Spring)
        spring::spring_curve_into(out, {duration, bounce}, s, x0, v0, eps_pos, eps_vel);
    else
        out = start(s, x0, v0, eps_pos, eps_vel);
}

Curve Layer::start(double s, float x0, float v0, float eps_pos, float eps_vel) const {
    switch (behaviour()) {
    case LayerKind::Spring:
        return spring::spring_curve({duration, bounce}, s, x0, v0, eps_pos, eps_vel);
    case LayerKind::Tween: {
        if (!(duration > 0.0f) || (x0 == 0.0f && v0 == 0.0f))
            return Curve::empty();
        Curve c;
        c.kind = CurveKind::Tween;
        c.easing = easing;
        c.start = s;
        c.end = s + double(duration);
        c.c[0] = x0;
        c.c[1] = duration;
        c.c[2] = 1.0f / duration;
        c.c[3] = v0;
        return c;
    }
    case LayerKind::Decay: {
        if (v0 == 0.0f)
            return Curve::empty();
        // The floor keeps the divisor above zero, and fmax also replaces a NaN rate.
        const float k = std::fmax(rate, 0.001f);
        Curve c;
        c.kind = CurveKind::Decay;
        c.start = s;
        // The offset is measured from the point where the motion will rest, v0 / k ahead, so x0
        // plays no part.
        c.c[0] = -v0 / k;
        c.c[1] = k;
        // Offset and velocity both shrink as exp(-k·t), and the curve ends when the later of them
        // reaches its epsilon. With v0 = 1000, k = 2, eps_pos = 0.5 and eps_vel = 5, the offset
        // starts at -500 and takes ln(1000) / 2, about 3.45; the velocity takes ln(200) / 2, about
        // 2.65.
        double t = std::fmax(std::log(double(std::fabs(c.c[0]) / eps_pos)),
                             std::log(double(std::fabs(v0) / eps_vel))) /
                   double(k);
        if (t < 0.0)
            t = 0.0;
        else if (!(t <= 120.0))
            t = 120.0;
        c.end = s + t;
        return c;
    }
    case LayerKind::None:
        return Curve::empty();
    case LayerKind::Cubic: {
        const float t = duration;
        if (!(t > 0.0f))
            return Curve::empty();
        const float v1 = end_velocity;
        Curve c;
        c.kind = CurveKind::Cubic;
        c.start = s;
        c.end = s + double(t);
        c.c[0] = x0;
        c.c[1] = v0;
        // These two coefficients bring the cubic to offset 0 with velocity v1 at t. With x0 = 100,
        // both velocities 0 and t = 2 they are -75 and 25: 100 - 300 + 200 = 0.
        c.c[2] = (-3.0f * x0 - (2.0f * v0 + v1) * t) / (t * t);
        c.c[3] = (2.0f * x0 + (v0 + v1) * t) / (t * (t * t));
        c.c[4] = t;
        return c;
    }
    }
    return Curve::empty();
}

Sample Curve::sample(double t) const {
    if (kind == CurveKind::Empty)
        return {0.0f, 0.0f};
    // Relies on the order of CurveKind: kinds up to Decay read as 0 from their end on, which drops
    // the small remainder of a decay.
    if (kind <= CurveKind::Decay && t >= end)
        return {0.0f, 0.0f};
    // Subtracting in double before narrowing keeps short elapsed times exact enough when the clock
    // value is large. A time before the start samples the starting state.
    const double elapsed = t - start;
    const float d = static_cast<float>(elapsed > 0.0 ? elapsed : 0.0); // NaN counts as 0
    switch (kind) {
    case CurveKind::SpringUnder:
    case CurveKind::SpringCritical:
    case CurveKind::SpringOver: {
        const spring::State s = spring::offset_at(kind, c, d);
        return {s.value, s.velocity};
    }
    case CurveKind::Decay: {
        const float e = spring::fast_exp(-(c[1] * d));
        return {c[0] * e, (c[0] * -c[1]) * e};
    }
    case CurveKind::Tween: {
        const float dd = std::min(d, c[1]);
        const float p = std::min(dd * c[2], 1.0f);
        // The slope is per unit of progress, so the velocity scales it by c[2], which is 1 /
        // duration. The factor (1 - 3p)(1 - p) is the time derivative of d·(1 - p)²: 1 at p = 0
        // and 0 at p = 1.
        const easing::Eval e = easing.eval_with_slope(p);
        const float rest = 1.0f - p;
        // The v₀·d·(1 − p)² term lets a tween that interrupts a moving value start with its
        // velocity and still end exactly on target.
        return {c[0] * (1.0f - e.value) + c[3] * ((dd * rest) * rest),
                c[2] * -(c[0] * e.slope) + c[3] * ((1.0f - 3.0f * p) * rest)};
    }
    case CurveKind::Cubic: {
        const float dd = std::min(d, c[4]);
        return {c[0] + dd * (c[1] + dd * (c[2] + dd * c[3])), c[1] + dd * (2.0f * c[2] + 3.0f * dd * c[3])};
    }
    default:
        return {0.0f, 0.0f};
    }
}

// Replaces a spring, tween or cubic by no motion or a short tween, depending on the lane kind; a
// lane kind above 7 keeps its layer. Delay, blend and the velocity settings stay as they were.
void MotionSpec::reduce(std::uint8_t lane_kind) {
    if (layer.is(LayerKind::Decay) || layer.is(LayerKind::None))
        return;
    switch (lane_kind) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 6:
        layer = Layer::none();
        break;
    case 3:
    case 5:
    case 7:
        layer = Layer::tween(0.18f, easing::EASE_IN_OUT);
        break;
    default:
        break;
    }
}

// The velocity counts only in Given mode; in other modes specs with different velocities are
// equal.
bool MotionSpec::operator==(const MotionSpec& other) const {
    return delay == other.delay && token == other.token && layer == other.layer && blend == other.blend &&
           velocity_mode == other.velocity_mode &&
           (velocity_mode != VelocityMode::Given || velocity == other.velocity);
}

} // namespace quarn_motion::layer
