/*
 * Converts colours between sRGB hexadecimal text, linear light, OKLab and the four animation
 * lanes. Text is decoded to linear on the way in and encoded again on the way out, while OKLCH
 * input becomes OKLab and then linear. Both routes out of OKLab share oklab_to_linear and clamp
 * its result, since OKLab can describe colours outside the sRGB range.
 */
#include "quarn/quarn/color/color.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/check.hpp"
#include "base/hex.hpp"

namespace quarn::color {

namespace {

// NaN compares false both ways, so it passes through unclamped.
float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Nearest integer, halves away from zero, saturated to a byte; NaN and negatives give 0.
std::uint8_t to_byte(float v) {
    const float r = std::round(v);
    // Written as a negation so that NaN lands here too; casting it to an integer would be
    // undefined.
    if (!(r > 0.0f))
        return 0;
    return r >= 255.0f ? 255 : static_cast<std::uint8_t>(r);
}

// The OKLab matrices in the order of their published form, single precision throughout.
void oklab_to_linear(float L, float a, float b, float out[3]) {
    float l_ = b * 0.21580376f + (L + a * 0.39633778f);
    float m_ = L - a * 0.105561346f - b * 0.06385417f;
    float s_ = L - a * 0.08948418f - b * 1.2914855f;
    // Cubing undoes the cube root of the forward conversion. For white, L = 1 with a = b = 0, all
    // three are 1 and the first row gives 4.0767417 - 3.3077116 + 0.23096994, about 1.
    const float l = l_ * (l_ * l_);
    const float m = m_ * (m_ * m_);
    const float s = s_ * (s_ * s_);
    out[0] = (4.0767417f * l - 3.3077116f * m) + 0.23096994f * s;
    out[1] = (2.6097574f * m - 1.268438f * l) - 0.34131938f * s;
    out[2] = 1.7076147f * s + (-0.0041960864f * l - 0.7034186f * m);
}

void need_lanes(std::size_t n) { KESTRIN_ASSERT(n >= Color::LANES, "a colour needs four lanes"); }

constexpr float DEG_TO_RAD = 0.017453292f;

} // namespace

float srgb_decode(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

// The exponent is 1 / 2.4 and the threshold is 0.04045 / 12.92, so this inverts srgb_decode.
// Negative values take the straight branch and never reach pow.
float srgb_encode(float c) {
    return c <= 0.0031308f ? c * 12.92f : std::pow(c, 0.41666666f) * 1.055f - 0.055f;
}

std::optional<Color> hex(std::string_view text) {
    if (text.empty() || text[0] != '#')
        return std::nullopt;
    std::uint8_t bytes[4] = {0, 0, 0, 255};
    const std::string_view digits = text.substr(1);
    // The length counts the "#", so 4, 7 and 9 stand for three, six and eight digits.
    switch (text.size()) {
    case 4:
        for (int i = 0; i < 3; ++i) {
            const int d = base::hex_digit(digits[i]);
            if (d < 0)
                return std::nullopt;
            // Multiplying by 17 doubles the digit: f is 15 * 17 = 255 and 8 is 136, or 0x88.
            bytes[i] = static_cast<std::uint8_t>(d * 17);
        }
        break;
    case 7:
    case 9:
        for (std::size_t i = 0; i < digits.size() / 2; ++i) {
            const int hi = base::hex_digit(digits[2 * i]);
            const int lo = base::hex_digit(digits[2 * i + 1]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
        }
        break;
    default:
        return std::nullopt;
    }
    // Red, green and blue go through the transfer curve; alpha is already linear and is just
    // divided by 255.
    const auto channel = [](std::uint8_t v) { return srgb_decode(static_cast<float>(v) / 255.0f); };
    const float alpha = text.size() == 9 ? static_cast<float>(bytes[3]) / 255.0f : 1.0f;
    return Color{channel(bytes[0]), channel(bytes[1]), channel(bytes[2]), alpha};
}

std::string Color::hex() const {
    static constexpr char DIGITS[] = "0123456789abcdef";
    // A linear 0.5 encodes to about 0.7354, times 255 is 187.5, which gives byte 188 or "bc".
    const std::uint8_t bytes[4] = {to_byte(srgb_encode(r) * 255.0f), to_byte(srgb_encode(g) * 255.0f),
                                   to_byte(srgb_encode(b) * 255.0f), to_byte(a * 255.0f)};
    std::string out(9, '#');
    for (int i = 0; i < 4; ++i) {
        out[1 + 2 * i] = DIGITS[bytes[i] >> 4];
        out[2 + 2 * i] = DIGITS[bytes[i] & 15];
    }
    return out;
}

Color Color::from_oklab(float l, float a, float b, float alpha) {
    float rgb[3];
    oklab_to_linear(l, a, b, rgb);
    return {clamp01(rgb[0]), clamp01(rgb[1]), clamp01(rgb[2]), clamp01(alpha)};
}

Lab Color::to_oklab() const {
    const quarn_motion::value::Lab lab = quarn_motion::value::linear_to_oklab(r, g, b);
    return {lab.l, lab.a, lab.b, a};
}

void Color::write_lanes(std::span<float> lanes) const {
    need_lanes(lanes.size());
    const quarn_motion::value::Lab lab = quarn_motion::value::linear_to_oklab(r, g, b);
    lanes[0] = lab.l * a;
    lanes[1] = lab.a * a;
    lanes[2] = lab.b * a;
    lanes[3] = a;
}

Color Color::read_lanes(std::span<const float> lanes) {
    need_lanes(lanes.size());
    // Alpha is clamped before it divides, and the cut-off below keeps a zero or tiny alpha from
    // blowing up the quotients.
    const float alpha = clamp01(lanes[3]);
    if (alpha <= 0.000001f)
        return {0.0f, 0.0f, 0.0f, 0.0f};
    float rgb[3];
    oklab_to_linear(lanes[0] / alpha, lanes[1] / alpha, lanes[2] / alpha, rgb);
    return {clamp01(rgb[0]), clamp01(rgb[1]), clamp01(rgb[2]), alpha};
}

Color oklch(float l, float c, float h_degrees) { return oklcha(l, c, h_degrees, 1.0f); }

Color oklcha(float l, float c, float h_degrees, float alpha) {
    // Chroma and hue are polar coordinates of a and b: chroma 0.1 at 90 degrees gives a near 0 and
    // b = 0.1.
    const float h = h_degrees * DEG_TO_RAD;
    return Color::from_oklab(l, c * std::cos(h), c * std::sin(h), alpha);
}

} // namespace quarn::color
