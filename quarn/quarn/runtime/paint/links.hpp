#pragma once
// Where a node's text is drawn and how its links look: the text origin in the node, the drawn
// form of byte ranges in a middle-elided text, and the link effects (text colour, fill, ring,
// underline) laid over the text's decorations.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quarn/quarn/text/cursor.hpp"
#include "quarn/quarn/text/decorations.hpp"

namespace quarn::runtime::links {

using color::Color;
using text::decorations::DecoRect;
using text::emit::Origin;
using Layout = text::paragraph::Paragraph;

struct TextBox {
    float pad_left = 0, pad_top = 0, pad_right = 0;
    bool wrap = false;
    text::TextAlign align = text::TextAlign::Start;
};

// The text's origin in a node rect (x, y, width, height) at a scale and zoom.
Origin origin(const TextBox& box, const Layout& layout, float rect_x, float rect_y, float rect_w, float scale,
              float zoom);

// A middle-elided text keeps [0, head_end) and [tail_start, len) around "…" (3 bytes).
struct MiddleElision {
    std::uint32_t head_end = 0;
    std::uint32_t tail_start = 0;
};

std::uint32_t layout_len(const std::optional<MiddleElision>& elision, std::uint32_t text_len);
std::pair<std::uint32_t, std::uint32_t> drawn(const std::optional<MiddleElision>& elision,
                                              std::uint32_t start, std::uint32_t end);
std::vector<text::cursor::RangeBox> boxes(const Layout& layout, std::uint32_t drawn_len, std::uint32_t start,
                                          std::uint32_t end);

struct LinkRing {
    Color color;
    float width = 0;
};

struct LinkFx {
    std::optional<Color> text;
    std::optional<Color> fill;
    std::optional<LinkRing> ring;
    std::optional<Color> underline;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    float padding = 0;
    bool restyle = false;

    // The text colour of the first link over the offset that has one.
    static std::optional<Color> glyph_color(std::span<const LinkFx> links, std::uint32_t offset);
    // Restyles the decorations under each link or adds the link's own, and its underline.
    static void decos(std::span<const LinkFx> links, const Layout& layout, std::uint32_t drawn_len,
                      Origin origin, std::vector<DecoRect>& out, float scale);
};

} // namespace quarn::runtime::links
