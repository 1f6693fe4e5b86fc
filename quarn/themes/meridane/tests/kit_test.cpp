/*
 * Checks the built-in kit field by field against tables of expected values, and the shadow parser,
 * the parsed document and the channel mixer with small inputs. What ties the tests together is the
 * calling thread's blend flag, which picks the kit and decides whether translucent colours are
 * converted. A test sets it with a scope object and gets the old value back when that object dies,
 * so the scope has to be a named variable that outlives the calls it is meant for. Kits are shared
 * for the whole process, so tests that change a field work on a copy.
 */
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "base/json/read.hpp"
#include "quarn/kit/glyphs/glyphs.hpp"
#include "quarn/kit/palette/palette.hpp"
#include "quarn/themes/meridane/meridane.hpp"

using quarn::color::Color;
using quarn::color::hex;
using quarn::theme::ShadowLayer;
using quarn_kit::kit::Kit;
using quarn_theme_meridane::kit;
using quarn_theme_meridane::parse_shadows;

namespace {

struct PaletteRow {
    std::string_view field, light, dark;
    // True where the linear kit must hold the colour as written. For the other rows the test
    // expects the conversion over bg_base: light border_muted, #00000014, is converted, while
    // light on_contrast_fill stays #ffffff33.
    bool authored;
};
// Every palette colour of the built-in kit, as the theme authors them.
const PaletteRow PALETTE_ROWS[] = {
    {"success.bg", "#e7f9eaff", "#14361dff", false},
    {"success.fg", "#198b43ff", "#6bd586ff", false},
    {"success.border", "#b8e9c1ff", "#1d783cff", false},
    {"success.icon", "#197414ff", "#25ff18ff", false},
    {"warning.bg", "#fefaecff", "#4b4025ff", false},
    {"warning.fg", "#cb9f34ff", "#f2cf76ff", false},
    {"warning.border", "#f7e5b5ff", "#ac8833ff", false},
    {"warning.icon", "#805711ff", "#ffca76ff", false},
    {"danger.bg", "#fcecebff", "#461516ff", false},
    {"danger.fg", "#b82d35ff", "#f17471ff", false},
    {"danger.border", "#f2bbb7ff", "#97252bff", false},
    {"danger.icon", "#b82d35ff", "#f17471ff", false},
    {"info.bg", "#ecf1feff", "#021945ff", false},
    {"info.fg", "#3250dfff", "#7698fdff", false},
    {"info.border", "#c3d4fdff", "#2c47c8ff", false},
    {"info.icon", "#912a9aff", "#fabbffff", false},
    {"legacy_background_base", "#f8f8f8ff", "#121212ff", false},
    {"bg_base", "#ffffffff", "#161616ff", false},
    {"bg_deep", "#fafafaff", "#080808ff", false},
    {"bg_layer_01", "#fafafaff", "#242424ff", false},
    {"bg_layer_02", "#f2f2f2ff", "#2e2e2eff", false},
    {"bg_layer_03", "#eeeeeeff", "#3a3a3aff", false},
    {"bg_layer_04", "#dbdbdbff", "#5c5c5cff", false},
    {"bg_inverse", "#161616ff", "#ffffffff", false},
    {"bg_contrast", "#242424ff", "#5c5c5cff", false},
    {"bg_button_neutral", "#ffffffff", "#ffffff0f", false},
    {"bg_icon_button_contrast", "#242424ff", "#dbdbdbff", false},
    {"bg_accent", "#3b5cf6ff", "#3b5cf6ff", false},
    {"on_contrast_fill", "#ffffff33", "#ffffff99", true},
    {"on_contrast_hover", "#ffffff1f", "#00000014", true},
    {"on_contrast_text", "#ffffffff", "#161616ff", false},
    {"on_contrast_icon", "#ffffffff", "#161616ff", false},
    {"text_base", "#161616ff", "#fafafaff", false},
    {"text_muted", "#5c5c5cff", "#aeaeaeff", false},
    {"text_faint", "#808080ff", "#808080ff", false},
    {"text_inverse", "#ffffffff", "#161616ff", false},
    {"text_contrast", "#ffffffff", "#ffffffff", false},
    {"text_accent", "#3b5cf6ff", "#a2bcffff", false},
    {"icon_base", "#3a3a3aff", "#dbdbdbff", false},
    {"icon_muted", "#808080ff", "#808080ff", false},
    {"icon_faint", "#aeaeaeff", "#5c5c5cff", false},
    {"icon_inverse", "#ffffffff", "#161616ff", false},
    {"icon_contrast", "#fafafaff", "#fafafaff", false},
    {"icon_accent", "#3b5cf6ff", "#a2bcffff", false},
    {"border_muted", "#00000014", "#ffffff14", false},
    {"border_base", "#0000001a", "#ffffff1a", false},
    {"border_strong", "#00000033", "#ffffff33", false},
    {"border_focus", "#7698fdff", "#7698fdff", false},
    {"overlay_hover", "#0000000a", "#ffffff0f", false},
    {"overlay_pressed", "#00000014", "#ffffff1a", false},
    {"overlay_contrast_hover", "#ffffff1f", "#0000003d", true},
    {"overlay_contrast_pressed", "#ffffff3d", "#00000066", true},
    {"scrim", "#00000066", "#00000099", false},
    {"depth_top", "#ffffffff", "#ffffffff", true},
    {"depth_bottom", "#00000000", "#00000000", true},
    {"light_ink", "#ffffffff", "#ffffffff", false},
    {"dark_ink", "#000000ff", "#000000ff", false},
    {"grey_200", "#f2f2f2ff", "#f2f2f2ff", false},
    {"grey_300", "#eeeeeeff", "#eeeeeeff", false},
    {"legacy_surface_base", "#f8f8f8ff", "#1c1c1cff", false},
    {"legacy_surface_weak", "#e2e2e2ff", "#282727ff", false},
    {"legacy_surface_hover", "#00000000", "#00000000", false},
    {"legacy_surface_raised_stronger_non_alpha", "#ffffffff", "#191919ff", false},
    {"legacy_surface_raised_base", "#f3f3f3ff", "#232323ff", false},
    {"legacy_surface_raised_base_hover", "#edededff", "#282828ff", false},
    {"legacy_surface_float_base", "#1d1917ff", "#151515ff", false},
    {"legacy_surface_disabled", "#00000000", "#00000000", false},
    {"legacy_border_weak_base", "#dbdbdbff", "#282828ff", false},
    {"legacy_border_hover", "#b4b2b2ff", "#565453ff", false},
    {"legacy_border_active", "#a6a5a4ff", "#5f5d5cff", false},
    {"legacy_border_disabled", "#cac9c9ff", "#444342ff", false},
    {"legacy_text_strong", "#171717ff", "#edededff", false},
    {"legacy_text_weak", "#8f8f8fff", "#707070ff", false},
    {"legacy_text_invert_strong", "#f8f8f8ff", "#ede8e4ff", false},
    {"legacy_icon_weaker", "#6f6f6fff", "#a0a0a0ff", false},
    {"legacy_border_base", "#c1c0c0ff", "#4d4c4aff", false},
    {"legacy_icon_base", "#8f8f8fff", "#7e7e7eff", false},
    {"legacy_icon_invert_base", "#ffffffff", "#121212ff", false},
    {"legacy_icon_strong_base", "#1d1917ff", "#ede8e4ff", false},
    {"legacy_text_base", "#6f6f6fff", "#a0a0a0ff", false},
};

// Looks up a palette colour by its row name. Names such as "info.fg" are split at the dot and read
// from a state tone, and the rest are matched against palette_fields() and read through the member
// pointer found there.
Color palette_color(const Kit& k, std::string_view field) {
    const std::pair<std::string_view, const quarn_kit::kit::StateTone*> tones[] = {
        {"success", &k.palette.success},
        {"warning", &k.palette.warning},
        {"danger", &k.palette.danger},
        {"info", &k.palette.info}};
    for (auto [name, tone] : tones) {
        // The size test comes first so that the index stays inside the name. Asking for the dot
        // lets a plain field that merely begins with a tone's name go on to the second loop.
        if (field.starts_with(name) && field.size() > name.size() && field[name.size()] == '.') {
            std::string_view part = field.substr(name.size() + 1);
            return part == "bg"       ? tone->bg
                   : part == "fg"     ? tone->fg
                   : part == "border" ? tone->border
                                      : tone->icon;
        }
    }
    for (const auto& f : quarn_kit::kit::palette_fields())
        if (f.name == field)
            return k.palette.*f.member;
    // A fatal assertion needs a function that returns void, so the failure is recorded here and a
    // default colour returned, and the calling test goes on to its next row.
    ADD_FAILURE() << "no palette field " << field;
    return {};
}

// The flag is changed just for this call, since the scope ends on return. The reference stays good
// after that because the kit lives as long as the process.
const Kit& kit_in(bool dark, bool blend) {
    auto scope = quarn::theme::scope(blend);
    return kit(dark);
}

} // namespace

