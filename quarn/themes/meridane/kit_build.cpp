/*
 * Builds the theme's kit of colours, shadows, springs, fonts and icons, and keeps the finished
 * kits for the rest of the program. A call to kit picks a slot by dark mode and the current blend
 * setting, and the first call for a slot runs build inside a scope for that setting. Build reads
 * colours from the two theme tables and shadows from the theme's JSON text, resolving the shadows
 * against the base background. A missing or malformed shadow entry or unparsable JSON stops the
 * program.
 */
#include <mutex>

#include "base/check.hpp"
#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "quarn/kit/glyphs/glyphs.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace quarn_theme_meridane {

namespace {

using quarn_kit::kit::Kit;
using quarn_kit::kit::KitPalette;
using quarn_kit::kit::StateTone;

// Kept here instead of being looked up in the JSON, so both modes share these three layers and
// only the backdrop passed to parse_shadows differs.
constexpr std::string_view SHADOW_SM =
    "#1310100a 0px 1px 2px -1px, #1310100f 0px 1px 2px 0px, #13101014 0px 1px 3px 0px";

quarn::text::Font font(float size, float weight, float line_height, float tracking, bool mono = false) {
    quarn::text::Font f;
    f.font = mono ? quarn::text::FontFamily::Mono : quarn::text::FontFamily::Sans;
    f.size = size;
    f.weight = weight;
    f.line_height = line_height;
    f.letter_spacing = tracking;
    return f;
}

// The file and line reported are those of this helper, whoever calls it, so the message itself has
// to say what went wrong.
[[noreturn]] void stop(const std::string& message) {
    base::fail_invariant(message.c_str(), __FILE__, __LINE__);
}

} // namespace

std::vector<ShadowLayer> named_shadows(const base::json::Value& doc, bool dark, std::string_view name,
                                       Color backdrop) {
    const char* mode = dark ? "dark" : "light";
    // Each lookup tolerates a null from the one before, so a missing section, a missing name and a
    // value that is not a string all end in the same message.
    const base::json::Value* shadows = doc.find("shadows");
    const base::json::Value* section = shadows ? shadows->find(mode) : nullptr;
    const base::json::Value* text = section ? section->find(name) : nullptr;
    if (!text || !text->as_string()) {
        std::string quoted;
        base::json::append_string(quoted, name);
        stop(std::string("theme.json has no ") + mode + " shadow " + quoted);
    }
    return parse_shadows(*text->as_string(), backdrop);
}

