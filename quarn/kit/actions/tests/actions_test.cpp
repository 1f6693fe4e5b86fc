// Text and icon buttons over the built element records: metrics, looks, tooltips, states
// and which of the caller's modifiers run.

#include <gtest/gtest.h>

#include <string>

#include "quarn/kit/actions/actions.hpp"
#include "quarn/kit/glyphs/glyphs.hpp"
#include "quarn/quarn/shortcuts/parse.hpp"
#include "quarn/quarn/testing/elements/find.hpp"
#include "quarn/quarn/theme/blend.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace {

using namespace quarn_kit::actions;
using quarn::el::El;
using quarn_kit::Interaction;
using quarn_kit::kit::KitPalette;

// Fetched outside a blend scope, so the tests that use it can compare against palette colours as
// authored.
const Kit& light() { return quarn_theme_meridane::kit(false); }

// Has to equal the constant of the same name in actions.cpp, which sits in an unnamed namespace
// there and can't be shared.
constexpr Color CLEAR{0, 0, 0, 0};

using quarn::testing::elements::child_keyed;

// Works the expected caps out with the parser the button uses, so the tables don't repeat its
// spelling of keys. The result is dereferenced unchecked: pass only text the parser accepts.
std::string caps(std::string_view text) { return quarn::shortcuts::parse::Shortcut::from_str(text)->label(); }

TEST(Button, TextMetricsPerSize) {
    const Kit& k = light();
    struct Case {
        ButtonSize size;
        float height, padding, gap, icon, radius;
        // Points into the kit. The size stands apart in `font_size` because the smallest standard
        // step replaces the kit font's size with 9.
        const Font* font;
        float font_size;
    };
    // One row per named size, then a step of 9, which must clamp to 4 and so repeat the Xl row.
    const Case cases[] = {
        {ButtonSize::xs(), 16, 8, 4, 12, k.radius_sm, &k.caption_strong, 9},
        {ButtonSize::sm(), 20, 10, 6, 14, k.radius_sm, &k.caption_strong, k.caption_strong.size},
        {ButtonSize::md(), 24, 12, 6, 16, k.radius_md, &k.label_strong, k.label_strong.size},
        {ButtonSize::lg(), 28, 14, 6, 16, k.radius_lg, &k.label_strong, k.label_strong.size},
        {ButtonSize::xl(), 36, 18, 6, 16, k.radius_xl, &k.label_strong, k.label_strong.size},
        {ButtonSize::alt_sm(), 24, 9, 6, 16, k.radius_sm, &k.label_strong, k.label_strong.size},
        {ButtonSize::alt_md(), 28, 11, 6, 16, k.radius_md, &k.label_strong, k.label_strong.size},
        {ButtonSize::alt_lg(), 32, 15, 6, 16, k.radius_md, &k.label_strong, k.label_strong.size},
        {ButtonSize{ButtonSize::Scale::Standard, 9}, 36, 18, 6, 16, k.radius_xl, &k.label_strong,
         k.label_strong.size}, // past the last step
    };
    for (const Case& c : cases) {
        // Goes through the `operator<<` for sizes, so a failure names its row, as "standard 0" for
        // instance.
        const std::string name = testing::PrintToString(c.size);
        El plain = Button("Go").with_size(c.size).build(k);
        EXPECT_EQ(plain.style.size.height.value, c.height) << name;
        EXPECT_EQ(plain.style.padding.left.value, c.padding) << name;
        EXPECT_EQ(plain.style.padding.right.value, c.padding) << name;
        EXPECT_EQ(plain.style.gap.width.value, c.gap) << name;
        EXPECT_EQ(plain.style.gap.height.value, c.gap) << name;
        EXPECT_EQ(plain.radii, (std::array<float, 4>{c.radius, c.radius, c.radius, c.radius})) << name;
        const El* text = child_keyed(plain, "label");
        ASSERT_NE(text, nullptr) << name;
        // A copy of the kit's font with one field replaced, so whatever else the font holds is
        // still compared.
        Font want = *c.font;
        want.size = c.font_size;
        EXPECT_EQ(text->text->style, want) << name;

        // With an icon, the leading padding centres the icon in a square.
        El with_icon = Button("Go").with_size(c.size).with_icon(quarn_kit::glyphs::CHECK).build(k);
        // Xs gives (16 - 12) / 2 = 2 and Xl (36 - 16) / 2 = 10, while the trailing side keeps the
        // row's full padding.
        EXPECT_EQ(with_icon.style.padding.left.value, (c.height - c.icon) / 2) << name;
        EXPECT_EQ(with_icon.style.padding.right.value, c.padding) << name;
        ASSERT_EQ(*with_icon.children_[0].key_, "icon") << name;
        EXPECT_EQ(with_icon.children_[0].style.size.width.value, c.icon) << name;
    }
    // Standard Md with an icon: 4 before, 12 after.
    El md = Button("Go").with_icon(quarn_kit::glyphs::CHECK).build(k);
    // (24 - 16) / 2 = 4, written as a plain number so that this check doesn't rest on the formula
    // repeated in the loop.
    EXPECT_EQ(md.style.padding.left.value, 4);
    EXPECT_EQ(md.style.padding.right.value, 12);
    // Only GhostMuted draws the normal font.
    El muted = Button("Go").with_variant(ButtonVariant::GhostMuted).build(k);
    EXPECT_EQ(child_keyed(muted, "label")->text->style, k.label);
}