TEST(MeridaneKit, EveryPaletteColourInEverySlot) {
    // The 80 rows are 4 tones with 4 parts each, 16 in all, plus the 64 plain fields. A field
    // added to palette_fields() fails here until the counts and the table take it in.
    ASSERT_EQ(std::size(PALETTE_ROWS), 80u);
    ASSERT_EQ(quarn_kit::kit::palette_fields().size(), 64u);
    for (bool dark : {false, true}) {
        for (bool blend : {true, false}) {
            const Kit& k = kit_in(dark, blend);
            // Doubles as the backdrop the expected colours are converted over, so it has to match
            // the bg_base row of the same appearance.
            Color bg_base = *hex(dark ? "#161616ff" : "#ffffffff");
            for (const auto& row : PALETTE_ROWS) {
                Color authored = *hex(dark ? row.dark : row.light);
                Color want =
                    blend || row.authored ? authored : quarn::theme::srgb_equivalent(authored, bg_base);
                EXPECT_EQ(palette_color(k, row.field), want)
                    << row.field << (dark ? " dark" : " light") << (blend ? " srgb" : " linear");
            }
            EXPECT_EQ(k.dark, dark);
            EXPECT_EQ(k.backdrop, bg_base);
        }
    }
    // The linear slots really do convert: a translucent border differs from its authored value.
    EXPECT_NE(kit_in(false, false).palette.border_muted, kit_in(false, true).palette.border_muted);
    // This row is marked as authored, so both dark kits must hold the same #0000003d although it
    // is translucent.
    EXPECT_EQ(kit_in(true, false).palette.overlay_contrast_hover,
              kit_in(true, true).palette.overlay_contrast_hover);
}

