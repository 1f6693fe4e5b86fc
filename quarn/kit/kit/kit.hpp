#pragma once
// The design tokens every widget builder reads: fonts, colours, shadow lists, icons, radii
// and springs of one appearance. Widgets read fields by name and never look a token up.
// A plain record; copies are independent.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quarn/motion/spring.hpp"
#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/text/font.hpp"
#include "quarn/quarn/text/icon_glyph.hpp"
#include "quarn/quarn/theme/theme.hpp"

namespace quarn_kit::kit {

using quarn::color::Color;
using quarn::text::Font;
using quarn::text::icon::IconGlyph;
using quarn::theme::ShadowLayer;
using ShadowList = std::vector<ShadowLayer>;

// The four colours of a status tone.
struct StateTone {
    Color bg, fg, border, icon;
    bool operator==(const StateTone&) const = default;
};

struct KitPalette {
    StateTone success, warning, danger, info;
    Color legacy_background_base;
    Color bg_base, bg_deep, bg_layer_01, bg_layer_02, bg_layer_03, bg_layer_04, bg_inverse, bg_contrast,
        bg_button_neutral, bg_icon_button_contrast, bg_accent;
    Color on_contrast_fill, on_contrast_hover, on_contrast_text, on_contrast_icon;
    Color text_base, text_muted, text_faint, text_inverse, text_contrast, text_accent;
    Color icon_base, icon_muted, icon_faint, icon_inverse, icon_contrast, icon_accent;
    Color border_muted, border_base, border_strong, border_focus;
    Color overlay_hover, overlay_pressed, overlay_contrast_hover, overlay_contrast_pressed, scrim;
    Color depth_top, depth_bottom;
    Color light_ink, dark_ink;
    Color grey_200, grey_300;
    Color legacy_surface_base, legacy_surface_weak, legacy_surface_hover,
        legacy_surface_raised_stronger_non_alpha, legacy_surface_raised_base,
        legacy_surface_raised_base_hover, legacy_surface_float_base, legacy_surface_disabled;
    Color legacy_border_weak_base, legacy_border_hover, legacy_border_active, legacy_border_disabled;
    Color legacy_text_strong, legacy_text_weak, legacy_text_invert_strong;
    Color legacy_icon_weaker;
    Color legacy_border_base;
    Color legacy_icon_base, legacy_icon_invert_base, legacy_icon_strong_base;
    Color legacy_text_base;
    bool operator==(const KitPalette&) const = default;
};

// The palette's single colours by name, in record order (the four tones come first).
struct PaletteField {
    std::string_view name;
    Color KitPalette::*member;
};
std::span<const PaletteField> palette_fields();

struct Kit {
    Font label, label_strong, label_compact, caption, caption_strong, large, large_strong, body, body_strong,
        small, small_strong, mono;

    ShadowList elevation_raised, elevation_floating, elevation_overlay, elevation_button_neutral,
        elevation_button_contrast, elevation_elements, elevation_switch_off, elevation_switch_on, shadow_md,
        shadow_sm;

    const IconGlyph *icon_check, *icon_check_small, *icon_chevron_down, *icon_chevron_up, *icon_caret_right,
        *icon_triangle_down, *icon_triangle_right, *icon_close, *icon_xmark_small, *icon_copy, *icon_search,
        *icon_lock, *icon_eye, *icon_eye_off, *icon_circle_x, *icon_dash;

    KitPalette palette;

    quarn_motion::spring::Spring spring_fast, spring, spring_slow;

    // Recolours the zero-blur outline layers in `elevate`; none in the built-in kit.
    Color (*ring_color)(const KitPalette&) = nullptr;
    // What translucent kit colours are converted against in a linear-light scope.
    std::optional<Color> backdrop;

    float radius_xs = 2.0f, radius_sm = 4.0f, radius_md = 6.0f, radius_lg = 8.0f, radius_xl = 10.0f;
    bool dark = false;
    bool tint_invalid_text = true;

    // Hover overlay and the press overlay that, painted over it, gives the pressed look.
    quarn::el::El interactive(quarn::el::El e) const;
    // `c`'s red, green and blue at `alpha`, as the current blend scope draws it.
    Color alpha(Color c, float alpha) const;
    Color light(float alpha) const;
    Color dark_a(float alpha) const;
    // The text-selection colour: the accent text colour at 0.3.
    Color selection() const;
    // One box shadow per layer, in order.
    quarn::el::El elevate(quarn::el::El e, const ShadowList& layers) const;
};

} // namespace quarn_kit::kit
