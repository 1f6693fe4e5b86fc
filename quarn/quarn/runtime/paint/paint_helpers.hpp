#pragma once
// What the paint phase turns text results into: GPU instances for glyphs and colour glyphs,
// zoomed glyphs, rounded rectangles and decoration rectangles, the caret of a text input, and
// the block decorations of rich text (code backgrounds, quote bars, list bullets and numbers).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quarn/quarn/pixels/image_atlas.hpp"
#include "quarn/quarn/render/instance.hpp"
#include "quarn/quarn/text/decorations.hpp"
#include "quarn/quarn/text/el_text.hpp"
#include "quarn/quarn/text/emit.hpp"
#include "quarn/quarn/text/glyph_cache.hpp"

namespace quarn::text::text_system {
class TextSystem;
}

namespace quarn::runtime::paint_helpers {

using color::Color;
using render::F4;
using render::Instance;
using text::emit::Origin;
using text::glyph_cache::GlyphQuad;
using text::text_system::TextSystem;
using Layout = text::paragraph::Paragraph;

inline F4 f4(Color c) { return F4{c.r, c.g, c.b, c.a}; }

// Kind 0, every corner `radius`.
Instance rect_inst(F4 rect, Color colour, F4 clip, F4 fades, float radius);
// A decoration rectangle as a kind-0 instance; a ring becomes the border (width in params.x).
Instance deco_inst(const text::decorations::DecoRect& d, F4 clip, F4 fades);
// An atlas glyph (kind 2), or a colour glyph placed in the image atlas (kind 7); none when the
// colour glyph cannot be placed.
std::optional<Instance> glyph_or_image(const GlyphQuad& quad, TextSystem& ts, pixels::ImageAtlas& images,
                                       Color colour, F4 clip, F4 fades);
// Scales an instance about the origins by the zoom; glyphs first record their unzoomed size.
Instance zoom_glyph(Instance inst, Origin new_origin, Origin old_origin, float zoom);

struct CaretInput {
    const Layout* layout = nullptr;
    F4 rect; // the node's rect: x, y, width, height
    float pad_left = 0, pad_top = 0, pad_right = 0;
    bool wrap = false;
    text::TextAlign align = text::TextAlign::Start;
    std::uint64_t caret = 0; // drawn byte index, clamped to the text
    std::uint64_t text_len = 0;
    float scroll = 0;      // single-line scroll of the input
    float line_height = 0; // the text record's; 0: 1.25 × font size
    float font_size = 13;
    float scale = 1, zoom = 1;
};
struct CaretQuad {
    float x = 0, y = 0, w = 0, h = 0;
    float unzoomed_x = 0, unzoomed_y = 0, two_scale = 0, unzoomed_h = 0;
    bool operator==(const CaretQuad&) const = default;
};
std::optional<CaretQuad> input_caret(const CaretInput& in);

struct BlockInput {
    std::span<const text::el_text::Block> blocks; // one per paragraph
    std::span<const std::uint32_t> continuations; // sorted paragraph numbers
    text::rich_style::RichStyle style;
    const text::el_text::TextStyle* text_style = nullptr; // the font of numbers
    float font_size = 13;
    float line_height = 0; // 0: 1.25 × font size
};
struct BlockPaint {
    Origin origin;
    Color text_colour;
    float left = 0, right = 0;
    float scale = 1, zoom = 1, glyph_scale = 1, opacity = 1;
    bool encode = false; // colours are written sRGB-encoded
    F4 clip = render::NO_CLIP;
    F4 fades;
};
// The list markers of a rich text's paragraphs: numbering restarts after a plain paragraph
// that continues no item, deeper levels restart under a new item, and levels past 3 count as 3.
struct ListMarker {
    std::size_t paragraph = 0;
    std::uint8_t level = 0;   // as written; drawing uses it uncapped
    std::uint32_t number = 0; // 0: a bullet
    bool operator==(const ListMarker&) const = default;
};
std::vector<ListMarker> list_markers(std::span<const text::el_text::Block> blocks,
                                     std::span<const std::uint32_t> continuations, std::size_t paragraphs);

void emit_block_decorations(std::vector<Instance>& out, TextSystem& ts, pixels::ImageAtlas& images,
                            std::vector<GlyphQuad>& scratch, const BlockInput& blocks, const Layout& layout,
                            const BlockPaint& paint);

} // namespace quarn::runtime::paint_helpers
