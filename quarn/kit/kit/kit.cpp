/*
 * Lists the palette's single colours for code that walks them by name, and derives from a kit's
 * tokens what widgets draw: hover and press overlays, translucent inks and stacked box shadows.
 * The translucent helpers all go through `alpha`, so one place decides whether a colour is
 * converted for the blend scope; `interactive` and `elevate` pass on palette and layer colours
 * without that step. The member functions are const and keep no state between calls.
 */
#include "quarn/kit/kit/kit.hpp"

#include <algorithm>

namespace quarn_kit::kit {

// A colour added to `KitPalette` shows up here only once it has a row of its own. The four tones
// can't have one, since `member` points to a `Color` and a tone is a `StateTone`.
std::span<const PaletteField> palette_fields() {
    // Static because the returned span only points at the table, which must outlive the call.
    static constexpr PaletteField fields[] = {
        {"legacy_background_base", &KitPalette::legacy_background_base},
        {"bg_base", &KitPalette::bg_base},
        {"bg_deep", &KitPalette::bg_deep},
        {"bg_layer_01", &KitPalette::bg_layer_01},
        {"bg_layer_02", &KitPalette::bg_layer_02},
        {"bg_layer_03", &KitPalette::bg_layer_03},
        {"bg_layer_04", &KitPalette::bg_layer_04},
        {"bg_inverse", &KitPalette::bg_inverse},
        {"bg_contrast", &KitPalette::bg_contrast},
        {"bg_button_neutral", &KitPalette::bg_button_neutral},
        {"bg_icon_button_contrast", &KitPalette::bg_icon_button_contrast},
        {"bg_accent", &KitPalette::bg_accent},
        {"on_contrast_fill", &KitPalette::on_contrast_fill},
        {"on_contrast_hover", &KitPalette::on_contrast_hover},
        {"on_contrast_text", &KitPalette::on_contrast_text},
        {"on_contrast_icon", &KitPalette::on_contrast_icon},
        {"text_base", &KitPalette::text_base},
        {"text_muted", &KitPalette::text_muted},
        {"text_faint", &KitPalette::text_faint},
        {"text_inverse", &KitPalette::text_inverse},
        {"text_contrast", &KitPalette::text_contrast},
        {"text_accent", &KitPalette::text_accent},
        {"icon_base", &KitPalette::icon_base},
        {"icon_muted", &KitPalette::icon_muted},
        {"icon_faint", &KitPalette::icon_faint},
        {"icon_inverse", &KitPalette::icon_inverse},
        {"icon_contrast", &KitPalette::icon_contrast},
        {"icon_accent", &KitPalette::icon_accent},
        {"border_muted", &KitPalette::border_muted},
        {"border_base", &KitPalette::border_base},
        {"border_strong", &KitPalette::border_strong},
        {"border_focus", &KitPalette::border_focus},
        {"overlay_hover", &KitPalette::overlay_hover},
        {"overlay_pressed", &KitPalette::overlay_pressed},
        {"overlay_contrast_hover", &KitPalette::overlay_contrast_hover},
        {"overlay_contrast_pressed", &KitPalette::overlay_contrast_pressed},
        {"scrim", &KitPalette::scrim},
        {"depth_top", &KitPalette::depth_top},
        {"depth_bottom", &KitPalette::depth_bottom},
        {"light_ink", &KitPalette::light_ink},
        {"dark_ink", &KitPalette::dark_ink},
        {"grey_200", &KitPalette::grey_200},
        {"grey_300", &KitPalette::grey_300},
        {"legacy_surface_base", &KitPalette::legacy_surface_base},
        {"legacy_surface_weak", &KitPalette::legacy_surface_weak},
        {"legacy_surface_hover", &KitPalette::legacy_surface_hover},
        {"legacy_surface_raised_stronger_non_alpha", &KitPalette::legacy_surface_raised_stronger_non_alpha},
        {"legacy_surface_raised_base", &KitPalette::legacy_surface_raised_base},
        {"legacy_surface_raised_base_hover", &KitPalette::legacy_surface_raised_base_hover},
        {"legacy_surface_float_base", &KitPalette::legacy_surface_float_base},
        {"legacy_surface_disabled", &KitPalette::legacy_surface_disabled},
        {"legacy_border_weak_base", &KitPalette::legacy_border_weak_base},
        {"legacy_border_hover", &KitPalette::legacy_border_hover},
        {"legacy_border_active", &KitPalette::legacy_border_active},
        {"legacy_border_disabled", &KitPalette::legacy_border_disabled},
        {"legacy_text_strong", &KitPalette::legacy_text_strong},
        {"legacy_text_weak", &KitPalette::legacy_text_weak},
        {"legacy_text_invert_strong", &KitPalette::legacy_text_invert_strong},
        {"legacy_icon_weaker", &KitPalette::legacy_icon_weaker},
        {"legacy_border_base", &KitPalette::legacy_border_base},
        {"legacy_icon_base", &KitPalette::legacy_icon_base},
        {"legacy_icon_invert_base", &KitPalette::legacy_icon_invert_base},
        {"legacy_icon_strong_base", &KitPalette::legacy_icon_strong_base},
        {"legacy_text_base", &KitPalette::legacy_text_base},
    };
    return fields;
}

quarn::el::El Kit::interactive(quarn::el::El e) const {
    Color h = palette.overlay_hover;
    Color p = palette.overlay_pressed;
    // The press overlay is painted over the hover one: choose its alpha so the two together
    // cover as much as the pressed token alone.
    float x = p.a;
    // Source-over coverage of both layers is h + x(1 - h); setting it equal to p gives x = (p - h)
    // / (1 - h). With h = 0.04 and p = 0.08, x is about 0.042. A nearly opaque hover skips the
    // division, whose divisor would be close to zero, and keeps p's own alpha. The clamp gives 0
    // when the pressed token is fainter than the hover one.
    if (h.a < 0.999f)
        x = std::clamp((p.a - h.a) / (1.0f - h.a), 0.0f, 1.0f);
    return std::move(e).hover_color(h).press_color(Color{p.r, p.g, p.b, x});
}

Color Kit::alpha(Color c, float a) const {
    Color out{c.r, c.g, c.b, a};
    return backdrop ? quarn::theme::for_blend(out, *backdrop) : out;
}

Color Kit::light(float a) const { return alpha(palette.light_ink, a); }
Color Kit::dark_a(float a) const { return alpha(palette.dark_ink, a); }
Color Kit::selection() const { return alpha(palette.text_accent, 0.3f); }

quarn::el::El Kit::elevate(quarn::el::El e, const ShadowList& layers) const {
    std::optional<Color> ring;
    if (ring_color)
        ring = ring_color(palette);
    // Each layer is a copy, so recolouring it leaves the caller's list alone. An empty list
    // returns `e` with no shadow added.
    for (ShadowLayer l : layers) {
        // The ring replaces the layer's whole colour, alpha included; blurred layers keep their
        // own.
        if (ring && l.blur == 0.0f)
            l.color = *ring;
        e = std::move(e).box_shadow(l);
    }
    return e;
}

} // namespace quarn_kit::kit