TEST(MeridaneKit, FixedFields) {
    const Kit& k = kit(false);
    struct FontCase {
        // Points at the kit's own field, so a row names the font it checks and nothing is copied.
        const quarn::text::Font* font;
        float size, weight, line_height, tracking;
        bool mono;
    };
    // In the rows of weight 400 and 500 the line height is 1.5 times the size: 14 gives 21, 13
    // gives 19.5 and 12 gives 18.
    const FontCase fonts[] = {
        {&k.label, 13, 440, 20, -0.04f, false},         {&k.label_strong, 13, 530, 20, -0.04f, false},
        {&k.label_compact, 13, 440, 16, -0.04f, false}, {&k.caption, 11, 440, 12, 0.05f, false},
        {&k.caption_strong, 11, 530, 12, 0.05f, false}, {&k.large, 14, 400, 21, 0, false},
        {&k.large_strong, 14, 500, 21, 0, false},       {&k.body, 13, 400, 19.5f, 0, false},
        {&k.body_strong, 13, 500, 19.5f, 0, false},     {&k.small, 12, 400, 18, 0, false},
        {&k.small_strong, 12, 500, 18, 0, false},       {&k.mono, 12, 400, 18, 0, true},
    };
    for (const auto& f : fonts) {
        // Whole fonts are compared, so a font property not set here must have its default value in
        // the kit too.
        quarn::text::Font want;
        want.font = f.mono ? quarn::text::FontFamily::Mono : quarn::text::FontFamily::Sans;
        want.size = f.size;
        want.weight = f.weight;
        want.line_height = f.line_height;
        want.letter_spacing = f.tracking;
        EXPECT_EQ(*f.font, want) << f.size << " " << f.weight;
    }
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces.
    EXPECT_EQ((std::array{k.radius_xs, k.radius_sm, k.radius_md, k.radius_lg, k.radius_xl}),
              (std::array{2.0f, 4.0f, 6.0f, 8.0f, 10.0f}));
    EXPECT_EQ(k.spring_fast.duration, 0.2f);
    EXPECT_EQ(k.spring.duration, 0.24f);
    EXPECT_EQ(k.spring_slow.duration, 0.3f);
    EXPECT_EQ(k.spring_fast.bounce, 0.0f);
    EXPECT_TRUE(k.tint_invalid_text);
    EXPECT_EQ(k.ring_color, nullptr);

    struct IconCase {
        const quarn::text::icon::IconGlyph* icon;
        std::string_view name;
        float size;
    };
    const IconCase icons[] = {
        {k.icon_check, "kit-check", 12},
        {k.icon_check_small, "kit-check-small", 16},
        {k.icon_chevron_down, "kit-chevron-down", 16},
        {k.icon_chevron_up, "kit-chevron-up", 16},
        {k.icon_caret_right, "kit-caret-right", 16},
        {k.icon_triangle_down, "fill-triangle-down", 16},
        {k.icon_triangle_right, "kit-triangle-right", 16},
        {k.icon_close, "close", 20},
        {k.icon_xmark_small, "xmark-small", 16},
        {k.icon_copy, "copy", 20},
        {k.icon_search, "magnifying-glass", 16},
        {k.icon_lock, "kit-lock", 16},
        {k.icon_eye, "kit-eye", 16},
        {k.icon_eye_off, "kit-eye-off", 16},
        {k.icon_circle_x, "circle-x", 20},
        {k.icon_dash, "kit-dash", 20},
    };
    for (const auto& i : icons) {
        EXPECT_EQ(i.icon->name, i.name);
        EXPECT_EQ(i.icon->view_width, i.size) << i.name;
        EXPECT_EQ(i.icon->view_height, i.size) << i.name;
        // In SVG, currentColor stands for the colour in force where the drawing is used; a body
        // with fixed colours alone would not follow the text or icon colour.
        EXPECT_TRUE(i.icon->body.find("currentColor") != std::string_view::npos) << i.name;
    }
    // The dash is centred in its box of 20: 5 + 10 = 15 leaves 5 on each side, and 9.5 + 1 = 10.5
    // puts its middle at 10. The cross below runs from 4.25 to 11.75, centred on 8 in a box of 16.
    EXPECT_EQ(k.icon_dash->body, R"(<rect x="5" y="9.5" width="10" height="1" fill="currentColor"/>)");
    EXPECT_EQ(k.icon_caret_right->body, R"(<path d="M6 4L10 8L6 12V4Z" fill="currentColor"/>)");
    EXPECT_EQ(k.icon_xmark_small->body,
              R"(<path d="M4.25 11.75L11.75 4.25M11.75 11.75L4.25 4.25" stroke="currentColor"/>)");
}

