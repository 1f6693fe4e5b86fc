/*
 * Builds render instances and caret geometry from laid-out text. rect_inst is the base of
 * decoration rectangles, code backgrounds, quote bars and bullets, while list numbers get a small
 * layout of their own, whose glyphs go through glyph_or_image and then zoom_glyph.
 * emit_block_decorations first has list_markers settle the numbering, then walks the lines once,
 * appending to out and using scratch as a work buffer. input_caret stands apart and returns only a
 * quad. Layout units differ between the two: input_caret multiplies them by the scale,
 * emit_block_decorations by the zoom.
 */
#include "quarn/quarn/runtime/paint/paint_helpers.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "quarn/quarn/text/cursor.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::runtime::paint_helpers {

namespace {

// Height of one glyph atlas page in a quad's v coordinate, which runs on through the pages: v 2100
// is row 52 of page 1.
constexpr std::uint32_t PAGE = 2048;

render::U4 fade_of(F4 clip, F4 fades) { return render::pack_fade(fades, clip, clip); }

// The standard linear to sRGB curve, so 0.5 becomes about 0.735. Input is not clamped.
float srgb(float c) { return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; }

} // namespace

// The colour is stored as given; a caller that wants opacity or sRGB encoding applies them first,
// as emit_block_decorations does.
Instance rect_inst(F4 rect, Color colour, F4 clip, F4 fades, float radius) {
    Instance i;
    i.rect = rect;
    i.radii = F4{radius, radius, radius, radius};
    i.fill = f4(colour);
    i.params = F4{0, float(render::RoundedRect), 0, 1};
    i.clip = clip;
    i.fade = fade_of(clip, fades);
    return i;
}

Instance deco_inst(const text::decorations::DecoRect& d, F4 clip, F4 fades) {
    Instance i = rect_inst(F4{d.x, d.y, d.w, d.h}, d.fill, clip, fades, d.radius);
    if (d.ring) {
        i.border = f4(d.ring_color);
        i.params.x = d.ring_width;
    }
    return i;
}

std::optional<Instance> glyph_or_image(const GlyphQuad& q, TextSystem& ts, pixels::ImageAtlas& images,
                                       Color colour, F4 clip, F4 fades) {
    Instance i;
    i.rect = F4{q.x, q.y, q.w, q.h};
    i.clip = clip;
    i.fade = fade_of(clip, fades);
    if (q.image == 0) {
        const std::uint32_t page = static_cast<std::uint32_t>(q.v) / PAGE;
        i.fill = f4(colour);
        i.params = F4{0, float(render::GLYPH), float(page), 1};
        // The zero size in uv.z and uv.w tells zoom_glyph that no unzoomed size has been recorded
        // yet.
        i.uv = F4{q.u, q.v - float(page * PAGE), 0, 0};
        return i;
    }
    const auto& image = ts.glyphs().color().image(q.image);
    if (!image)
        return std::nullopt;
    auto placed = images.place_shared(image, image->width, image->height, image->rgba.data());
    if (!placed)
        return std::nullopt;
    // Straight-alpha images: the has-mips flag (read as premultiplied) is off.
    i.fill = F4{0, 0, 0, colour.a};
    // An image carries its atlas page in params.x, where a rectangle has its border width; a glyph
    // carries its page in params.z. Of the colour only the alpha is used, as the picture brings
    // its own.
    i.params = F4{float(placed->page), float(render::IMAGE), 0, 1};
    i.uv = F4{float(placed->x), float(placed->y), float(placed->width), float(placed->height)};
    return i;
}

