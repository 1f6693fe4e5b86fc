/*
 * Builds the rectangles painted along with a laid-out paragraph. Strikes and highlights ask the
 * cursor code for the boxes over a byte range and then set heights from font metrics; backgrounds
 * and underlines go cluster by cluster through the lines within a vertical band. Results are
 * shifted by the origin and appended to the caller's list, which may already hold rectangles, so
 * merging is limited to those the same call added.
 */
#include "quarn/quarn/text/decorations.hpp"

#include <algorithm>
#include <cmath>

#include <hb-ot.h>

#include "quarn/quarn/text/cursor.hpp"
#include "quarn/quarn/text/font_collection.hpp"

namespace quarn::text::decorations {

namespace {

// Boxes narrower than this are degenerate.
constexpr double TINY = 0x1p-150;

const paragraph::Run* first_run(const Layout& layout, const paragraph::Line& line) {
    for (const paragraph::LineItem& it : line.items)
        if (!it.is_box)
            return &layout.runs()[it.index];
    return nullptr;
}

// Backgrounds with different outlines must stay separate. Two without a ring compare equal, as
// both keep the default ring fields.
bool same_ring(const DecoRect& a, const DecoRect& b) {
    return a.ring == b.ring && a.ring_color == b.ring_color && a.ring_width == b.ring_width;
}

} // namespace

RunMetrics run_metrics(const paragraph::Run& run) {
    RunMetrics m;
    if (!run.face || !run.face->font || !(run.face->upem > 0))
        return m;
    // Turns font units into pixels: at size 16 with 1000 units per em, a strikeout offset of 300
    // becomes 4.8. This relies on the HarfBuzz font keeping its default scale, which equals the
    // units per em. A metric the font lacks stays 0.
    const float k = run.size / run.face->upem;
    hb_position_t v = 0;
    if (hb_ot_metrics_get_position(run.face->font, HB_OT_METRICS_TAG_STRIKEOUT_OFFSET, &v))
        m.strike_offset = static_cast<float>(v) * k;
    if (hb_ot_metrics_get_position(run.face->font, HB_OT_METRICS_TAG_STRIKEOUT_SIZE, &v))
        m.strike_size = static_cast<float>(v) * k;
    if (hb_ot_metrics_get_position(run.face->font, HB_OT_METRICS_TAG_CAP_HEIGHT, &v))
        m.cap_height = static_cast<float>(v) * k;
    return m;
}

std::pair<float, float> line_extent(const Layout& layout, const paragraph::Line& line, std::uint32_t start,
                                    std::uint32_t end) {
    float ascent = 0.0f, descent = 0.0f;
    for (const paragraph::LineItem& it : line.items) {
        if (it.is_box)
            continue;
        const paragraph::Run& r = layout.runs()[it.index];
        // The overlap is tested against the whole run, so a run wrapped over two lines counts on
        // both, even if the range touches it on one.
        if (r.end <= start || r.start >= end || (r.ascent == 0.0f && r.descent == 0.0f))
            continue;
        ascent = std::max(ascent, r.ascent);
        descent = std::max(descent, std::abs(r.descent));
    }
    return {ascent, descent};
}

void strike_decorations(const Layout& layout, std::span<const span::TextSpan> spans,
                        std::span<const el_text::Strike> strikes, Color default_color, Origin origin,
                        float thickness, std::vector<DecoRect>& out) {
    auto lines = layout.lines();
    for (const el_text::Strike& s : strikes) {
        if (s.start >= s.end)
            continue;
        Color color = default_color;
        if (s.color) {
            color = *s.color;
        } else {
            // The first coloured span that covers the whole strike decides; one that covers only
            // part of it is passed over.
            for (const span::TextSpan& sp : spans)
                if (sp.color && sp.start <= s.start && sp.end >= s.end) {
                    color = *sp.color;
                    break;
                }
        }
        for (const cursor::RangeBox& b : cursor::range_boxes(layout, s.start, s.end, false)) {
            if (b.x1 - b.x0 <= TINY || b.line >= lines.size())
                continue;
            const paragraph::Line& line = lines[b.line];
            float offset = 0.25f * line.height;
            float t = std::max(std::round(thickness), 1.0f);
            // One run sets height and thickness for the whole line, so strikes on a line of mixed
            // fonts sit level. Without a strikeout offset in the font, an ascent of 12 gives 3.84.
            if (const paragraph::Run* r = first_run(layout, line)) {
                RunMetrics m = run_metrics(*r);
                offset = m.strike_offset != 0.0f ? m.strike_offset : 0.32f * r->ascent;
                t = std::max(std::round(std::max(m.strike_size, thickness)), 1.0f);
            }
            DecoRect d;
            d.x = origin.x + static_cast<float>(b.x0);
            d.y = std::round(line.baseline + origin.y - offset);
            d.w = static_cast<float>(b.x1 - b.x0);
            d.h = t;
            d.fill = color;
            out.push_back(d);
        }
    }
}

void highlight_decorations(const Layout& layout, std::span<const span::TextHighlight> highlights,
                           std::uint32_t text_len, Origin origin, std::vector<DecoRect>& out, float scale) {
    auto lines = layout.lines();
    for (const span::TextHighlight& h : highlights) {
        if (!(h.fill.a > 0.0f) && !h.ring)
            continue;
        // Past the next test `end` is at least 1, so the `end - 1` stored below cannot wrap.
        const std::uint32_t start = std::min(h.start, text_len), end = std::min(h.end, text_len);
        if (start >= end)
            continue;
        const float m = h.padding * scale;
        // This is an index and not a reference, since push_back can move the storage. It starts
        // afresh for each highlight, so two highlights do not merge with each other.
        std::size_t mine = SIZE_MAX; // the rectangle this highlight appended last
        std::size_t mine_line = 0;
        for (const cursor::RangeBox& b : cursor::range_boxes(layout, start, end, false)) {
            if (b.x1 - b.x0 <= TINY || b.line >= lines.size())
                continue;
            const paragraph::Line& line = lines[b.line];
            float top = std::round(origin.y + static_cast<float>(b.y0));
            float bottom = std::round(origin.y + static_cast<float>(b.y1));
            auto [ascent, descent] = line_extent(layout, line, start, end);
            // With metrics the box hugs the text, `scale` beyond ascent and descent; without them
            // it keeps the line's full height.
            if (ascent != 0.0f || descent != 0.0f) {
                top = std::round(line.baseline + origin.y - ascent - scale);
                bottom = std::round(line.baseline + origin.y + descent + scale);
            }
            DecoRect r;
            r.x = origin.x + static_cast<float>(b.x0) - m;
            r.w = static_cast<float>(b.x1 - b.x0) + 2 * m;
            r.y = top;
            r.h = std::max(bottom - top, 0.0f);
            // Both sides carry one padding, so this measures the gap between the unpadded boxes.
            // With m 3, a box ending at 50 is stored as ending at 53; the next, starting at 50.6,
            // has x 47.6, and adding 6 gives 53.6. The gap of 0.6 is within 1, so they join.
            if (mine != SIZE_MAX && mine_line == b.line &&
                std::abs(out[mine].x + out[mine].w - (r.x + 2 * m)) <= 1.0f) {
                DecoRect& prev = out[mine];
                prev.w = r.x + r.w - prev.x;
                if (r.h > prev.h) {
                    prev.y = r.y;
                    prev.h = r.h;
                }
                continue;
            }
            if (h.ring) {
                r.ring = 1;
                r.ring_color = h.ring->color;
                r.ring_width = h.ring->width * scale;
            }
            r.fill = h.fill;
            r.radius = 4 * scale;
            // This is the last byte of the whole highlight, also on rectangles of its earlier
            // lines.
            r.last_byte = end - 1;
            out.push_back(r);
            mine = out.size() - 1;
            mine_line = b.line;
        }
    }
}

void decorations_with_rings(const Layout& layout, std::span<const span::TextSpan> spans,
                            std::span<const el_text::SpanRing> rings, Origin origin,
                            std::vector<DecoRect>& out, float scale, float band_top, float band_bottom) {
    bool any = std::any_of(spans.begin(), spans.end(), [](const span::TextSpan& s) {
        return s.background.has_value() || s.underline.has_value();
    });
    if (!any)
        return;
    std::size_t first = out.size(); // merging looks only at this call's rectangles
    std::vector<RunMetrics> metrics(layout.runs().size());
    std::vector<bool> have(layout.runs().size(), false);
    const auto lines = layout.lines();
    // Lines are in order of their tops: those above the band are skipped by a search.
    auto shown = std::partition_point(lines.begin(), lines.end(),
                                      [&](const paragraph::Line& l) { return l.top + l.height < band_top; });
    for (; shown != lines.end() && shown->top <= band_bottom; ++shown) {
        const paragraph::Line& line = *shown;
        float line_end = -INFINITY;
        for (const paragraph::LineItem& it : line.items)
            if (!it.is_box)
                line_end = std::max(line_end, it.x + it.width);
        // The small tolerance lets the line's last cluster be recognised although its right edge
        // is a sum of float advances.
        line_end -= 0.01f;
        for (const paragraph::LineItem& it : line.items) {
            if (it.is_box)
                continue;
            const paragraph::Run& run = layout.runs()[it.index];
            // `brush` counts spans from 1 and 0 means none, so brush 3 reads spans[2].
            if (run.brush == 0 || run.brush > spans.size()) {
                continue;
            }
            const span::TextSpan& sp = spans[run.brush - 1];
            if (!sp.background && !(sp.underline && sp.underline->a > 0))
                continue;
            float x = it.x;
            paragraph::for_each_visual_cluster(run, it, [&](std::uint32_t c) {
                const paragraph::Cluster& cl = run.clusters[c];
                // This is the advance rule of walk in the cursor code. The two must change
                // together, or backgrounds drift away from carets and selections.
                const float adv = cl.advance + (cl.space ? line.space_extra : 0.0f);
                const float cx = x;
                x += adv;
                if (sp.background) {
                    DecoRect d;
                    // The last ring in the list that has a width and overlaps the span wins. The
                    // overlap is with the whole span, so a ring over part of it outlines the
                    // span's other clusters too.
                    for (auto r = rings.rbegin(); r != rings.rend(); ++r)
                        if (r->width > 0 && r->start < sp.end && sp.start < r->end) {
                            d.ring = 1;
                            d.ring_color = r->color;
                            d.ring_width = r->width * scale;
                            break;
                        }
                    if (!have[it.index]) {
                        metrics[it.index] = run_metrics(run);
                        have[it.index] = true;
                    }
                    float t =
                        metrics[it.index].cap_height > 0 ? metrics[it.index].cap_height : 0.7f * run.size;
                    float p = scale * sp.background_pad;
                    d.x = std::round(cx + origin.x - p);
                    d.w = std::round(cx + origin.x + adv + p) - d.x;
                    // A cap height of 10 puts the edges 13.5 above and 5.5 below the baseline.
                    // Each edge is rounded before the height is taken, so both fall on whole
                    // pixels.
                    d.y = std::round(line.baseline + origin.y - 1.35f * t);
                    d.h = std::round(line.baseline + origin.y + 0.55f * t) - d.y;
                    d.fill = *sp.background;
                    d.radius = 4 * scale;
                    std::uint32_t last = std::min(sp.end, run.end_of(cl));
                    d.last_byte = last > 0 ? last - 1 : 0;
                    // Neighbouring clusters' boxes overlap by twice the padding, whatever
                    // the padding: such boxes are one background.
                    bool merged = false;
                    if (out.size() > first) {
                        DecoRect& prev = out.back();
                        // Only the newest rectangle is a candidate. With padding 4, a box whose
                        // cluster ends at 50 reaches 54 and the next begins at 46; 54 - 46 - 8 is
                        // 0, so they join. The limit of 1.5 leaves room for the rounding of both
                        // edges.
                        if (prev.fill == d.fill && same_ring(prev, d) &&
                            std::abs(prev.radius - 4 * scale) < 0.001f && prev.y < d.y + d.h &&
                            d.y < prev.y + prev.h && std::abs(prev.x + prev.w - d.x - 2 * p) < 1.5f) {
                            // This must be compared before the width grows; the wider of the two
                            // boxes sets the vertical extent.
                            bool wider = d.w > prev.w;
                            prev.w = d.x + d.w - prev.x;
                            if (wider) {
                                prev.y = d.y;
                                prev.h = d.h;
                            }
                            // Clusters come in visual order, so in right-to-left text a later box
                            // covers earlier bytes and the maximum is needed.
                            prev.last_byte = std::max(prev.last_byte, d.last_byte);
                            merged = true;
                        }
                    }
                    if (!merged)
                        out.push_back(d);
                }
                if (sp.underline && sp.underline->a > 0) {
                    float right = cx + adv;
                    // Inside the line the right edge rounds just as the next cluster's left edge
                    // does, so neighbours meet without a gap. At the line's end it rounds up to
                    // cover the last partial pixel: 50.3 gives 50 inside and 51 at the end.
                    float r = right < line_end ? std::round(right) : std::ceil(right - 0.001f);
                    DecoRect d;
                    d.x = std::round(std::round(cx) + origin.x);
                    d.y = std::round(2 * scale + line.baseline + origin.y);
                    d.w = std::round(r + origin.x) - d.x;
                    d.h = std::max(scale, 1.0f);
                    d.fill = *sp.underline;
                    out.push_back(d);
                }
            });
        }
    }
}

float stream_height_lag(const Layout& layout, float width, float reference_height) {
    auto lines = layout.lines();
    if (lines.empty())
        return 0.0f;
    const paragraph::Line& last = lines.back();
    float fill = std::clamp(last.width / std::max(width, 1.0f), 0.0f, 1.0f);
    float k = lines.size() == 1 ? 0.52f : 0.82f;
    return std::round(k * (last.height / reference_height) * (1 - fill) * 64) / 64;
}

} // namespace quarn::text::decorations
