// The same text in a light and a dark theme, drawn on the GPU: reviewed pictures of both, and
// the weight the eye sees in each (the ink of every pixel by CIE lightness, as a share of the
// full contrast between text and ground) alike within 8 %.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "quarn/quarn/runtime/draw/draw.hpp"
#include "quarn/quarn/runtime/draw/tests/golden_support.hpp"
#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::Color;

struct Theme {
    const char* name;
    std::uint8_t text, ground; // grey levels, sRGB-encoded
};
// The built-in theme's text on its first background layer.
constexpr Theme LIGHT{"light", 0x16, 0xfa}, DARK{"dark", 0xfa, 0x24};

double decode(double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); }
double lightness(std::uint8_t byte) {
    const double y = decode(byte / 255.0);
    return y > 216.0 / 24389.0 ? 116.0 * std::cbrt(y) - 16.0 : 24389.0 / 27.0 * y;
}

// The text drawn in `theme` at pixel scale `scale`, compared with its picture; returns the ink
// the eye sees, in pixels of full contrast.
double drawn_ink(const Theme& theme, float scale) {
    const auto grey = [](std::uint8_t byte) {
        const auto l = static_cast<float>(decode(byte / 255.0));
        return Color{l, l, l, 1};
    };
    RuntimeCore rt(draw::golden::fonts(), 280, 64, scale);
    el_tx::Tx tx;
    place::measure(rt, tx, [&](cx::Cx&) {
        text::el_text::TextStyle body, title;
        body.size = 13;
        title.size = 15;
        return el::col()
            .width(el::Dimension::percent(1))
            .height(el::Dimension::percent(1))
            .padding(10)
            .gap(4)
            .fill(grey(theme.ground))
            .child(el::text("Which year did the Berlin Wall fall?").font(title).color(grey(theme.text)))
            .child(el::text("Hamburgefonstiv 0123456789 fox").font(body).color(grey(theme.text)));
    });
    finish::finish_frame(rt, 0);
    render::Renderer r = draw::golden::renderer();
    rt.text->atlas().invalidate();
    const std::vector<std::uint8_t> rgba = draw::snapshot(rt, r, draw::golden::gpu().device, {1, 1, 1, 1});
    const auto [w, h] = draw::frame_size(rt);
    quarn::testing::expect_matches_golden(
        std::string("text_weight_") + theme.name + (scale > 1 ? "_2x" : "_1x"),
        quarn::testing::ImageView{w, h, quarn::testing::Channels::Rgba, rgba}, {GOLDEN_DIR, ACTUAL_DIR});
    const double text = lightness(theme.text), ground = lightness(theme.ground);
    double ink = 0;
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        ink += (lightness(rgba[i + 1]) - ground) / (text - ground);
    return ink;
}

TEST(TextWeight, TheSameTextLooksAsHeavyInADarkThemeAsInALightOne) {
    for (const float scale : {1.0f, 2.0f}) {
        const double light = drawn_ink(LIGHT, scale), dark = drawn_ink(DARK, scale);
        EXPECT_NEAR(dark / light, 1.0, 0.08)
            << "pixel scale " << scale << ": light " << light << ", dark " << dark;
    }
}

} // namespace
