#pragma once
// The look of rendered Markdown: fonts, colours, spacings and table options. `from_kit`
// derives it from a widget kit, so Markdown follows the theme and its appearance; callers may
// change any field before rendering.

#include <array>
#include <optional>
#include <vector>

#include "quarn/kit/kit/kit.hpp"
#include "quarn/kit/syntax/theme.hpp"
#include "quarn/motion/spring.hpp"
#include "quarn/quarn/text/font.hpp"
#include "quarn/quarn/text/icon_glyph.hpp"
#include "quarn/quarn/text/span.hpp"
#include "quarn/quarn/theme/theme.hpp"

namespace quarn_kit::markdown::style {

using quarn::color::Color;
using quarn::text::Font;
using quarn::text::span::HighlightRing;

// A table body drawn as a raised card.
struct TableCard {
    std::vector<quarn::theme::ShadowLayer> shadows;
    Color fill;
    float radius = 0.0f;
    bool operator==(const TableCard&) const = default;
};

struct TableFrame {
    Color fill;
    Color border;
    float width = 0.0f;
    bool operator==(const TableFrame&) const = default;
};

struct Pad {
    float x = 0.0f, y = 0.0f;
    bool operator==(const Pad&) const = default;
};

using Corners = std::array<float, 4>;

struct MarkdownStyle {
    Font body_font, h1_font, h2_font, h3_font, code_font;
    std::optional<Font> table_font; // none: body_font
    std::optional<TableCard> table_card;
    std::optional<float> table_header_weight; // none: strong_weight
    std::optional<TableFrame> table_frame;
    std::optional<HighlightRing> mark_ring;
    std::optional<HighlightRing> current_mark_ring;
    const quarn::text::icon::IconGlyph* check_icon = nullptr;
    Color checkbox_fill, checkbox_border, checkbox_border_unchecked, checkbox_hover, checkbox_focus_ring,
        check_mark;
    quarn_motion::spring::Spring task_spring{0.2f, 0.0f};
    float checkbox_radius = 0.0f;
    Color text, muted, link, link_underline, inline_code_bg, code_bg, code_border, quote_bar, rule;
    Pad code_padding;
    Color table_rule, table_header_bg, table_header_text;
    Pad table_cell_padding;
    float table_spacing_before = 0.0f, table_spacing_after = 0.0f;
    Color diff_added_bg, diff_removed_bg, diff_added_text, diff_removed_text, diff_header;
    syntax::SyntaxTheme syntax;
    Color selection, mark_fill, current_mark_fill;
    std::optional<Color> table_outline;      // thin outline around a table without a frame
    std::optional<Color> table_header_rule;  // none: table_rule
    std::optional<Pad> table_header_padding; // none: table_cell_padding
    std::optional<Corners> mark_corners, current_mark_corners;
    float inline_code_scale = 1.0f;
    float inline_code_weight = 400.0f;
    float inline_code_radius = 0.0f;
    float list_marker_width = 0.0f;
    float list_item_gap = 0.0f;
    float strong_weight = 700.0f;
    float max_min_column_width = 0.0f;
    bool tabular_numbers = false;
    bool flush_first_column = false;
    bool proportional_columns = false;
    bool highlight_code = false;

    static MarkdownStyle from_kit(const kit::Kit& kit);
    bool operator==(const MarkdownStyle&) const = default;
};

// c's lightness and colour axes moved towards d's by t in OKLab; c's alpha kept.
Color mix(Color c, Color d, float t);

} // namespace quarn_kit::markdown::style
