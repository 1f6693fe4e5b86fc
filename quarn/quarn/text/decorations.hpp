#pragma once
// Rectangles drawn with a text besides its glyphs: strike-through lines, highlights, span
// backgrounds with their rings and underlines. Each operation appends `DecoRect`s in paint
// pixels for one laid-out text at an origin; neighbouring rectangles of one mark merge so that
// a marked line costs one rectangle.

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "quarn/quarn/color/color.hpp"
#include "quarn/quarn/text/el_text.hpp"
#include "quarn/quarn/text/emit.hpp"
#include "quarn/quarn/text/paragraph.hpp"
#include "quarn/quarn/text/span.hpp"

namespace quarn::text::decorations {

using color::Color;
using emit::Origin;
using Layout = paragraph::Paragraph;

struct DecoRect {
    std::uint32_t ring = 0; // 1: outlined
    Color ring_color;
    float ring_width = 0.0f;
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    Color fill;
    float radius = 0.0f;
    std::uint32_t last_byte = 0; // last text byte covered (highlights, backgrounds)
    bool operator==(const DecoRect&) const = default;
};

// Font metrics of a run the decorations need, in pixels.
struct RunMetrics {
    float strike_offset = 0.0f; // above the baseline; 0 when the font gives none
    float strike_size = 0.0f;
    float cap_height = 0.0f; // 0 when the font gives none
};
RunMetrics run_metrics(const paragraph::Run& run);

// The largest ascent and |descent| of a line's runs that overlap [start, end) and have
// metrics; both 0 when there are none.
std::pair<float, float> line_extent(const Layout& layout, const paragraph::Line& line, std::uint32_t start,
                                    std::uint32_t end);

void strike_decorations(const Layout& layout, std::span<const span::TextSpan> spans,
                        std::span<const el_text::Strike> strikes, Color default_color, Origin origin,
                        float thickness, std::vector<DecoRect>& out);

void highlight_decorations(const Layout& layout, std::span<const span::TextHighlight> highlights,
                           std::uint32_t text_len, Origin origin, std::vector<DecoRect>& out, float scale);

// Span backgrounds (with the rings over them) and underlines, for the lines that reach into the
// band [band_top, band_bottom] of the layout's own y: a long text shows a few of its lines.
void decorations_with_rings(const Layout& layout, std::span<const span::TextSpan> spans,
                            std::span<const el_text::SpanRing> rings, Origin origin,
                            std::vector<DecoRect>& out, float scale,
                            float band_top = -std::numeric_limits<float>::infinity(),
                            float band_bottom = std::numeric_limits<float>::infinity());

// How far streamed text lags behind its final height while its last line fills.
float stream_height_lag(const Layout& layout, float width, float reference_height);

} // namespace quarn::text::decorations
