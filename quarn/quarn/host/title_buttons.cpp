#include "quarn/quarn/host/title_buttons.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace quarn::host {

namespace {

using render::F4;
using window::title_buttons::Button;
using window::title_buttons::Look;

struct Rgb {
    std::uint8_t r, g, b;
};

// The discs' colours, each with the darker tone of its rim and mark.
struct Tones {
    Rgb fill, rim, mark;
};

constexpr std::array<Tones, 3> TONES{{
    {{255, 95, 87}, {224, 68, 62}, {77, 0, 0}},     // close
    {{254, 188, 46}, {222, 161, 35}, {153, 87, 0}}, // minimise
    {{40, 200, 64}, {29, 173, 43}, {0, 101, 0}},    // zoom
}};
// An inactive window's discs: one grey, as the desktop greys an inactive window's title.
constexpr Tones GREY{{206, 206, 206}, {185, 185, 185}, {90, 90, 90}};
// A held press darkens its disc by this much.
constexpr float PRESSED = 0.78f;
constexpr float MARK_HALF = 2.5f;  // points from the centre to a mark's end
constexpr float MARK_WIDTH = 1.2f; // points

float decode(float y) { return y <= 0.04045f ? y / 12.92f : std::pow((y + 0.055f) / 1.055f, 2.4f); }

// An opaque 8-bit sRGB colour as the target wants it: linear unless it takes encoded values.
F4 colour(Rgb c, float dim, bool encode) {
    const auto ch = [&](std::uint8_t v) {
        const float y = float(v) / 255.0f * dim;
        return encode ? y : decode(y);
    };
    return {ch(c.r), ch(c.g), ch(c.b), 1};
}

render::Instance stroke(float x0, float y0, float x1, float y1, float half, F4 ink) {
    const float pad = std::max(half, 0.5f) + 1.0f;
    render::Instance i;
    i.rect = F4{std::min(x0, x1) - pad, std::min(y0, y1) - pad, std::fabs(x1 - x0) + 2 * pad,
                std::fabs(y1 - y0) + 2 * pad};
    i.radii = F4{x0, y0, x1, y1};
    i.fill = ink;
    i.params = F4{half, float(render::STROKE), 1, 1};
    return i;
}

} // namespace

void paint_title_buttons(std::vector<render::Instance>& out, const window::title_buttons::Group& group,
                         float scale, bool encode) {
    const float s = scale > 0 ? scale : 1.0f;
    const float r = window::title_buttons::DISC / 2;
    for (const window::title_buttons::Spot& spot : group.spots()) {
        const Look look = group.look(spot.button);
        const Tones& t = group.active() || look != Look::Plain ? TONES[std::size_t(spot.button)] : GREY;
        const float dim = look == Look::Pressed ? PRESSED : 1.0f;
        render::Instance disc;
        disc.rect =
            F4{spot.x * s, spot.y * s, window::title_buttons::DISC * s, window::title_buttons::DISC * s};
        disc.radii = F4{r * s, r * s, r * s, r * s};
        disc.fill = colour(t.fill, dim, encode);
        disc.border = colour(t.rim, dim, encode);
        disc.params = F4{std::max(0.5f * s, 1.0f), float(render::RoundedRect), 0, 1};
        out.push_back(disc);
        if (look == Look::Plain)
            continue;
        const F4 ink = colour(t.mark, 1, encode);
        // The marks' centre on a pixel's centre, so their straight strokes cover whole pixels
        // rather than smearing over two.
        const float cx = std::floor((spot.x + r) * s) + 0.5f, cy = std::floor((spot.y + r) * s) + 0.5f;
        const float d = MARK_HALF * s, half = MARK_WIDTH * s / 2;
        switch (spot.button) {
        case Button::Close:
            out.push_back(stroke(cx - d, cy - d, cx + d, cy + d, half, ink));
            out.push_back(stroke(cx - d, cy + d, cx + d, cy - d, half, ink));
            break;
        case Button::Minimise:
            out.push_back(stroke(cx - d - 0.5f * s, cy, cx + d + 0.5f * s, cy, half, ink));
            break;
        case Button::Zoom:
            out.push_back(stroke(cx - d - 0.5f * s, cy, cx + d + 0.5f * s, cy, half, ink));
            out.push_back(stroke(cx, cy - d - 0.5f * s, cx, cy + d + 0.5f * s, half, ink));
            break;
        }
    }
}

} // namespace quarn::host
