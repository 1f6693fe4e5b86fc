/*
 * Fills a MarkdownStyle from a kit: fonts, colours, paddings and the fixed measures the renderer
 * reads. Most colours come straight from the kit's palette, some with a lower alpha, while the
 * diff backgrounds are mixed and the highlight colours depend on whether the kit is dark. Some
 * measures have to agree with numbers written into the renderer, so change the two together.
 */
#include "quarn/kit/markdown/style.hpp"

#include "quarn/kit/palette/palette.hpp"

namespace quarn_kit::markdown::style {

// Works in Oklab and lists all four channels, so alpha is mixed along with the colour.
Color mix(Color c, Color d, float t) {
    const auto a = c.to_oklab();
    const auto b = d.to_oklab();
    const auto m =
        palette::mix_selected_channels({0, 1, 2, 3}, {a.l, a.a, a.b, a.alpha}, {b.l, b.a, b.b, b.alpha}, t);
    return Color::from_oklab(m[0], m[1], m[2], m[3]);
}

namespace {

// Takes the font by value, so the kit's font is untouched and everything but these three fields
// carries over.
Font with(Font f, float size, float weight, float line_height) {
    f.size = size;
    f.weight = weight;
    f.line_height = line_height;
    return f;
}

} // namespace

MarkdownStyle MarkdownStyle::from_kit(const kit::Kit& kit) {
    const kit::KitPalette& p = kit.palette;
    MarkdownStyle s;
    s.body_font = kit.large;
    // Task checkboxes are centred on this line height, so changing it moves them too.
    s.body_font.line_height = 22.4f;
    s.h1_font = with(kit.large, 17.0f, 600.0f, 24.0f);
    s.h2_font = with(kit.large, 15.0f, 600.0f, 24.0f);
    s.h3_font = with(kit.large, 13.0f, 600.0f, 20.0f);
    s.code_font = kit.mono;
    s.code_font.size = 13.0f;
    s.code_font.line_height = 20.0f;

    // Used for the current mark's ring and for both mark fills, but only in a dark kit; a light
    // one uses fixed colours instead.
    const Color warning = p.warning.icon;
    s.current_mark_ring = HighlightRing{kit.dark ? warning : quarn::color::oklch(0.66f, 0.16f, 70.0f), 1.0f};
    // Task rows dereference this icon without a check, so a style used for task lists must have
    // one.
    s.check_icon = kit.icon_check;
    s.checkbox_fill = p.legacy_surface_weak;
    s.checkbox_border = p.legacy_border_base;
    s.checkbox_border_unchecked = p.legacy_border_weak_base;
    // As the built-in kit resolves it, this token is fully transparent: the box shows no hover.
    s.checkbox_hover = p.legacy_surface_hover;
    s.checkbox_focus_ring = p.legacy_border_active;
    s.check_mark = p.legacy_icon_base;
    s.task_spring = kit.spring_fast;
    s.checkbox_radius = kit.radius_sm;

    s.text = p.text_base;
    s.muted = p.text_muted;
    s.link = p.text_accent;
    s.link_underline = kit.alpha(p.text_accent, 0.4f);
    s.inline_code_bg = kit.alpha(p.text_base, 0.08f);
    s.code_bg = p.bg_layer_01;
    s.code_border = p.border_muted;
    s.quote_bar = p.bg_layer_03;
    s.rule = p.border_base;
    s.code_padding = {12.0f, 12.0f};
    s.table_rule = p.border_muted;
    s.table_header_bg = p.bg_layer_01;
    s.table_header_text = p.text_base;
    s.table_cell_padding = {10.0f, 6.0f};
    // Tables are the one block kind whose spacing block_spacing reads from the style.
    s.table_spacing_before = 12.0f;
    s.table_spacing_after = 16.0f;

    // The share handed to mix for both diff backgrounds, smaller in a dark kit.
    const float t = kit.dark ? 0.11f : 0.14f;
    s.diff_added_bg = mix(p.bg_layer_01, p.success.icon, t);
    s.diff_removed_bg = mix(p.bg_layer_01, p.danger.icon, t);
    s.diff_added_text = p.text_base;
    s.diff_removed_text = p.text_base;
    s.diff_header = p.text_muted;
    s.syntax = syntax::SyntaxTheme::from_kit(kit);
    s.selection = kit.alpha(p.text_accent, 0.3f);
    if (kit.dark) {
        s.mark_fill = kit.alpha(warning, 0.24f);
        s.current_mark_fill = kit.alpha(warning, 0.4f);
    } else {
        // In both branches the current mark is more opaque than the others, here 0.58 against
        // 0.42.
        s.mark_fill = quarn::color::oklcha(0.86f, 0.15f, 85.0f, 0.42f);
        s.current_mark_fill = quarn::color::oklcha(0.82f, 0.17f, 75.0f, 0.58f);
    }
    s.table_outline = p.border_muted;
    // A factor on the surrounding font size, not a size: in a level 1 heading of 17 it gives 15.3.
    s.inline_code_scale = 0.9f;
    s.inline_code_weight = 400.0f;
    s.inline_code_radius = 3.5f;
    // Equals the checkbox column of a task row, 16 wide with margins of 8 and 8, so plain and task
    // items line up in one list.
    s.list_marker_width = 32.0f;
    s.list_item_gap = 4.0f;
    s.strong_weight = 670.0f;
    s.max_min_column_width = 120.0f;
    s.tabular_numbers = true;
    s.flush_first_column = false;
    s.proportional_columns = false;
    s.highlight_code = true;
    return s;
}

} // namespace quarn_kit::markdown::style