// The icon scale has numbers of its own: its Sm icon is 16 where a text button's is 14, and its
// alternate Sm is 20 high against 24.
TEST(IconButton, MetricsPerSize) {
    const Kit& k = light();
    struct Case {
        ButtonSize size;
        float side, icon, radius;
    };
    const Case cases[] = {
        {ButtonSize::xs(), 16, 12, k.radius_sm},     {ButtonSize::sm(), 20, 16, k.radius_sm},
        {ButtonSize::md(), 24, 16, k.radius_md},     {ButtonSize::lg(), 28, 16, k.radius_md},
        {ButtonSize::xl(), 36, 18, k.radius_lg},     {ButtonSize::alt_sm(), 20, 16, k.radius_sm},
        {ButtonSize::alt_md(), 24, 16, k.radius_md}, {ButtonSize::alt_lg(), 28, 16, k.radius_md},
    };
    for (const Case& c : cases) {
        const std::string name = testing::PrintToString(c.size);
        El e = IconButton(quarn_kit::glyphs::CHECK).with_size(c.size).build(k);
        EXPECT_EQ(e.style.size.width.value, c.side) << name;
        EXPECT_EQ(e.style.size.height.value, c.side) << name;
        EXPECT_EQ(e.radii[0], c.radius) << name;
        ASSERT_EQ(e.children_.size(), 1u);
        EXPECT_EQ(e.children_[0].style.size.width.value, c.icon) << name;
    }
}

