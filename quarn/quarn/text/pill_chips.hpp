#pragma once
// The rounded chips drawn behind pills (inline tokens of a text), one per line a pill spans,
// with the pill's icon on the line where it starts.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quarn/quarn/text/decorations.hpp"
#include "quarn/quarn/text/el_text.hpp"

namespace quarn::text::pill_chips {

using decorations::DecoRect;
using emit::Origin;
using Layout = paragraph::Paragraph;

struct PillIcon {
    const icon::Icon* source = nullptr;
    float x = 0.0f, y = 0.0f;
    std::uint32_t side = 0;
    std::optional<color::Color> text_color; // none: the default pill text colour
    bool operator==(const PillIcon&) const = default;
};

// One pill box of a line: its id (mark bit 62, pill number × 2, bit 0 on the end box).
struct ChipBox {
    std::uint64_t id = 0;
    float x = 0.0f;
    float width = 0.0f;
};

// The line's pill boxes in line order.
std::vector<ChipBox> collect_chip_runs(const Layout& layout, const paragraph::Line& line);
// (pill number, box) for the start boxes among them.
std::vector<std::pair<std::uint32_t, ChipBox>> collect_chip_starts(std::span<const ChipBox> boxes);

void pill_chips(const Layout& layout, std::span<const el_text::Pill> pills, Origin origin,
                color::Color default_fill, std::vector<DecoRect>& out, std::vector<PillIcon>& icons,
                float font_size, float scale);

} // namespace quarn::text::pill_chips
