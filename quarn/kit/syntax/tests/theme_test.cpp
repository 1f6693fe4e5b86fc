/*
 * Checks the token colours derived from a kit: the lightness and chroma shared by the hue colours,
 * the hue of each, and the kinds that take their colour from the palette. Both tests start from
 * `kit_with_text`, which sets just the palette entries that the derivation reads.
 */
#include "quarn/kit/syntax/theme.hpp"

#include <gtest/gtest.h>

namespace quarn_kit::syntax {
namespace {

using quarn::color::Color;

kit::Kit kit_with_text(float lightness, bool dark) {
    kit::Kit kit{};
    kit.dark = dark;
    kit.palette.text_base = Color::from_oklab(lightness, 0.0f, 0.0f, 1.0f);
    // Muted and faint differ in alpha as well as in grey, so a blend of the two shows whether
    // alpha is mixed too.
    kit.palette.text_muted = {0.2f, 0.2f, 0.2f, 1.0f};
    kit.palette.text_faint = {0.7f, 0.7f, 0.7f, 0.5f};
    kit.palette.success.icon = {0.0f, 1.0f, 0.0f, 1.0f};
    kit.palette.danger.icon = {1.0f, 0.0f, 0.0f, 1.0f};
    return kit;
}

TEST(SyntaxTheme, HueColoursFollowTheTextLightness) {
    struct Case {
        float text_l;
        bool dark;
        float lightness, chroma;
    };
    // In the last two rows 0.70 - 0.16 = 0.54 is raised to 0.62, and 1.00 - 0.16 = 0.84 is exactly
    // the upper bound.
    const Case cases[] = {
        {0.15f, false, 0.45f, 0.12f}, // L + 0.30
        {0.05f, false, 0.38f, 0.12f}, // raised to the lower bound
        {0.40f, false, 0.52f, 0.12f}, // lowered to the upper bound
        {0.95f, true, 0.79f, 0.10f},  // L - 0.16
        {0.70f, true, 0.62f, 0.10f},  {1.00f, true, 0.84f, 0.10f},
    };
    for (const Case& c : cases) {
        kit::Kit kit = kit_with_text(c.text_l, c.dark);
        HueTone tone = hue_tone(kit);
        // The lightness has been through a `Color` and back, hence the tolerance.
        EXPECT_NEAR(tone.lightness, c.lightness, 1e-4) << c.text_l;
        EXPECT_FLOAT_EQ(tone.chroma, c.chroma) << c.text_l;

        SyntaxTheme theme = SyntaxTheme::from_kit(kit);
        const std::pair<TokenKind, float> hues[] = {
            {TokenKind::Keyword, 305.0f}, {TokenKind::String, 145.0f},   {TokenKind::Number, 60.0f},
            {TokenKind::Type, 195.0f},    {TokenKind::Function, 255.0f}, {TokenKind::Property, 15.0f}};
        for (auto [kind, hue] : hues) {
            EXPECT_EQ(theme[kind], quarn::color::oklch(tone.lightness, tone.chroma, hue))
                << token_kind_name(kind);
        }
    }
}

TEST(SyntaxTheme, MutedKindsComeFromTheKit) {
    kit::Kit kit = kit_with_text(0.15f, false);
    SyntaxTheme theme = SyntaxTheme::from_kit(kit);
    Color comment = theme[TokenKind::Comment];
    // Two fifths of the way from muted to faint: 0.4 for red and 0.8 for alpha.
    EXPECT_FLOAT_EQ(comment.r, 0.2f + (0.7f - 0.2f) * 0.4f);
    EXPECT_FLOAT_EQ(comment.a, 1.0f + (0.5f - 1.0f) * 0.4f);
    EXPECT_EQ(theme[TokenKind::Punctuation], kit.palette.text_muted);
    EXPECT_EQ(theme[TokenKind::Inserted], kit.palette.success.icon);
    EXPECT_EQ(theme[TokenKind::Deleted], kit.palette.danger.icon);
}

} // namespace
} // namespace quarn_kit::syntax