TEST(MeridaneKit, ShadowLists) {
    const Kit& light = kit(false);
    const Kit& dark = kit(true);
    EXPECT_EQ(light.elevation_raised.size(), 3u);
    EXPECT_EQ(dark.elevation_raised.size(), 4u);
    EXPECT_EQ(dark.elevation_button_contrast.size(), 3u);
    EXPECT_EQ(light.elevation_button_contrast.size(), 4u);
    // Fatal, unlike the counts above, because the loop below indexes three layers.
    ASSERT_EQ(light.elevation_switch_on.size(), 3u);
    // Each row gives x, y, blur and spread. The last has nothing but a spread of 0.5, which makes
    // a thin line along the edge.
    const float geometry[3][4] = {{0, 2, 2, 0}, {0, 1, 1, 0}, {0, 0, 0, 0.5f}};
    for (int i = 0; i < 3; ++i) {
        const ShadowLayer& l = light.elevation_switch_on[static_cast<std::size_t>(i)];
        EXPECT_TRUE(l.inset);
        EXPECT_EQ((std::array{l.x, l.y, l.blur, l.spread}),
                  (std::array{geometry[i][0], geometry[i][1], geometry[i][2], geometry[i][3]}));
    }
    EXPECT_EQ(light.shadow_sm.size(), 3u);
    EXPECT_EQ(light.shadow_sm[0].color, *hex("#1310100a"));
    EXPECT_EQ(dark.elevation_raised[3].y, -0.5f);
}

TEST(MeridaneKit, ParseShadows) {
    Color white = *hex("#ffffff");
    struct Case {
        std::string_view text;
        std::vector<ShadowLayer> layers;
    };
    // The first three give no layer: no text, a colour with zero alpha, and lengths without a
    // colour. In the fifth the unit is optional, "3pxpx" loses both suffixes and reads as 3, and
    // the fifth length, 5, is ignored. In the sixth the first layer goes because "#zz" is no
    // colour, while the second skips "bad" without using up a length, so 7 lands in x.
    const Case cases[] = {
        {"", {}},
        {"#00000000 0px 0px 0px 0px", {}},
        {"0px 1px 2px", {}},
        {"#000000ff 1px 2px", {{1, 2, 0, 0, *hex("#000000ff"), false}}},
        {"inset 1 2px 3pxpx 4px 5px #ff0000", {{1, 2, 3, 4, *hex("#ff0000"), true}}},
        {"#zz 1px, #00ff00 bad 7px", {{7, 0, 0, 0, *hex("#00ff00"), false}}},
        {"#00ff00 #nothex 1px", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_shadows(c.text, white), c.layers) << c.text;

    // From here to the end of the test the flag is linear, so the half-transparent black must come
    // back converted over the white backdrop. The table above has to run before this line.
    auto linear = quarn::theme::scope(false);
    auto layers = parse_shadows("#00000080 0px 1px 2px 0px", white);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].color, quarn::theme::srgb_equivalent(*hex("#00000080"), white));
}

