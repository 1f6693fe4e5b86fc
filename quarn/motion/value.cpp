/*
 * Converts colours between sRGB with straight alpha and the premultiplied OKLab lanes that the
 * animation moves. Writing goes through `to_oklab`, which decodes and then applies
 * `linear_to_oklab`; reading goes through `color_of_lanes`, which undoes those steps in reverse.
 * Both directions first look in a small memo of recent results, one per thread, so they need no
 * lock.
 */
#include "quarn/motion/value.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "quarn/motion/bits_memo.hpp"

namespace quarn_motion::value {

namespace {

float srgb_decode(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

float srgb_encode(float c) {
    return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 0.41666666f) - 0.055f;
}

} // namespace

Lab linear_to_oklab(float r, float g, float b) {
    const float l = 0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b;
    const float m = 0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b;
    const float s = 0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b;
    // Unlike `pow` with a fractional exponent, `cbrt` accepts negative input and keeps its sign.
    const float l_ = std::cbrt(l);
    const float m_ = std::cbrt(m);
    const float s_ = std::cbrt(s);
    return {0.2104542553f * l_ + 0.7936177850f * m_ - 0.0040720468f * s_,
            1.9779984951f * l_ - 2.4285922050f * m_ + 0.4505937099f * s_,
            0.0259040371f * l_ + 0.7827717662f * m_ - 0.8086757660f * s_};
}

// The latest conversions by their inputs. Colours come back many times in one frame, and each
// conversion costs three powers and three cube roots.
namespace {
using LabMemo = BitsMemo<3, Lab, 32, 2>;
thread_local LabMemo lab_memo;
} // namespace

Lab SrgbColor::to_oklab() const {
    // Alpha is not part of the key because OKLab here does not depend on it, so a colour fading
    // out keeps using one entry.
    const LabMemo::Key rgb = LabMemo::key_of(r, g, b);
    if (const Lab* lab = lab_memo.find(rgb))
        return *lab;
    const Lab lab = linear_to_oklab(srgb_decode(r), srgb_decode(g), srgb_decode(b));
    lab_memo.put(rgb, lab);
    return lab;
}

float round_trace(float v) {
    if (std::isnan(v))
        return v;
    // 0.125 becomes 12.5, rounds to 13 and is written as 0.13.
    return std::round(v * 100.0f) / 100.0f;
}

void Animatable<SrgbColor>::write_lanes(const SrgbColor& v, std::span<float> lanes) {
    detail::need_lanes(lanes.size(), LANES);
    const Lab lab = v.to_oklab();
    // White at alpha 0.5 is written as about (0.5, 0, 0, 0.5).
    lanes[0] = lab.l * v.a;
    lanes[1] = lab.a * v.a;
    lanes[2] = lab.b * v.a;
    lanes[3] = v.a;
}

namespace {

// The latest colours read back from lanes: a fill at rest is read back every time its node is
// posed, and each reading costs three powers.
using ColorMemo = BitsMemo<4, SrgbColor, 32, 2>;
thread_local ColorMemo color_memo;

// Declared ahead because `read_lanes` calls it before its definition; the reopened unnamed
// namespace is the same one within a source file.
SrgbColor color_of_lanes(std::span<const float> lanes);

} // namespace

SrgbColor Animatable<SrgbColor>::read_lanes(std::span<const float> lanes) {
    detail::need_lanes(lanes.size(), LANES);
    // Here alpha belongs to the key, since the other three lanes are divided by it.
    const ColorMemo::Key bits = ColorMemo::key_of(lanes[0], lanes[1], lanes[2], lanes[3]);
    if (const SrgbColor* c = color_memo.find(bits))
        return *c;
    const SrgbColor c = color_of_lanes(lanes);
    color_memo.put(bits, c);
    return c;
}

namespace {

SrgbColor color_of_lanes(std::span<const float> lanes) {
    const float alpha = lanes[3];
    // Returning early also keeps the divisions below away from zero.
    if (alpha <= 1e-6f)
        return {0.0f, 0.0f, 0.0f, 0.0f};
    const float L = lanes[0] / alpha;
    const float a = lanes[1] / alpha;
    const float b = lanes[2] / alpha;
    float l_ = L + 0.39633778f * a + 0.21580376f * b;
    float m_ = L - 0.105561346f * a - 0.06385417f * b;
    float s_ = L - 0.08948418f * a - 1.2914855f * b;
    // Cubing undoes the cube roots of `linear_to_oklab`.
    l_ = l_ * (l_ * l_);
    m_ = m_ * (m_ * m_);
    s_ = s_ * (s_ * s_);
    const float red = (4.0767417f * l_ - 3.3077116f * m_) + 0.23096994f * s_;
    const float green = (2.6097574f * m_ - 1.268438f * l_) - 0.34131938f * s_;
    const float blue = 1.7076147f * s_ + (-0.0041960864f * l_ - 0.7034186f * m_);
    const auto out = [](float c) { return srgb_encode(std::clamp(c, 0.0f, 1.0f)); };
    // Alpha is capped after the division by its raw value, so lanes that overshoot together to 1.5
    // times still give the same colour, at alpha 1.
    return {out(red), out(green), out(blue), std::min(alpha, 1.0f)};
}

} // namespace

} // namespace quarn_motion::value