Instance zoom_glyph(Instance inst, Origin n, Origin o, float zoom) {
    if (zoom == 1.0f && n.x == o.x && n.y == o.y)
        return inst;
    // Only the first zoom records the size, so zooming a glyph again keeps the original one.
    // Images already hold their atlas size in uv and are left alone.
    if (inst.kind() == render::GLYPH && inst.uv.z == 0.0f) {
        inst.uv.z = inst.rect.z;
        inst.uv.w = inst.rect.w;
    }
    // With old origin 100, new origin 110 and zoom 2, a glyph at x 104 and 8 wide lands at 110 + 2
    // * 4 = 118 and is 16 wide.
    inst.rect.x = n.x + zoom * (inst.rect.x - o.x);
    inst.rect.y = n.y + zoom * (inst.rect.y - o.y);
    inst.rect.z *= zoom;
    inst.rect.w *= zoom;
    return inst;
}

std::optional<CaretQuad> input_caret(const CaretInput& in) {
    if (!in.layout)
        return std::nullopt;
    const float s = in.scale, z = in.zoom;
    const float e = in.rect.x + z * s * in.pad_left;
    const float g = in.rect.x + in.rect.z - z * s * in.pad_right;
    float h = e;
    if (!in.wrap) {
        // This layout already includes the zoom, so its measures take the scale alone, while the
        // paddings take both.
        const float m = std::ceil(s * in.layout->width());
        if (in.align == text::TextAlign::End)
            h = g - m;
        else if (in.align == text::TextAlign::Centre)
            h = e + (g - e - m) / 2;
    }
    h -= s * in.scroll;
    const std::uint64_t index = std::min(in.caret, in.text_len);
    const auto geo =
        text::cursor::cursor_geometry({index, text::cursor::Affinity::Downstream}, *in.layout, 1.5f * z);
    // A line without height, or with a NaN one, falls back to the nominal line height: 16.25 for a
    // 13 font at zoom 1 with no line_height set.
    float f = static_cast<float>(geo.y1 - geo.y0);
    if (!(f > 0))
        f = z * (in.line_height > 0 ? in.line_height : 1.25f * in.font_size);
    const float y0 = in.rect.y + z * s * in.pad_top + s * static_cast<float>(geo.y0);
    const float x = h + s * static_cast<float>(geo.x0);
    CaretQuad q;
    q.x = std::round(x);
    // The caret covers the middle 80% of the line: with f 20 and scale 2 it starts 4 below the
    // line's top and is 32 high.
    q.y = y0 + 0.1f * s * f;
    q.w = std::max(std::round(s * 1.5f * z), 1.0f);
    q.h = 0.8f * s * f;
    // The unzoomed values come from the unrounded x and the full line height, not from the quad's
    // trimmed ones. The zoom must not be 0.
    q.unzoomed_x = x / z;
    q.unzoomed_y = y0 / z;
    q.two_scale = 2 * s;
    q.unzoomed_h = s * f / z;
    return q;
}

// Numbered paragraphs at depths 0, 0, 1, 0 get 1, 2, 1, 3. A continuing paragraph gets no marker
// and does not advance its counter, and one past the end of blocks counts as a default block. The
// binary search needs continuations sorted.
std::vector<ListMarker> list_markers(std::span<const text::el_text::Block> blocks,
                                     std::span<const std::uint32_t> continuations, std::size_t paragraphs) {
    using BK = text::rich_style::BlockKind;
    std::vector<ListMarker> out;
    std::uint32_t counters[4] = {0, 0, 0, 0};
    for (std::size_t para = 0; para < paragraphs; ++para) {
        const text::el_text::Block block = para < blocks.size() ? blocks[para] : text::el_text::Block{};
        const bool continues =
            std::binary_search(continuations.begin(), continuations.end(), static_cast<std::uint32_t>(para));
        const std::uint8_t level = std::min<std::uint8_t>(block.depth, 3);
        // A bullet also clears the counter of its own level, so numbers after it start again at 1;
        // a numbered item clears only the deeper ones.
        if (block.kind == BK::Bulleted) {
            for (int l = level; l < 4; ++l)
                counters[l] = 0;
            if (!continues)
                out.push_back({para, block.depth, 0});
        } else if (block.kind == BK::Numbered) {
            for (int l = level + 1; l < 4; ++l)
                counters[l] = 0;
            if (!continues)
                out.push_back({para, block.depth, ++counters[level]});
        } else if (!continues) {
            std::fill(std::begin(counters), std::end(counters), 0);
        }
    }
    return out;
}

