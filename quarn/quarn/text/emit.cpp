/*
 * Turns laid-out text into glyph quads through the glyph cache, appending them to `out`. The
 * whole-layout functions hand glyphs_in_band an unbounded band; it finds its first line by binary
 * search and walks down until a line starts below the band, so lines must run from top to bottom.
 * glyphs_in serves a single piece of a run layout instead.
 */
#include "quarn/quarn/text/emit.hpp"

#include <algorithm>
#include <cmath>

#include "quarn/quarn/text/text_system.hpp"

namespace quarn::text::emit {

std::size_t first_line_in_band(const Layout& layout, float band_top) {
    auto lines = layout.lines();
    if (!(band_top > 0.0f))
        return 0;
    auto it = std::partition_point(lines.begin(), lines.end(),
                                   [&](const paragraph::Line& l) { return l.top + l.height < band_top; });
    return static_cast<std::size_t>(it - lines.begin());
}

void glyphs_in_band(TextSystem& ts, const Layout& layout, Origin origin, bool with_offsets,
                    std::vector<GlyphQuad>& out, float scale, float band_top, float band_bottom) {
    auto lines = layout.lines();
    glyph_cache::GlyphCache& cache = ts.glyphs();
    const std::size_t run_count = layout.runs().size();
    // Sized up front so that no font moves while a prepared run refers to it.
    std::vector<glyph_cache::RunFont> fonts(run_count);
    std::vector<glyph_cache::PreparedRun> prepared(run_count);
    for (std::size_t li = first_line_in_band(layout, band_top); li < lines.size(); ++li) {
        const paragraph::Line& line = lines[li];
        if (line.top > band_bottom)
            break;
        const LinePlacement place(origin, scale, line.baseline);
        for_each_line_glyph(
            layout, line, [&](std::uint32_t run, const paragraph::Glyph& g, float pen, std::uint32_t offset) {
                // A run is prepared at its first glyph in the band and reused on later lines; a
                // null font marks one not prepared yet.
                if (!prepared[run].font) {
                    fonts[run] = glyph_cache::run_font(layout.runs()[run]);
                    prepared[run] = cache.prepare(fonts[run], scale);
                }
                cache.emit(prepared[run], g.id, place.x(pen, g.x), place.y(g.y), with_offsets ? offset : 0,
                           out);
            });
    }
}

void glyphs_for_layout(TextSystem& ts, const Layout& layout, Origin origin, bool with_offsets,
                       std::vector<GlyphQuad>& out) {
    glyphs_in_band(ts, layout, origin, with_offsets, out, 1.0f, -NO_BAND, NO_BAND);
}

void glyphs_for_layout_scaled(TextSystem& ts, const Layout& layout, Origin origin, bool with_offsets,
                              std::vector<GlyphQuad>& out, float scale) {
    glyphs_in_band(ts, layout, origin, with_offsets, out, scale, -NO_BAND, NO_BAND);
}

void glyphs_in(TextSystem& ts, const run::RunLayout& segments, std::uint32_t key, Origin origin,
               std::vector<GlyphQuad>& out) {
    if (!segments.layout || segments.layout->lines().empty())
        return;
    const auto& segs = segments.glyphs;
    // The binary search needs the segments sorted by piece, which also puts those of `key` side by
    // side.
    auto first = std::lower_bound(segs.begin(), segs.end(), key,
                                  [](const run::GlyphSegment& s, std::uint32_t k) { return s.piece < k; });
    const float baseline = segments.layout->lines()[0].baseline;
    // Rounding once keeps the glyphs aligned with each other: baseline 10.3 and origin 5 give 15,
    // and a glyph at y 8.3 lands 2 above, at 13.
    const float base_y = std::round(baseline + origin.y);
    glyph_cache::GlyphCache& cache = ts.glyphs();
    std::uint32_t last_run = UINT32_MAX;
    glyph_cache::RunFont font;
    glyph_cache::PreparedRun prepared; // refers to `font`
    for (auto it = first; it != segs.end() && it->piece == key; ++it) {
        if (it->run != last_run) {
            font = glyph_cache::run_font(segments.layout->runs()[it->run]);
            prepared = cache.prepare(font, 1.0f);
            last_run = it->run;
        }
        cache.emit(prepared, it->glyph, origin.x + it->x, base_y + (it->y - baseline), key, out);
    }
}

} // namespace quarn::text::emit
