/*
 * Checks how `MarkdownStyle::from_kit` turns a kit's palette and fonts into the renderer's colours
 * and type. The built-in kit is used in its light and dark forms, and one test edits a copy to
 * take the backdrop away and put another in. Expected values are either fixed numbers or are
 * computed from the same kit with `alpha` and `mix`, and they are compared exactly. A change to a
 * fixed number in the style therefore has to be made here too, while a change to a palette colour
 * mostly carries through.
 */
#include "quarn/kit/markdown/style.hpp"

#include <gtest/gtest.h>

#include "quarn/themes/meridane/meridane.hpp"

namespace quarn_kit::markdown::style {
namespace {

using quarn::color::oklch;
using quarn::color::oklcha;

TEST(MarkdownStyle, FindMarksUseFixedColoursInLightAndTheWarningToneInDark) {
    const kit::Kit& light = quarn_theme_meridane::kit(false);
    const kit::Kit& dark = quarn_theme_meridane::kit(true);
    const MarkdownStyle l = MarkdownStyle::from_kit(light);
    const MarkdownStyle d = MarkdownStyle::from_kit(dark);
    EXPECT_EQ(l.mark_fill, oklcha(0.86f, 0.15f, 85.0f, 0.42f));
    EXPECT_EQ(l.current_mark_fill, oklcha(0.82f, 0.17f, 75.0f, 0.58f));
    ASSERT_TRUE(l.current_mark_ring);
    EXPECT_EQ(l.current_mark_ring->color, oklch(0.66f, 0.16f, 70.0f));
    EXPECT_EQ(l.current_mark_ring->width, 1.0f);
    // Only the current mark is ringed, which sets it apart from the other matches besides its
    // stronger fill.
    EXPECT_FALSE(l.mark_ring);

    const Color w = dark.palette.warning.icon;
    // In dark mode both fills come from one warning colour and differ only in strength, 0.24
    // against 0.4.
    EXPECT_EQ(d.mark_fill, dark.alpha(w, 0.24f));
    EXPECT_EQ(d.current_mark_fill, dark.alpha(w, 0.4f));
    ASSERT_TRUE(d.current_mark_ring);
    EXPECT_EQ(d.current_mark_ring->color, w);
}

TEST(MarkdownStyle, TranslucentColoursFollowTheKitsBackdrop) {
    // A copy, so that dropping the backdrop doesn't reach the kit other tests use.
    kit::Kit plain = quarn_theme_meridane::kit(false);
    plain.backdrop.reset();
    const MarkdownStyle p = MarkdownStyle::from_kit(plain);
    const Color accent = plain.palette.text_accent;
    // Without a backdrop the accent keeps its channels and only takes the new alpha.
    EXPECT_EQ(p.link_underline, (Color{accent.r, accent.g, accent.b, 0.4f}));
    EXPECT_EQ(p.selection, (Color{accent.r, accent.g, accent.b, 0.3f}));

    kit::Kit backed = plain;
    // With a backdrop the expected colours go through the kit's own `alpha`, so this test doesn't
    // depend on how that combines the two.
    backed.backdrop = Color{0.2f, 0.3f, 0.4f, 1.0f};
    const MarkdownStyle b = MarkdownStyle::from_kit(backed);
    EXPECT_EQ(b.link_underline, backed.alpha(accent, 0.4f));
    EXPECT_EQ(b.inline_code_bg, backed.alpha(backed.palette.text_base, 0.08f));
}

TEST(MarkdownStyle, DiffTintsKeepTheLayerAlphaAndMoveOnlyColour) {
    for (bool dark : {false, true}) {
        const kit::Kit& k = quarn_theme_meridane::kit(dark);
        const MarkdownStyle s = MarkdownStyle::from_kit(k);
        const float t = dark ? 0.11f : 0.14f;
        // The layer's own alpha has to survive the mix, whatever alpha the tone has.
        EXPECT_EQ(s.diff_added_bg.a, k.palette.bg_layer_01.a);
        EXPECT_EQ(s.diff_added_bg, mix(k.palette.bg_layer_01, k.palette.success.icon, t));
        EXPECT_EQ(s.diff_removed_bg, mix(k.palette.bg_layer_01, k.palette.danger.icon, t));
        // Moved towards the tone, not onto it.
        EXPECT_NE(s.diff_added_bg, k.palette.bg_layer_01);
        EXPECT_NE(s.diff_added_bg, k.palette.success.icon);
    }
}

TEST(MarkdownStyle, FontsDeriveFromTheKitsLargeAndMonoFonts) {
    const kit::Kit& k = quarn_theme_meridane::kit(false);
    const MarkdownStyle s = MarkdownStyle::from_kit(k);
    struct Case {
        const Font& font;
        float size, weight, line_height;
    };
    // The body follows the kit's large font in size and weight but has its own line height;
    // headings are fixed throughout; code takes its weight from the mono font but not its size.
    const Case cases[] = {
        {s.body_font, k.large.size, k.large.weight, 22.4f},
        {s.h1_font, 17.0f, 600.0f, 24.0f},
        {s.h2_font, 15.0f, 600.0f, 24.0f},
        {s.h3_font, 13.0f, 600.0f, 20.0f},
        {s.code_font, 13.0f, k.mono.weight, 20.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.font.size, c.size);
        EXPECT_EQ(c.font.weight, c.weight);
        EXPECT_EQ(c.font.line_height, c.line_height);
    }
    EXPECT_EQ(s.code_font.font, k.mono.font);
    EXPECT_EQ(s.code_font.letter_spacing, k.mono.letter_spacing);
}

// Kept as the built-in kit resolves it: the hover token of the legacy surface is transparent.
TEST(MarkdownStyle, CheckboxHoverIsTransparentInTheBuiltInKit) {
    for (bool dark : {false, true})
        EXPECT_EQ(MarkdownStyle::from_kit(quarn_theme_meridane::kit(dark)).checkbox_hover.a, 0.0f);
}

} // namespace
} // namespace quarn_kit::markdown::style
