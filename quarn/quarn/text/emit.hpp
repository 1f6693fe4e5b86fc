#pragma once
// From a laid-out text to glyph quads: every glyph of the lines inside a vertical band, at an
// origin and a paint scale, resolved through the text system's glyph cache. The cached form
// keeps each line's glyphs and their atlas slots between frames.

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "base/round.hpp"
#include "quarn/quarn/text/glyph_cache.hpp"
#include "quarn/quarn/text/paragraph.hpp"
#include "quarn/quarn/text/run.hpp"

namespace quarn::text::text_system {
class TextSystem;
}

namespace quarn::text::emit {

using glyph_cache::GlyphQuad;
using Layout = paragraph::Paragraph;
using text_system::TextSystem;

struct Origin {
    float x = 0.0f;
    float y = 0.0f;
};

inline constexpr float NO_BAND = std::numeric_limits<float>::infinity();

// Emits the glyphs of every line that meets [band_top, band_bottom] (layout units). With
// `with_offsets` each quad carries the byte offset of its grapheme.
void glyphs_in_band(TextSystem& ts, const Layout& layout, Origin origin, bool with_offsets,
                    std::vector<GlyphQuad>& out, float scale, float band_top, float band_bottom);
void glyphs_for_layout(TextSystem& ts, const Layout& layout, Origin origin, bool with_offsets,
                       std::vector<GlyphQuad>& out);
void glyphs_for_layout_scaled(TextSystem& ts, const Layout& layout, Origin origin, bool with_offsets,
                              std::vector<GlyphQuad>& out, float scale);

// The glyphs of one piece (grapheme) of a run layout; the piece number is written into each
// quad's text offset. An unknown piece emits nothing.
void glyphs_in(TextSystem& ts, const run::RunLayout& segments, std::uint32_t key, Origin origin,
               std::vector<GlyphQuad>& out);

// As glyphs_in_band, through the text system's glyph run cache. Secret texts must use the
// uncached form: nothing of theirs may stay behind in a cache.
void glyphs_in_band_cached(TextSystem& ts, const std::shared_ptr<const Layout>& layout, Origin origin,
                           bool with_offsets, std::vector<GlyphQuad>& out, float scale, float band_top,
                           float band_bottom);

// The first line whose bottom reaches `band_top` (0 when the band starts at or above 0).
std::size_t first_line_in_band(const Layout& layout, float band_top);

// Visits every glyph of a line in visual order: f(run index, glyph, pen x within the line,
// text offset of its cluster). Line breaks have no advance and are skipped.
template <class F>
void for_each_line_glyph(const Layout& layout, const paragraph::Line& line, F&& f) {
    for (const paragraph::LineItem& item : line.items) {
        if (item.is_box)
            continue;
        const paragraph::Run& run = layout.runs()[item.index];
        float x = item.x;
        paragraph::for_each_visual_cluster(run, item, [&](std::uint32_t c) {
            const paragraph::Cluster& cl = run.clusters[c];
            float pen = x;
            if (cl.newline) // a hard break draws nothing (fonts may map it to a box)
                return;
            for (std::uint32_t g = cl.glyph_start; g < cl.glyph_start + cl.glyph_count; ++g) {
                f(item.index, run.glyphs[g], pen, run.start_of(cl));
                pen += run.glyphs[g].advance;
            }
            x += cl.advance + (cl.space ? line.space_extra : 0.0f);
        });
    }
}

// Where the glyphs of a line land: y from the scaled baseline, rounded once for the line, x
// from each glyph's pen and offset.
struct LinePlacement {
    Origin origin;
    float scale = 1.0f;
    float base_y = 0.0f;
    LinePlacement(Origin o, float s, float baseline)
        : origin(o), scale(s), base_y(base::round_half_away(s * baseline + o.y)) {}
    float x(float pen, float dx) const {
        return scale == 1.0f ? origin.x + pen + dx : origin.x + scale * (pen + dx);
    }
    float y(float dy) const { return scale == 1.0f ? base_y + dy : base_y + dy * scale; }
};

} // namespace quarn::text::emit
