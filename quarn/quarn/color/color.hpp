#pragma once
// The framework's colour: linear-light sRGB with straight alpha. Views write colours as sRGB
// hexadecimal text or as OKLCH and they are converted on entry; colour properties animate as
// four premultiplied OKLab lanes so a fade to transparent keeps its hue.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quarn/motion/value.hpp"

namespace quarn::color {

struct Lab {
    float l = 0.0f, a = 0.0f, b = 0.0f, alpha = 0.0f;
};

struct Color {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;

    static constexpr Color rgba(float r, float g, float b, float a) { return {r, g, b, a}; }

    // "#" and eight lower-case hexadecimal digits: sRGB-encoded red, green, blue, then alpha.
    std::string hex() const;

    // Red, green and blue clamped to [0, 1] (NaN stays NaN), as is alpha.
    static Color from_oklab(float l, float a, float b, float alpha);
    // OKLab of red, green and blue; alpha passed through; nothing clamped.
    Lab to_oklab() const;

    static constexpr std::size_t LANES = 4;
    // Lanes 0..3 = (L·α, a·α, b·α, α), alpha as stored. Fewer than four lanes stops the program.
    void write_lanes(std::span<float> lanes) const;
    // Transparent black when the clamped alpha is at most 1e-6.
    static Color read_lanes(std::span<const float> lanes);

    bool operator==(const Color&) const = default;
};

// "#rgb", "#rrggbb" or "#rrggbbaa" (either case); anything else gives none.
std::optional<Color> hex(std::string_view text);

// OKLCH with the hue in degrees; alpha 1.
Color oklch(float l, float c, float h_degrees);
// OKLCH with the given alpha clamped to [0, 1].
Color oklcha(float l, float c, float h_degrees, float alpha);

// The sRGB transfer function (IEC 61966-2-1) in single precision.
float srgb_decode(float c);
float srgb_encode(float c);

} // namespace quarn::color

// Colour properties take part in the motion engine's lanes through this encoding.
template <>
struct quarn_motion::value::Animatable<quarn::color::Color> {
    static constexpr std::size_t LANES = 4;
    static void write_lanes(const quarn::color::Color& v, std::span<float> lanes) { v.write_lanes(lanes); }
    static quarn::color::Color read_lanes(std::span<const float> lanes) {
        return quarn::color::Color::read_lanes(lanes);
    }
};