void emit_block_decorations(std::vector<Instance>& out, TextSystem& ts, pixels::ImageAtlas& images,
                            std::vector<GlyphQuad>& scratch, const BlockInput& in, const Layout& layout,
                            const BlockPaint& p) {
    using Kind = text::el_text::Block;
    using BK = text::rich_style::BlockKind;
    const float s = p.scale, z = p.zoom;
    // Encodes before multiplying by alpha, because the curve is not linear: 0.5 at alpha 0.5 gives
    // about 0.368, while the other order would give about 0.537.
    auto colour = [&](Color c) {
        float r = c.r, g = c.g, b = c.b;
        if (p.encode) {
            r = srgb(r);
            g = srgb(g);
            b = srgb(b);
        }
        float k = c.a * p.opacity;
        return Color{r * k, g * k, b * k, k};
    };
    const float line_extent = in.line_height > 0 ? in.line_height : 1.25f * in.font_size;
    Color marker_base =
        in.style.marker_color.value_or(Color{p.text_colour.r, p.text_colour.g, p.text_colour.b, 0.68f});

    auto code_block = [&](float top, float bottom) {
        const float pad = std::round(z * 2 * s);
        // The background spans the content width, grows with text that overflows it, and keeps a
        // minimum width when the text is empty or short.
        const float w = std::max({p.right - p.left, z * layout.width(), 40 * s * z});
        out.push_back(rect_inst(F4{p.left, top - pad, w, bottom - top + 2 * pad},
                                colour(in.style.code_background), p.clip, p.fades, 6 * s * z));
    };
    // At scale and zoom 1 a quote from 100 to 120 gets a bar 3 wide from 102 to 118. The minimum
    // height keeps the bar from vanishing on very low lines.
    auto quote_bar = [&](float top, float bottom) {
        const float w = std::max(std::round(3 * s * z), 2.0f);
        const float i = std::round(2 * s * z);
        out.push_back(rect_inst(
            F4{std::round(p.left + 2 * s * z), top + i, w, std::max(bottom - top - 2 * i, 4 * s * z)},
            colour(in.style.block_rule), p.clip, p.fades, w / 2));
    };
    auto bullet = [&](float marker_x, float marker_y, std::uint8_t level) {
        const float side = std::max(std::round(4.5f * s * z), 3.0f);
        Color c = marker_base;
        if (level == 1)
            c.a *= 0.65f;
        // The dot's right edge keeps a fixed gap to the text indent, and its centre sits 0.34 of
        // the font size above the baseline. At scale and zoom 1, marker_x 19 gives 19 - 7 - 5 = 7
        // from the origin.
        const float x = std::round(p.origin.x + z * (marker_x - std::round(7 * s)) - side);
        const float y = std::round(marker_y - z * 0.34f * in.font_size * s - side / 2);
        out.push_back(
            rect_inst(F4{x, y, side, side}, colour(c), p.clip, p.fades, level <= 1 ? side / 2 : s * z));
    };
    auto number = [&](float marker_x, float marker_y, std::uint32_t value) {
        if (!in.text_style)
            return;
        std::string label = std::to_string(value) + ".";
        text::text_system::BuildInput b;
        b.text = label;
        b.style = in.text_style;
        b.scale = s;
        b.cacheable = false;
        auto num = ts.build_layout(b);
        if (!num)
            return;
        const Color c = colour(marker_base);
        ts.set_glyph_inks(c, {});
        const float first_baseline =
            num->lines().empty() ? 0.8f * in.font_size * s : num->lines()[0].baseline;
        // Subtracting the label's width aligns numbers on their right, so 9. and 10. end at the
        // same place; subtracting its baseline puts it on the line's own.
        Origin o{std::round(p.origin.x + z * (marker_x - std::round(5 * s) - num->width())),
                 std::round(marker_y - z * first_baseline)};
        scratch.clear();
        text::emit::glyphs_in_band(ts, *num, o, false, scratch, p.glyph_scale, -text::emit::NO_BAND,
                                   text::emit::NO_BAND);
        // The glyphs come out at glyph_scale, so only the rest of the zoom is applied, about the
        // label's origin: zoom 1.5 at glyph scale 1 leaves 1.5.
        const float ratio = z / p.glyph_scale;
        for (const GlyphQuad& q : scratch) {
            auto inst = glyph_or_image(q, ts, images, c, p.clip, p.fades);
            if (!inst)
                continue;
            if (ratio != 1.0f)
                *inst = zoom_glyph(*inst, o, o, ratio);
            out.push_back(*inst);
        }
    };

    auto marker = [&](const ListMarker& m, float marker_y) {
        const std::uint8_t level = std::min<std::uint8_t>(m.level, 3);
        // One indent step is at least 18 units: a 13 font gives 19, so level 1 sits at 38 at scale
        // 1. The level is capped here, so deeper items share the indent of level 3.
        const float marker_x =
            std::round(s * std::max(std::round(1.45f * in.font_size), 18.0f) * float(level + 1));
        if (m.number == 0)
            bullet(marker_x, marker_y, m.level);
        else
            number(marker_x, marker_y, m.number);
    };
    auto lines = layout.lines();
    // Text without lines still shows the decoration of its first block, with an assumed baseline
    // and line height.
    if (lines.empty()) {
        if (in.blocks.empty())
            return;
        const Kind& b = in.blocks[0];
        if (b.kind == BK::Bulleted || b.kind == BK::Numbered)
            marker(ListMarker{0, b.depth, b.kind == BK::Numbered ? 1u : 0u},
                   p.origin.y + 0.8f * in.font_size * s * z);
        else if (b.kind == BK::Code)
            code_block(p.origin.y, p.origin.y + z * s * line_extent);
        else if (b.kind == BK::Quote)
            quote_bar(p.origin.y, p.origin.y + z * s * line_extent);
        return;
    }

    // Counts the breaks between lines; one on the last line opens no further paragraph that has a
    // line to draw.
    std::size_t paragraphs = 1;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        paragraphs += lines[i].hard_break;
    const std::vector<ListMarker> markers = list_markers(in.blocks, in.continuations, paragraphs);
    // Markers and lines both run in paragraph order, so one forward pass pairs them. Testing
    // para_start puts a marker on the first line of a wrapped paragraph only.
    auto next_marker = markers.begin();
    std::size_t para = 0;
    bool para_start = true;
    std::optional<std::pair<float, float>> code, quote;
    for (const text::paragraph::Line& line : lines) {
        const Kind block = para < in.blocks.size() ? in.blocks[para] : Kind{};
        const float top = p.origin.y + z * line.top;
        const float bottom =
            line.height > 0 ? p.origin.y + z * (line.top + line.height) : top + z * s * line_extent;
        if (block.kind == BK::Code) {
            // Consecutive code lines, even of different paragraphs, widen one range that is drawn
            // as a single background once another kind of line follows. Quotes work the same way.
            code = code ? std::pair{code->first, bottom} : std::pair{top, bottom};
        } else if (code) {
            code_block(code->first, code->second);
            code.reset();
        }
        if (block.kind == BK::Quote) {
            quote = quote ? std::pair{quote->first, bottom} : std::pair{top, bottom};
        } else if (quote) {
            quote_bar(quote->first, quote->second);
            quote.reset();
        }
        if (para_start && next_marker != markers.end() && next_marker->paragraph == para)
            marker(*next_marker++, p.origin.y + z * line.baseline);
        para_start = line.hard_break;
        if (line.hard_break)
            ++para;
    }
    // A run that reaches the last line has met no later line to close it, so it is drawn here. At
    // most one of the two can still be open.
    if (code)
        code_block(code->first, code->second);
    if (quote)
        quote_bar(quote->first, quote->second);
}

} // namespace quarn::runtime::paint_helpers