namespace {

Kit build(bool dark) {
    // The flag is the index: false picks entry 0 and true entry 1.
    const Theme& theme = THEMES[dark];
    const Theme& raw = RAW_THEMES[dark];
    // Three lookups that are easy to mix up: c("text-text-base") reads "v2-text-text-base" from
    // the theme, r reads the same kind of name from the raw table, and t uses the name exactly as
    // given.
    auto c = [&](std::string_view name) { return theme.color("v2-" + std::string(name)); };
    auto r = [&](std::string_view name) { return raw.color("v2-" + std::string(name)); };
    auto t = [&](std::string_view name) { return theme.color(name); };
    auto opaque = [](Color x) { return Color{x.r, x.g, x.b, 1.0f}; };

    Kit k;
    Color bg_base = c("background-bg-base");
    // For "success" this reads v2-state-bg-success, v2-state-fg-success and
    // v2-state-border-success. The icon colour is passed in because it does not follow that
    // pattern; danger reuses its own foreground.
    auto tone = [&](std::string_view name, Color icon) {
        std::string n(name);
        return StateTone{c("state-bg-" + n), c("state-fg-" + n), c("state-border-" + n), icon};
    };
    KitPalette& p = k.palette;
    p.success = tone("success", t("icon-success-active"));
    p.warning = tone("warning", t("icon-warning-active"));
    p.danger = tone("danger", c("state-fg-danger"));
    p.info = tone("info", t("icon-info-active"));
    p.legacy_background_base = t("background-base");
    p.bg_base = bg_base;
    p.bg_deep = c("background-bg-deep");
    p.bg_layer_01 = c("background-bg-layer-01");
    p.bg_layer_02 = c("background-bg-layer-02");
    p.bg_layer_03 = c("background-bg-layer-03");
    p.bg_layer_04 = c("background-bg-layer-04");
    p.bg_inverse = c("background-bg-inverse");
    p.bg_contrast = c("background-bg-contrast");
    p.bg_button_neutral = c("background-bg-button-neutral");
    p.bg_icon_button_contrast = c("background-bg-icon-button-contrast");
    p.bg_accent = c("background-bg-accent");
    // Light and dark use different tokens for these four, not one token with two values, so a
    // change to one mode leaves the other as it was.
    p.on_contrast_fill = dark ? r("alpha-light-60") : r("alpha-light-20");
    p.on_contrast_hover = dark ? r("alpha-dark-8") : r("overlay-simple-overlay-contrast-hover");
    p.on_contrast_text = dark ? c("text-text-inverse") : c("text-text-contrast");
    p.on_contrast_icon = dark ? c("icon-icon-inverse") : c("text-text-contrast");
    p.text_base = c("text-text-base");
    p.text_muted = c("text-text-muted");
    p.text_faint = c("text-text-faint");
    p.text_inverse = c("text-text-inverse");
    p.text_contrast = c("text-text-contrast");
    p.text_accent = c("text-text-accent");
    p.icon_base = c("icon-icon-base");
    p.icon_muted = c("icon-icon-muted");
    p.icon_faint = c("icon-icon-faint");
    p.icon_inverse = c("icon-icon-inverse");
    p.icon_contrast = c("icon-icon-contrast");
    p.icon_accent = c("icon-icon-accent");
    p.border_muted = c("border-border-muted");
    p.border_base = c("border-border-base");
    p.border_strong = c("border-border-strong");
    p.border_focus = c("border-border-focus");
    p.overlay_hover = c("overlay-simple-overlay-hover");
    p.overlay_pressed = c("overlay-simple-overlay-pressed");
    p.overlay_contrast_hover = r("overlay-simple-overlay-contrast-hover");
    p.overlay_contrast_pressed = r("overlay-simple-overlay-contrast-pressed");
    p.scrim = c("overlay-simple-overlay-scrim");
    p.depth_top = r("overlay-gradient-depth-overlay-depth-top");
    p.depth_bottom = r("overlay-gradient-depth-overlay-depth-bot");
    // The prefix is spelled out here because t adds none. Alpha is forced to 1 so that the inks
    // are solid whatever the token holds.
    p.light_ink = opaque(t("v2-alpha-light-100"));
    p.dark_ink = opaque(t("v2-alpha-dark-100"));
    p.grey_200 = c("grey-200");
    p.grey_300 = c("grey-300");
    p.legacy_surface_base = t("surface-base");
    p.legacy_surface_weak = t("surface-weak");
    // Optional in a theme: when the name is absent the surface is fully transparent.
    p.legacy_surface_hover = theme.try_color("surface-hover").value_or(Color{0, 0, 0, 0});
    p.legacy_surface_raised_stronger_non_alpha = t("surface-raised-stronger-non-alpha");
    p.legacy_surface_raised_base = t("surface-raised-base");
    p.legacy_surface_raised_base_hover = t("surface-raised-base-hover");
    p.legacy_surface_float_base = t("surface-float-base");
    p.legacy_surface_disabled = theme.try_color("surface-disabled").value_or(Color{0, 0, 0, 0});
    p.legacy_border_weak_base = t("border-weak-base");
    p.legacy_border_hover = t("border-hover");
    p.legacy_border_active = t("border-active");
    p.legacy_border_disabled = t("border-disabled");
    p.legacy_text_strong = t("text-strong");
    p.legacy_text_weak = t("text-weak");
    p.legacy_text_invert_strong = t("text-invert-strong");
    // Falls back to the base text colour. That colour is looked up even when icon-weaker exists,
    // since the argument of value_or is evaluated first.
    p.legacy_icon_weaker = theme.try_color("icon-weaker").value_or(t("text-base"));
    p.legacy_border_base = t("border-base");
    p.legacy_icon_base = t("icon-base");
    p.legacy_icon_invert_base = t("icon-invert-base");
    p.legacy_icon_strong_base = t("icon-strong-base");
    p.legacy_text_base = t("text-base");

    auto doc = base::json::parse(THEME_JSON);
    if (!doc)
        stop("theme.json: " + doc.error().message);
    // Captures the parsed document by reference, so it can be used only within this function,
    // after the parse has succeeded.
    auto list = [&](std::string_view name) { return named_shadows(*doc, dark, name, bg_base); };
    k.elevation_raised = list("v2-elevation-raised");
    k.elevation_floating = list("v2-elevation-floating");
    k.elevation_overlay = list("v2-elevation-overlay");
    k.elevation_button_neutral = list("v2-elevation-button-neutral");
    k.elevation_button_contrast = list("v2-elevation-button-contrast");
    k.elevation_elements = list("v2-elevation-elements");
    k.elevation_switch_off = list("v2-elevation-switch-off");
    k.elevation_switch_on = list("v2-elevation-switch-on");
    k.shadow_md = list("shadow-md");
    k.shadow_sm = parse_shadows(SHADOW_SM, bg_base);

    k.spring_fast = quarn_motion::spring::Spring::smooth(0.2f, 0.0f);
    k.spring = quarn_motion::spring::Spring::smooth(0.24f, 0.0f);
    k.spring_slow = quarn_motion::spring::Spring::smooth(0.3f, 0.0f);

    // Each strong font differs from its plain partner in weight alone: 440 against 530 for labels
    // and captions, 400 against 500 for the rest.
    k.label = font(13, 440, 20, -0.04f);
    k.label_strong = font(13, 530, 20, -0.04f);
    k.label_compact = font(13, 440, 16, -0.04f);
    k.caption = font(11, 440, 12, 0.05f);
    k.caption_strong = font(11, 530, 12, 0.05f);
    // From here on the line height is 1.5 times the size: 14 gives 21, 13 gives 19.5 and 12 gives
    // 18.
    k.large = font(14, 400, 21, 0);
    k.large_strong = font(14, 500, 21, 0);
    k.body = font(13, 400, 19.5f, 0);
    k.body_strong = font(13, 500, 19.5f, 0);
    k.small = font(12, 400, 18, 0);
    k.small_strong = font(12, 500, 18, 0);
    k.mono = font(12, 400, 18, 0, true);

    namespace g = quarn_kit::glyphs;
    // The kit holds plain pointers, so it must point at glyphs that live as long as the program,
    // such as these namespace-level objects.
    k.icon_check = &g::CHECK;
    k.icon_check_small = &g::CHECK_SMALL;
    k.icon_chevron_down = &g::CHEVRON_DOWN;
    k.icon_chevron_up = &g::CHEVRON_UP;
    k.icon_caret_right = &g::CARET_RIGHT;
    k.icon_triangle_down = &icons::FILL_TRIANGLE_DOWN;
    k.icon_triangle_right = &g::TRIANGLE_RIGHT;
    k.icon_close = &icons::CLOSE;
    k.icon_xmark_small = &icons::XMARK_SMALL;
    k.icon_copy = &icons::COPY;
    k.icon_search = &icons::MAGNIFYING_GLASS;
    k.icon_lock = &g::LOCK;
    k.icon_eye = &g::EYE;
    k.icon_eye_off = &g::EYE_OFF;
    k.icon_circle_x = &icons::CIRCLE_X;
    k.icon_dash = &g::DASH;

    k.dark = dark;
    k.tint_invalid_text = true;
    k.ring_color = nullptr;
    k.backdrop = bg_base;
    return k;
}

// The kit is optional because the slots exist before any kit is built. A once_flag can be neither
// copied nor moved, so slots have to stay in place.
struct KitSlot {
    std::once_flag once;
    std::optional<Kit> kit;
};

} // namespace

const Kit& kit(bool dark) {
    // Four kits at most, one for each pair of mode and blend. A kit is not changed once built, so
    // references handed out earlier stay valid when the setting switches.
    static KitSlot slots[2][2];
    bool blend = quarn::theme::blends_srgb();
    KitSlot& slot = slots[dark][blend];
    // Threads that arrive during the first build wait for it and then share its result. The other
    // slots have their own flags and can be built at the same time.
    std::call_once(slot.once, [&] {
        // Held until the kit is stored, so that the whole build runs under the same blend value
        // that chose the slot.
        auto scope = quarn::theme::scope(blend);
        slot.kit.emplace(build(dark));
    });
    return *slot.kit;
}

} // namespace quarn_theme_meridane