TEST(MeridaneKit, ColourOperations) {
    const Kit& k = kit(false);
    quarn::el::El e = k.interactive(quarn::el::row());
    EXPECT_EQ(e.cold().hover_color_, *hex("#0000000a"));
    // The press colour is drawn on top of the hover colour, so it carries just the missing part.
    // Hover is 10/255 = 0.0392 and pressed 20/255 = 0.0784, and (0.0784 - 0.0392) / (1 - 0.0392) =
    // 0.0408.
    EXPECT_NEAR(e.cold().press_color_.a, 0.0408f, 0.0001f);
    EXPECT_EQ(e.cold().press_color_.r, 0.0f);

    Kit opaque_hover = k;
    // An opaque hover would make the divisor 1 - 1 = 0, so here the press colour is expected to
    // keep the plain alpha of overlay_pressed.
    opaque_hover.palette.overlay_hover = *hex("#ffffff");
    EXPECT_EQ(opaque_hover.interactive(quarn::el::row()).cold().press_color_.a, k.palette.overlay_pressed.a);

    Color sel = k.selection();
    // The alpha is set to 1 for the comparison because a six-digit hex colour is opaque; the real
    // alpha is checked on the next line.
    EXPECT_EQ((Color{sel.r, sel.g, sel.b, 1.0f}), *hex("#3b5cf6"));
    EXPECT_EQ(sel.a, 0.3f);
    {
        // The kit was fetched in sRGB mode, yet its selection changes inside this scope:
        // selection() goes by the flag at the time of the call, not by the one the kit was built
        // under.
        auto linear = quarn::theme::scope(false);
        EXPECT_EQ(k.selection(), quarn::theme::srgb_equivalent(sel, *hex("#ffffff")));
        EXPECT_NE(k.selection().a, 0.3f);
    }
    EXPECT_EQ(k.light(0.5f), (Color{1, 1, 1, 0.5f}));
    EXPECT_EQ(k.dark_a(0.25f), (Color{0, 0, 0, 0.25f}));
    Kit no_backdrop = k;
    // Without a backdrop there is nothing to convert over, so even in the linear scope below
    // alpha() must return the colour as given with the alpha asked for.
    no_backdrop.backdrop.reset();
    auto linear = quarn::theme::scope(false);
    EXPECT_EQ(no_backdrop.alpha(*hex("#ff0000"), 0.5f), (Color{1, 0, 0, 0.5f}));
}

TEST(MeridaneKit, ElevateAppendsEveryLayerAndRingsOnlyTheOutlines) {
    const Kit& k = kit(false);
    quarn::el::El plain = k.elevate(quarn::el::row(), k.elevation_raised);
    // Fatal because the next lines read through visuals.
    ASSERT_TRUE(plain.visuals);
    ASSERT_EQ(plain.visuals->shadows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(plain.visuals->shadows[i], k.elevation_raised[i]);
    Kit ringed = k;
    // The callback picks the ring colour from the kit's palette. Of the three raised layers just
    // the last takes it; the first two are soft shadows and must keep their own colours.
    ringed.ring_color = [](const quarn_kit::kit::KitPalette& p) { return p.border_focus; };
    quarn::el::El e = ringed.elevate(quarn::el::row(), k.elevation_raised);
    ASSERT_EQ(e.visuals->shadows.size(), 3u);
    EXPECT_EQ(e.visuals->shadows[0].color, k.elevation_raised[0].color);
    EXPECT_EQ(e.visuals->shadows[1].color, k.elevation_raised[1].color);
    EXPECT_EQ(e.visuals->shadows[2].color, k.palette.border_focus); // the 0.5-point outline
}

TEST(MeridaneKit, SlotsAreBuiltOnceAndLeaveTheFlagAlone) {
    // Addresses are compared, not contents: a second call has to return the very same object.
    EXPECT_EQ(&kit(true), &kit(true));
    EXPECT_TRUE(quarn::theme::blends_srgb());
    {
        auto linear = quarn::theme::scope(false);
        const Kit* linear_kit = &kit(true);
        EXPECT_FALSE(quarn::theme::blends_srgb());
        // kit_in switches the flag to sRGB and back within this line, so both the nested scope and
        // the building of a kit are covered by the check that follows.
        EXPECT_NE(linear_kit, &kit_in(true, true));
        EXPECT_FALSE(quarn::theme::blends_srgb());
    }
    EXPECT_TRUE(quarn::theme::blends_srgb());
}

TEST(MeridaneKit, ThreadsAskingAtOnceShareOneKit) {
    // A starting gate: each thread adds one and spins until the count is 8, so that the calls to
    // kit() come as close together as possible.
    std::atomic<int> go{0};
    const Kit* seen[8] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            go.fetch_add(1);
            while (go.load() < 8) {
            }
            // Each thread writes its own element and the array is read after the joins, so it
            // needs no lock. Even indexes ask for dark and odd ones for light.
            seen[i] = &kit(i % 2 == 0);
        });
    for (auto& t : threads)
        t.join();
    // Each result is held against the first of its parity, so 6 is compared with 0 and 7 with 1.
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ(seen[i], seen[i % 2]);
    EXPECT_NE(seen[0], seen[1]);
}