// Each row is checked twice, first on the `ButtonLook` and then on a built button, so a colour
// that resolves correctly but is lost on its way through `apply_look` still fails.
TEST(Button, VariantLooks) {
    const Kit& k = light();
    const KitPalette& p = k.palette;
    struct Case {
        ButtonVariant v;
        Color fill, text, icon;
        // A pointer, so that rows can name the kit's own shadow lists without copying them.
        // Variants without elevation point at `none`.
        const std::vector<ShadowLayer>* shadows;
        std::optional<Border> border;
        bool gradient;
        float disabled;
    };
    const std::vector<ShadowLayer> none;
    const Case cases[] = {
        {ButtonVariant::Neutral,
         p.bg_button_neutral,
         p.text_base,
         p.text_base,
         &k.elevation_button_neutral,
         {},
         false,
         0.5f},
        {ButtonVariant::Danger,
         p.bg_button_neutral,
         p.danger.fg,
         p.danger.fg,
         &k.elevation_button_neutral,
         {},
         false,
         0.5f},
        {ButtonVariant::Warning,
         p.bg_button_neutral,
         p.warning.fg,
         p.warning.fg,
         &k.elevation_button_neutral,
         {},
         false,
         0.5f},
        {ButtonVariant::Outline, CLEAR, p.text_base, p.text_base, &none, Border{1.0f, p.border_muted}, false,
         0.5f},
        {ButtonVariant::Contrast,
         p.bg_contrast,
         p.text_contrast,
         p.text_contrast,
         &k.elevation_button_contrast,
         {},
         true,
         0.4f},
        {ButtonVariant::ContrastSoft,
         p.bg_icon_button_contrast,
         p.on_contrast_text,
         p.on_contrast_text,
         &k.elevation_button_contrast,
         {},
         true,
         0.4f},
        {ButtonVariant::Ghost, CLEAR, p.text_base, p.text_base, &none, {}, false, 0.5f},
        {ButtonVariant::GhostMuted, CLEAR, p.text_muted, p.icon_muted, &none, {}, false, 0.5f},
        {ButtonVariant::GhostFaint, CLEAR, p.text_faint, p.icon_faint, &none, {}, false, 0.5f},
        {ButtonVariant::Static, p.bg_layer_02, p.text_base, p.text_base, &none, Border{0.5f, p.border_muted},
         false, 1.0f},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.v);
        const ButtonLook look = variant_look(k, c.v);
        EXPECT_EQ(look.fill, c.fill) << n;
        EXPECT_EQ(look.text, c.text) << n;
        EXPECT_EQ(look.icon, c.icon) << n;
        EXPECT_EQ(look.shadows, *c.shadows) << n;
        EXPECT_EQ(look.border, c.border) << n;
        EXPECT_EQ(look.gradient.has_value(), c.gradient) << n;
        EXPECT_EQ(look.disabled_opacity, c.disabled) << n;

        // The built button carries the look: its fill, shadows, border, and the label's and
        // icon's colours.
        El e = Button("Go").with_variant(c.v).with_icon(quarn_kit::glyphs::CHECK).build(k);
        EXPECT_EQ(e.fill_, c.fill) << n;
        // A null `visuals` counts as no shadows. The layers themselves were compared on the look
        // above, so only their number is checked here.
        EXPECT_EQ(e.visuals ? e.visuals->shadows.size() : 0u, c.shadows->size()) << n;
        EXPECT_EQ(e.cold().border_width, c.border ? c.border->width : 0.0f) << n;
        EXPECT_EQ(child_keyed(e, "label")->text->color, c.text) << n;
        EXPECT_EQ(child_keyed(e, "icon")->visuals->icon_tint, c.icon) << n;
    }
    // Plain variants use the standard overlays; Static none at all.
    EXPECT_EQ(variant_look(k, ButtonVariant::Ghost).hover, p.overlay_hover);
    EXPECT_EQ(variant_look(k, ButtonVariant::Ghost).press, p.overlay_pressed);
    EXPECT_EQ(variant_look(k, ButtonVariant::Static).hover, CLEAR);
    // Left at Rest, the state in which other variants get focus and live overlays, so what is
    // missing here is due to the variant.
    El st = Button("Go").with_variant(ButtonVariant::Static).build(k);
    EXPECT_FALSE(st.focus->focusable);
    // The element still has its default colour, as `apply_look` sets overlays only for interactive
    // buttons.
    EXPECT_EQ(st.cold().hover_color_, Color{});

    // Contrast: overlays and gradient stops as authored in an sRGB scope.
    const ButtonLook c = variant_look(k, ButtonVariant::Contrast);
    EXPECT_EQ(c.hover, p.overlay_contrast_hover);
    EXPECT_EQ(c.press, p.overlay_contrast_pressed);
    // Both stops share the light ink's channels and differ in alpha alone, 0.2 and 0, so the
    // gradient fades out without shifting in colour.
    EXPECT_EQ(c.gradient->first, (Color{p.light_ink.r, p.light_ink.g, p.light_ink.b, 0.2f}));
    EXPECT_EQ(c.gradient->second, (Color{p.light_ink.r, p.light_ink.g, p.light_ink.b, 0.0f}));
    const ButtonLook s = variant_look(k, ButtonVariant::ContrastSoft);
    EXPECT_EQ(s.hover, p.on_contrast_hover);
    EXPECT_EQ(s.gradient->first, p.on_contrast_fill);
}

