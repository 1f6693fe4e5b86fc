/*
 * Derives the token colours from a kit. `hue_tone` turns the lightness of the base text into one
 * lightness and chroma, and `from_kit` applies six hues to that tone and takes the other four
 * colours from the palette.
 */
#include "quarn/kit/syntax/theme.hpp"

namespace quarn_kit::syntax {

namespace {

using quarn::color::Color;

// Raises below the lower bound first, then lowers above the upper one.
float clamp_up_first(float v, float lo, float hi) {
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    return v;
}

Color mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

} // namespace

HueTone hue_tone(const kit::Kit& kit) {
    float l = kit.palette.text_base.to_oklab().l;
    if (kit.dark)
        return {clamp_up_first(l - 0.16f, 0.62f, 0.84f), 0.10f};
    return {clamp_up_first(l + 0.30f, 0.38f, 0.52f), 0.12f};
}

SyntaxTheme SyntaxTheme::from_kit(const kit::Kit& kit) {
    HueTone tone = hue_tone(kit);
    auto hue = [&](float degrees) { return quarn::color::oklch(tone.lightness, tone.chroma, degrees); };
    const kit::KitPalette& p = kit.palette;
    // The indexes below are `TokenKind` values, so reordering that enum means reordering these
    // lines.
    SyntaxTheme t;
    t.colors[0] = hue(305.0f);
    t.colors[1] = hue(145.0f);
    t.colors[2] = hue(60.0f);
    t.colors[3] = mix(p.text_muted, p.text_faint, 0.4f);
    t.colors[4] = hue(195.0f);
    t.colors[5] = hue(255.0f);
    t.colors[6] = hue(15.0f);
    t.colors[7] = p.text_muted;
    t.colors[8] = p.success.icon;
    t.colors[9] = p.danger.icon;
    return t;
}

} // namespace quarn_kit::syntax