TEST(MeridaneTheme, BuiltInDocument) {
    const auto& light = quarn_theme_meridane::THEMES[false];
    EXPECT_EQ(light.name, "Meridane");
    EXPECT_EQ(light.backdrop, *hex("#ffffffff"));
    EXPECT_FALSE(quarn_theme_meridane::RAW_THEMES[false].backdrop);
    EXPECT_EQ(light.numbers.size(), 66u);
    EXPECT_EQ(light.numbers.at("letter-spacing-tight"), -0.16f);
    EXPECT_EQ(light.colors.size(), quarn_theme_meridane::THEMES[true].colors.size());
    EXPECT_FALSE(light.try_color("surface-hover"));
    EXPECT_FALSE(light.try_color("surface-disabled"));
    EXPECT_FALSE(light.try_color("icon-weaker"));
    auto doc = base::json::parse(quarn_theme_meridane::THEME_JSON);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->find("palette"));
    EXPECT_EQ(doc->find("shadows")->find("light")->as_object()->size(), 20u);
    EXPECT_EQ(doc->find("shadows")->find("dark")->as_object()->size(), 20u);
}

// GoogleTest runs suites whose names end in DeathTest before the others, which keeps the child
// processes clear of threads started by other tests.
TEST(MeridaneDeathTest, AMissingShadowListStops) {
    // Dark "b" is a number instead of text and must count as missing, just like a name that isn't
    // there at all.
    auto doc = base::json::parse(R"({"shadows": {"light": {"a": "#000 1px"}, "dark": {"b": 3}}})");
    ASSERT_TRUE(doc);
    EXPECT_EQ(quarn_theme_meridane::named_shadows(*doc, false, "a", Color{}).size(), 1u);
    EXPECT_DEATH(quarn_theme_meridane::named_shadows(*doc, true, "b", Color{}),
                 "theme.json has no dark shadow \"b\"");
    EXPECT_DEATH(quarn_theme_meridane::named_shadows(*doc, false, "v2-elevation-raised", Color{}),
                 "theme.json has no light shadow \"v2-elevation-raised\"");
}

TEST(Palette, MixSelectedChannelsKeepsTheFirstAlpha) {
    quarn_kit::palette::Lanes a{0, 1, 2, 0.5f}, b{1, 3, 2, 1};
    // Lanes 0 to 2 are mixed halfway, so 0 and 1 give 0.5, 1 and 3 give 2, and 2 stays 2. Lane 3
    // keeps the 0.5 of a.
    EXPECT_EQ(quarn_kit::palette::mix_selected_channels({0, 1, 2, 3}, a, b, 0.5f),
              (quarn_kit::palette::Lanes{0.5f, 2, 2, 0.5f}));
    // At 1.0 the mixed lanes are those of b, 1, 3 and 2, but lane 3 is still a's 0.5. Reading them
    // in the order 3, 2, 1, 0 gives 0.5, 2, 3, 1.
    EXPECT_EQ(quarn_kit::palette::mix_selected_channels({3, 2, 1, 0}, a, b, 1.0f),
              (quarn_kit::palette::Lanes{0.5f, 2, 3, 1}));
    // Lane numbers run from 0 to 3, so 4 must stop the program.
    EXPECT_DEATH(quarn_kit::palette::mix_selected_channels({4, 0, 0, 0}, a, b, 0), "four lanes");
}