// Covers the branch where the kit has a backdrop and `variant_look` converts its overlays instead
// of passing them through.
TEST(Button, ContrastOverlaysConvertOverTheirFillInALinearScope) {
    // Held in a named variable so that it lives to the end of the test, and opened before the kit
    // is fetched, which is expected to come with a backdrop here.
    auto scope = quarn::theme::scope(false);
    const Kit& k = quarn_theme_meridane::kit(false);
    // A fatal check, as `*k.backdrop` is read below and without a backdrop the looks would come
    // back unconverted.
    ASSERT_TRUE(k.backdrop);
    const KitPalette& p = k.palette;
    const ButtonLook c = variant_look(k, ButtonVariant::Contrast);
    // The colour under an overlay is the button's own fill, so the same overlay could convert
    // differently on another variant.
    EXPECT_EQ(c.hover, quarn::theme::for_blend(p.overlay_contrast_hover, p.bg_contrast));
    EXPECT_EQ(c.press, quarn::theme::for_blend(p.overlay_contrast_pressed, p.bg_contrast));
    // The clear stop is the exception: it is converted over the kit's backdrop, although the
    // button has a fill.
    EXPECT_EQ(c.gradient->second,
              quarn::theme::for_blend(Color{p.light_ink.r, p.light_ink.g, p.light_ink.b, 0.0f}, *k.backdrop));
    const ButtonLook s = variant_look(k, ButtonVariant::ContrastSoft);
    EXPECT_EQ(s.hover, quarn::theme::for_blend(p.on_contrast_hover, p.bg_icon_button_contrast));
}

