#pragma once
// The paragraph block and the rich-text style that the rich-text model hands to an element's
// text record, which stores them for the painter of block decorations.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "quarn/quarn/text/color.hpp"

namespace quarn::text::rich_style {

using color::Color;

struct Block {
    enum Kind : std::uint8_t { Paragraph = 0, Bulleted = 1, Numbered = 2, Quote = 3, Code = 4 };
    std::uint8_t kind = Paragraph;
    std::uint8_t depth = 0;

    // The indent of the block's text at a font size, in points.
    static float indent_pt(Block block, float size) {
        switch (block.kind) {
        case Bulleted:
        case Numbered:
            return std::max(std::round(size * 1.45f), 18.0f) *
                   static_cast<float>(std::min<int>(block.depth, 3) + 1);
        case Quote:
            return std::max(std::round(size * 1.1f), 14.0f);
        case Code:
            return std::max(std::round(size * 0.75f), 10.0f);
        default:
            return 0.0f;
        }
    }

    bool operator==(const Block&) const = default;
};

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
