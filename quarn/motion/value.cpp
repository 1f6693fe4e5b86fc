#include "quarn/motion/value.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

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
    const float l_ = std::cbrt(l);
    const float m_ = std::cbrt(m);
    const float s_ = std::cbrt(s);
    return {0.2104542553f * l_ + 0.7936177850f * m_ - 0.0040720468f * s_,
            1.9779984951f * l_ - 2.4285922050f * m_ + 0.4505937099f * s_,
            0.0259040371f * l_ + 0.7827717662f * m_ - 0.8086757660f * s_};
}

// The latest conversions by their inputs, bit for bit. Colours come back many times in one
// frame (a hundred cards flying from one fill to another convert the same two), and each
// conversion costs three powers and three cube roots.
namespace {
struct LabMemo {
    std::array<std::uint32_t, 3> rgb{};
    Lab lab{};
    bool used = false;
};
constexpr std::size_t LAB_WAYS = 2;
struct LabSet {
    std::array<LabMemo, LAB_WAYS> ways{};
    std::uint8_t next = 0; // the way replaced on the next miss
};
thread_local std::array<LabSet, 32> lab_memo;
} // namespace

Lab Color::to_oklab() const {
    const std::array<std::uint32_t, 3> rgb{std::bit_cast<std::uint32_t>(r), std::bit_cast<std::uint32_t>(g),
                                           std::bit_cast<std::uint32_t>(b)};
    std::uint32_t h = 2166136261u;
    for (std::uint32_t w : rgb)
        h = (h ^ w) * 16777619u;
    LabSet& set = lab_memo[(h ^ (h >> 16)) % lab_memo.size()];
    for (const LabMemo& m : set.ways)
        if (m.used && ((m.rgb[0] ^ rgb[0]) | (m.rgb[1] ^ rgb[1]) | (m.rgb[2] ^ rgb[2])) == 0)
            return m.lab;
    const Lab lab = linear_to_oklab(srgb_decode(r), srgb_decode(g), srgb_decode(b));
    set.ways[set.next] = {rgb, lab, true};
    set.next = static_cast<std::uint8_t>((set.next + 1) % LAB_WAYS);
    return lab;
}

float round_trace(float v) {
    if (std::isnan(v))
        return v;
    return std::round(v * 100.0f) / 100.0f;
}

void Animatable<Color>::write_lanes(const Color& v, std::span<float> lanes) {
    detail::need_lanes(lanes.size(), LANES);
    const Lab lab = v.to_oklab();
    lanes[0] = lab.l * v.a;
    lanes[1] = lab.a * v.a;
    lanes[2] = lab.b * v.a;
    lanes[3] = v.a;
}

namespace {

// The latest colours read back from lanes, by the lanes' bits: a fill at rest is read back
// every time its node is posed, and each reading costs three powers.
struct ColorMemo {
    std::array<std::uint32_t, 4> lanes{};
    Color color{};
    bool used = false;
};
struct ColorSet {
    std::array<ColorMemo, LAB_WAYS> ways{};
    std::uint8_t next = 0; // the way replaced on the next miss
};
thread_local std::array<ColorSet, 32> color_memo;

Color color_of_lanes(std::span<const float> lanes);

} // namespace

Color Animatable<Color>::read_lanes(std::span<const float> lanes) {
    detail::need_lanes(lanes.size(), LANES);
    const std::array<std::uint32_t, 4> bits{
        std::bit_cast<std::uint32_t>(lanes[0]), std::bit_cast<std::uint32_t>(lanes[1]),
        std::bit_cast<std::uint32_t>(lanes[2]), std::bit_cast<std::uint32_t>(lanes[3])};
    std::uint32_t h = 2166136261u;
    for (std::uint32_t w : bits)
        h = (h ^ w) * 16777619u;
    ColorSet& set = color_memo[(h ^ (h >> 16)) % color_memo.size()];
    for (const ColorMemo& m : set.ways)
        if (m.used && ((m.lanes[0] ^ bits[0]) | (m.lanes[1] ^ bits[1]) | (m.lanes[2] ^ bits[2]) |
                       (m.lanes[3] ^ bits[3])) == 0)
            return m.color;
    const Color c = color_of_lanes(lanes);
    set.ways[set.next] = {bits, c, true};
    set.next = static_cast<std::uint8_t>((set.next + 1) % LAB_WAYS);
    return c;
}

namespace {

Color color_of_lanes(std::span<const float> lanes) {
    const float alpha = lanes[3];
    if (alpha <= 1e-6f)
        return {0.0f, 0.0f, 0.0f, 0.0f};
    const float L = lanes[0] / alpha;
    const float a = lanes[1] / alpha;
    const float b = lanes[2] / alpha;
    float l_ = L + 0.39633778f * a + 0.21580376f * b;
    float m_ = L - 0.105561346f * a - 0.06385417f * b;
    float s_ = L - 0.08948418f * a - 1.2914855f * b;
    l_ = l_ * (l_ * l_);
    m_ = m_ * (m_ * m_);
    s_ = s_ * (s_ * s_);
    const float red = (4.0767417f * l_ - 3.3077116f * m_) + 0.23096994f * s_;
    const float green = (2.6097574f * m_ - 1.268438f * l_) - 0.34131938f * s_;
    const float blue = 1.7076147f * s_ + (-0.0041960864f * l_ - 0.7034186f * m_);
    const auto out = [](float c) { return srgb_encode(std::clamp(c, 0.0f, 1.0f)); };
    return {out(red), out(green), out(blue), std::min(alpha, 1.0f)};
}

} // namespace

} // namespace quarn_motion::value