TEST(Button, Tooltips) {
    using O = std::optional<std::string_view>;
    using R = std::optional<std::string>;
    struct Case {
        const char* name;
        // `{}` means absent and "" means present but empty. The difference matters: empty help
        // still keeps the label out of the tooltip.
        O help, label, shortcut;
        R want;
    };
    // The padded row ends in U+00A0, two bytes in UTF-8, so trimming has to step back over a whole
    // code point. The "foo+bar" row gets no label from the parser and keeps its own text.
    const Case cases[] = {
        {"help and a parsed shortcut", "Search", {}, "cmd+k", "Search  " + caps("cmd+k")},
        {"padded shortcut is trimmed before parsing", {}, {}, " \tEscape\u00a0", caps("Escape")},
        {"unparsed shortcut shown as written, trimmed", "Mix", {}, "  foo+bar ", "Mix  foo+bar"},
        {"spaces only: no shortcut text", "Help", {}, "   ", "Help"},
        {"spaces only, nothing else: none", {}, "Go", " ", {}},
        {"a label alone makes none", {}, "Save", {}, {}},
        {"label and shortcut", {}, "New", "N", "New  " + caps("N")},
        {"empty label and shortcut", {}, "", "N", caps("N")},
        {"empty help and shortcut: the caps alone", "", "New", "N", caps("N")},
        {"empty help alone: none", "", "New", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(help_text(c.help, c.label, c.shortcut), c.want) << c.name;
    // Fixes one label as a literal. The rows above take theirs from `caps`, so they would agree
    // with the parser even if its spelling changed.
    EXPECT_EQ(caps("cmd+k"), "Ctrl+K") << "the Command key is Ctrl here";

    // On the element: set when non-empty.
    EXPECT_EQ(*Button("Find").help("Search").shortcut("cmd+k").build(light()).cold().tooltip_,
              "Search  Ctrl+K");
    // The button's own label goes into `help_text` at each build, yet without a shortcut it makes
    // no tooltip.
    EXPECT_FALSE(Button("Find").build(light()).cold().tooltip_);
}

// Sets each case against what a caller can notice: whether the modifiers ran, whether the button
// takes focus, and how far it is dimmed. The first row is the enabled control.
TEST(Button, DisabledAndStaticButtonsRunNoModifiers) {
    const Kit& k = light();
    struct Case {
        ButtonVariant v;
        Interaction state;
        bool runs, focusable;
        float opacity;
    };
    const Case cases[] = {
        {ButtonVariant::Neutral, Interaction::Rest, true, true, 1.0f},
        {ButtonVariant::Neutral, Interaction::Disabled, false, false, 0.5f},
        {ButtonVariant::Contrast, Interaction::Disabled, false, false, 0.4f},
        {ButtonVariant::Static, Interaction::Rest, false, false, 1.0f},
        {ButtonVariant::Static, Interaction::Disabled, false, false, 1.0f},
    };
    for (const Case& c : cases) {
        // The count encodes the order. Adding one and then multiplying by ten gives 10; the other
        // way round gives 0 * 10 + 1 = 1.
        int calls = 0;
        El e = Button("Go")
                   .with_variant(c.v)
                   .with_state(c.state)
                   .with_icon(quarn_kit::glyphs::CHECK)
                   .map_element([&](El x) {
                       ++calls;
                       // The builder gives the row no key, so finding one later shows that the
                       // element this modifier returned is the one passed on.
                       return std::move(x).key("mapped");
                   })
                   .map_element([&](El x) {
                       calls *= 10;
                       return x;
                   })
                   .build(k);
        const int n = static_cast<int>(c.v) * 10 + static_cast<int>(c.state);
        EXPECT_EQ(calls, c.runs ? 10 : 0) << n; // once each, in order
        EXPECT_EQ(e.key_.has_value(), c.runs) << n;
        EXPECT_EQ(e.focus->focusable, c.focusable) << n;
        EXPECT_FLOAT_EQ(e.opacity_, c.opacity) << n;
        for (const El& child : e.children_)
            EXPECT_FLOAT_EQ(child.opacity_, c.opacity) << n; // the whole subtree dims
        if (c.state == Interaction::Disabled) {
            EXPECT_EQ(e.cold().hover_color_, Color{}) << n;
        }
    }
}

// Walks one variant through its states. Only Rest carries live overlays; Hover and Pressed have
// theirs already mixed into the fill.
TEST(Button, StatesDrawFixedLooks) {
    const Kit& k = light();
    const KitPalette& p = k.palette;
    const ButtonLook look = variant_look(k, ButtonVariant::Neutral);

    El rest = Button("Go").build(k);
    EXPECT_EQ(rest.fill_, p.bg_button_neutral);
    EXPECT_EQ(rest.cold().hover_color_, p.overlay_hover);
    // Not the plain pressed overlay: it lies on top of the hover one, so its alpha is worked out
    // by `press_over_hover`.
    EXPECT_EQ(rest.cold().press_color_, press_over_hover(p.overlay_hover, p.overlay_pressed));
    // The ring is set up at Rest too, for when focus arrives, while the fixed outline checked
    // further down belongs to the Focused state.
    EXPECT_EQ(rest.focus->ring->color, p.border_focus);
    EXPECT_EQ(rest.focus->ring->width, 2.0f);
    EXPECT_EQ(rest.focus->ring->offset, 2.5f);
    EXPECT_FALSE(rest.visuals->outline);

    El hover = Button("Go").with_state(Interaction::Hover).build(k);
    EXPECT_EQ(hover.fill_, quarn_kit::composite(look.hover, look.fill));
    EXPECT_EQ(hover.cold().hover_color_, Color{}); // no live overlays outside Rest
    El pressed = Button("Go").with_state(Interaction::Pressed).build(k);
    EXPECT_EQ(pressed.fill_, quarn_kit::composite(look.press, look.fill));
    El focused = Button("Go").with_state(Interaction::Focused).build(k);
    ASSERT_TRUE(focused.visuals->outline);
    EXPECT_EQ(*focused.visuals->outline, (quarn::el::Outline{p.border_focus, 2.0f, 2.5f}));
    EXPECT_TRUE(focused.focus->focusable);
}

TEST(Button, PressOverlayAlphaAndComposite) {
    struct Case {
        Color h, p, want;
    };
    // The first row is (0.2 - 0.1) / (1 - 0.1), about 0.111. In the last, (0.2 - 0.5) / 0.5 = -0.6
    // falls below the range, since the hover already covers more than the press should.
    const Case cases[] = {
        {{0, 0, 0, 0.1f}, {0, 0, 0, 0.2f}, {0, 0, 0, 0.1f / 0.9f}},
        {{0, 0, 0, 1.0f}, {1, 1, 1, 0.3f}, {1, 1, 1, 0.3f}}, // an opaque hover: the press alpha
        {{0, 0, 0, 0.5f}, {0, 0, 0, 0.2f}, {0, 0, 0, 0.0f}}, // clamped at 0
    };
    for (const Case& c : cases) {
        const Color got = press_over_hover(c.h, c.p);
        EXPECT_FLOAT_EQ(got.a, c.want.a);
        // The channels come from the press colour; the second row, a black hover under a white
        // press, is the one that tells them apart.
        EXPECT_EQ(got.r, c.want.r);
    }
    // Source over, straight alpha: half white over opaque black is mid grey; nothing over
    // nothing is transparent black.
    EXPECT_EQ(quarn_kit::composite({1, 1, 1, 0.5f}, {0, 0, 0, 1}), (Color{0.5f, 0.5f, 0.5f, 1}));
    // An overlay of zero alpha leaves what is under it untouched, alpha included, and its white
    // must not leak in. The clear overlays of Static rely on this.
    EXPECT_EQ(quarn_kit::composite({1, 1, 1, 0}, {0.2f, 0.4f, 0.6f, 0.5f}), (Color{0.2f, 0.4f, 0.6f, 0.5f}));
    EXPECT_EQ(quarn_kit::composite({1, 0, 0, 0}, {0, 1, 0, 0}), (Color{0, 0, 0, 0}));
}

TEST(Button, SelectedGhosts) {
    const Kit& k = light();
    const KitPalette& p = k.palette;
    El sel = Button("Go")
                 .with_variant(ButtonVariant::GhostMuted)
                 .with_selected(true)
                 .with_icon(quarn_kit::glyphs::CHECK)
                 .build(k);
    EXPECT_EQ(sel.fill_, p.overlay_pressed);
    EXPECT_EQ(child_keyed(sel, "label")->text->color, p.text_base);
    EXPECT_EQ(child_keyed(sel, "label")->text->style, k.label); // still the normal font
    EXPECT_EQ(child_keyed(sel, "icon")->visuals->icon_tint, p.icon_base);

    // Disabling is called after selecting, but the order of these two setters doesn't matter:
    // `build` looks at both fields and lets the disabled state win.
    El off = Button("Go").with_variant(ButtonVariant::GhostMuted).with_selected(true).disabled(true).build(k);
    EXPECT_EQ(off.fill_, CLEAR);
    EXPECT_EQ(child_keyed(off, "label")->text->color, p.text_muted);

    // Selection means nothing to other variants.
    EXPECT_EQ(Button("Go").with_selected(true).build(k).fill_, p.bg_button_neutral);
}

// `content_` holds one alternative at a time, so a rolling label or a custom builder stands in
// place of the default "label" child.
TEST(Button, RollingAndCustomContent) {
    const Kit& k = light();
    El r = Button("Save").rolling("save-label").with_icon(quarn_kit::glyphs::CHECK).build(k);
    const El* label = child_keyed(r, "save-label");
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(label->role_, "text");
    EXPECT_EQ(label->children_.size(), 4u);
    EXPECT_EQ(label->children_[0].text->color, k.palette.text_base);
    // Must match the spring in actions.cpp, which is private to it, so a change there has to be
    // repeated here.
    EXPECT_EQ(*r.cold().animate_, (quarn_motion::spring::Spring{0.36f, 0.12f}));
    EXPECT_TRUE(r.cold().width_leads_);
    EXPECT_TRUE(child_keyed(r, "icon")->cold().width_leads_);
    // New characters come in from below.
    El saved = Button("Saved").rolling("save-label").build(k);
    // Takes the "d", the character that "Saved" has beyond "Save".
    const El& d = child_keyed(saved, "save-label")->children_.back();
    EXPECT_EQ(d.cold().transition_->enter.offset_fy, 1.0f);

    int calls = 0;
    El c = Button("Go")
               .content([&](const Font& f, Color col) {
                   ++calls;
                   EXPECT_EQ(f, k.label_strong);
                   EXPECT_EQ(col, k.palette.text_base);
                   return quarn::el::text("custom").key("custom");
               })
               .build(k);
    EXPECT_EQ(calls, 1);
    EXPECT_NE(child_keyed(c, "custom"), nullptr);
    // The builder's element replaces the default child; it isn't added beside it.
    EXPECT_EQ(child_keyed(c, "label"), nullptr);
    // A later rolling key replaces the builder, which never runs.
    calls = 0;
    (void)Button("Go")
        .content([&](const Font&, Color) {
            ++calls;
            return quarn::el::text("x");
        })
        .rolling("later")
        .build(k);
    EXPECT_EQ(calls, 0);
}

// Fill and icon colour are read from built buttons, because an icon button's look is put together
// inside `build` and isn't returned on its own.
TEST(IconButton, LooksLabelsAndStates) {
    const Kit& k = light();
    const KitPalette& p = k.palette;
    struct Case {
        IconButtonVariant v;
        Interaction state;
        bool selected;
        Color fill, icon;
    };
    // The value 9 lies outside the enum and is handled like Subtle, because `build` treats numbers
    // from 4 up alike. The disabled Subtle row keeps its selected fill, where a text button would
    // drop it.
    const Case cases[] = {
        {IconButtonVariant::Neutral, Interaction::Rest, false, p.bg_button_neutral, p.text_base},
        {IconButtonVariant::Contrast, Interaction::Rest, false, p.bg_icon_button_contrast,
         p.on_contrast_icon},
        {IconButtonVariant::Emphasis, Interaction::Rest, false, p.bg_icon_button_contrast,
         p.on_contrast_icon},
        {IconButtonVariant::Ghost, Interaction::Rest, false, CLEAR, p.text_base},
        {IconButtonVariant::Ghost, Interaction::Rest, true, p.overlay_pressed, p.text_base},
        {IconButtonVariant::Subtle, Interaction::Rest, false, CLEAR, p.icon_muted},
        {IconButtonVariant::Subtle, Interaction::Pressed, false,
         quarn_kit::composite(p.overlay_pressed, CLEAR), p.icon_base},
        {IconButtonVariant::Subtle, Interaction::Rest, true, p.overlay_pressed, p.icon_base},
        {IconButtonVariant::Subtle, Interaction::Disabled, true, p.overlay_pressed, p.icon_base}, // any state
        {static_cast<IconButtonVariant>(9), Interaction::Rest, false, CLEAR, p.icon_muted},
    };
    for (const Case& c : cases) {
        // Packs variant, state and selection into one number, so a failure names its row.
        const int n = static_cast<int>(c.v) * 100 + static_cast<int>(c.state) * 10 + c.selected;
        El e = IconButton(quarn_kit::glyphs::CHECK)
                   .with_variant(c.v)
                   .with_state(c.state)
                   .with_selected(c.selected)
                   .build(k);
        EXPECT_EQ(e.fill_, c.fill) << n;
        EXPECT_EQ(e.children_[0].visuals->icon_tint, c.icon) << n;
        EXPECT_EQ(*e.children_[0].key_, "icon") << n;
    }

    // The accessible label: the label, else the help.
    EXPECT_EQ(*IconButton(quarn_kit::glyphs::CHECK).help("Close").build(k).cold().label_, "Close");
    EXPECT_EQ(*IconButton(quarn_kit::glyphs::CHECK).help("Close").label("Dismiss").build(k).cold().label_,
              "Dismiss");
    EXPECT_FALSE(IconButton(quarn_kit::glyphs::CHECK).build(k).cold().label_);
    // Without help, the label takes its place in the tooltip, but only because there are caps
    // beside it.
    EXPECT_EQ(*IconButton(quarn_kit::glyphs::CHECK).label("Find").shortcut("cmd+f").build(k).cold().tooltip_,
              "Find  Ctrl+F");

    // Disabled: not focusable, dimmed, no live overlays, modifiers dropped.
    int calls = 0;
    El off = IconButton(quarn_kit::glyphs::CHECK)
                 .disabled(true)
                 .map_element([&](El x) {
                     ++calls;
                     return x;
                 })
                 .build(k);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(off.focus->focusable);
    EXPECT_FLOAT_EQ(off.opacity_, 0.5f);
    EXPECT_EQ(off.cold().hover_color_, Color{});
    (void)IconButton(quarn_kit::glyphs::CHECK)
        .map_element([&](El x) {
            ++calls;
            return x;
        })
        .build(k);
    // The counter went from 0 to 1, so it was the disabled state that held the first modifier
    // back.
    EXPECT_EQ(calls, 1);
}

} // namespace
