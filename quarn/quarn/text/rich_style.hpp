#pragma once
// The paragraph block and the rich-text style that the rich-text model hands to an element's
// text record, which stores them for the painter of block decorations.

#include <cstdint>
#include <optional>

#include "quarn/quarn/color/color.hpp"
#include "quarn/quarn/edit/model.hpp"

namespace quarn::text::rich_style {

using color::Color;

// The paragraph block is the rich-text model's own record.
using Block = edit::model::Block;
using BlockKind = edit::model::BlockKind;

struct RichStyle {
    // The text system's family value for code marks and code lines.
    std::uint32_t code_family = 0;
    // List bullets and numbers; unset means the text colour at alpha 0.68.
    std::optional<Color> marker_color;
    Color code_background{0.1465328f, 0.1682899f, 0.2071542f, 0.16f};
    Color block_fill{0.1086394f, 0.1265462f, 0.1588609f, 0.12f};
    Color link_color{0.0441229f, 0.3346992f, 0.9224644f, 1.0f};
    Color block_rule{0.1633403f, 0.2224187f, 0.3152328f, 0.45f};

    bool operator==(const RichStyle&) const = default;
};

} // namespace quarn::text::rich_style
