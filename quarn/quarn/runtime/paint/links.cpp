/*
 * Works out where a node's text starts and lays link styles over the decorations already collected
 * for it. Source byte offsets pass through drawn, and the text length through layout_len, to
 * become offsets in the elided text; boxes clamps those and turns them into rectangles per line.
 * LinkFx::decos does no such mapping, so the ranges in its links must already be in drawn form. It
 * edits the list out in place, so the text's own decorations must be there first, and a later link
 * also meets what earlier links changed or added.
 */
#include "quarn/quarn/runtime/paint/links.hpp"

#include <algorithm>
#include <cmath>

namespace quarn::runtime::links {

Origin origin(const TextBox& box, const Layout& layout, float rect_x, float rect_y, float rect_w, float scale,
              float zoom) {
    Origin o{rect_x + zoom * box.pad_left, rect_y + zoom * box.pad_top};
    if (!box.wrap && (box.align == text::TextAlign::Centre || box.align == text::TextAlign::End)) {
        const float right = rect_x + rect_w - zoom * box.pad_right;
        // The layout is measured in scaled, unzoomed units and the rect in unscaled ones. With
        // rect_x 10, rect_w 200, pads 5, zoom 1, scale 2 and a layout 81 wide, w is 40.5: End
        // gives 205 - 40.5 = 164.5, Centre 15 + (190 - 40.5) / 2 = 89.75.
        const float w = std::ceil(zoom * layout.width()) / scale;
        if (box.align == text::TextAlign::End)
            o.x = right - w;
        else
            o.x = o.x + (right - o.x - w) / 2;
    }
    return o;
}

std::uint32_t layout_len(const std::optional<MiddleElision>& e, std::uint32_t text_len) {
    // With head_end 4, tail_start 10 and 12 bytes of text the result is 4 + 3 + 2 = 9. The min
    // keeps the unsigned subtraction from wrapping when tail_start lies past the text.
    if (e && e->head_end < text_len)
        return e->head_end + 3 + (text_len - std::min(e->tail_start, text_len));
    return text_len;
}

std::pair<std::uint32_t, std::uint32_t> drawn(const std::optional<MiddleElision>& e, std::uint32_t start,
                                              std::uint32_t end) {
    if (!e || end <= e->head_end)
        return {start, end};
    auto map = [&](std::uint32_t off, bool is_start) {
        if (off < e->head_end)
            return off;
        if (off >= e->tail_start)
            return e->head_end + 3 + (off - e->tail_start);
        // Inside the cut a start moves behind the ellipsis and an end in front of it, so a range
        // never covers the ellipsis by half. With head_end 4 and tail_start 10, [2, 11) becomes
        // [2, 8) and [2, 8) becomes [2, 4).
        return is_start ? e->head_end + 3 : e->head_end;
    };
    std::uint32_t s = map(start, true), t = map(end, false);
    // A range wholly inside the cut maps to a start behind its end, as [5, 8) does to 7 and 4; the
    // max makes it the empty [7, 7).
    return {s, std::max(s, t)};
}

std::vector<text::cursor::RangeBox> boxes(const Layout& layout, std::uint32_t drawn_len, std::uint32_t start,
                                          std::uint32_t end) {
    return text::cursor::range_boxes(layout, std::min(start, drawn_len), std::min(end, drawn_len), false);
}

std::optional<Color> LinkFx::glyph_color(std::span<const LinkFx> links, std::uint32_t offset) {
    for (const LinkFx& l : links)
        if (l.text && l.start <= offset && offset < l.end)
            return l.text;
    return std::nullopt;
}

void LinkFx::decos(std::span<const LinkFx> links, const Layout& layout, std::uint32_t drawn_len,
                   Origin origin, std::vector<DecoRect>& out, float scale) {
    auto lines = layout.lines();
    for (const LinkFx& link : links) {
        for (const text::cursor::RangeBox& b : boxes(layout, drawn_len, link.start, link.end)) {
            // Skips boxes without width, and keeps the index into lines below in range.
            if (b.x1 - b.x0 <= 0x1p-150 || b.line >= lines.size())
                continue;
            const text::paragraph::Line& line = lines[b.line];
            const float left = static_cast<float>(b.x0), right = static_cast<float>(b.x1);
            if (link.fill || link.ring) {
                float top = std::round(static_cast<float>(b.y0) + origin.y);
                float bottom = std::round(static_cast<float>(b.y1) + origin.y);
                auto [ascent, descent] = text::decorations::line_extent(layout, line, link.start, link.end);
                // Measured glyph extents, when there are any, replace the line box, with one
                // scaled unit of air on each side: baseline 20, origin 100, ascent 11, descent 3
                // and scale 1 give 108 to 124.
                if (ascent != 0.0f || descent != 0.0f) {
                    top = std::round(line.baseline + origin.y - ascent - scale);
                    bottom = std::round(line.baseline + origin.y + descent + scale);
                }
                const float x = origin.x + left - scale * link.padding;
                const float w = right - left + 2 * scale * link.padding;
                // These pointers into out hold only until the push_back below, which may
                // reallocate it; the list is therefore rebuilt for each box.
                std::vector<DecoRect*> near;
                for (DecoRect& d : out)
                    if (d.radius > 0 && d.y < bottom && top < d.y + d.h && d.x >= x - 1.5f &&
                        d.x + d.w <= x + w + 1.5f)
                        near.push_back(&d);
                std::vector<DecoRect*> chosen;
                // A ringed decoration may lie under the link in several pieces, none as wide as
                // the link. Pieces at 10..40 and 40..90 under a link at 10..90 are all restyled,
                // since together they touch both of its edges; without restyle only a piece
                // matching the link's own place is taken.
                bool all = link.restyle &&
                           std::any_of(near.begin(), near.end(), [](DecoRect* d) { return d->ring != 0; }) &&
                           std::any_of(near.begin(), near.end(),
                                       [&](DecoRect* d) { return std::abs(d->x - x) <= 1.5f; }) &&
                           std::any_of(near.begin(), near.end(),
                                       [&](DecoRect* d) { return std::abs(d->x + d->w - (x + w)) <= 1.5f; });
                for (DecoRect* d : near)
                    if (all || (std::abs(d->x - x) <= 1.5f && std::abs(d->w - w) <= 1.5f))
                        chosen.push_back(d);
                for (DecoRect* d : chosen) {
                    if (link.fill)
                        d->fill = *link.fill;
                    if (link.ring) {
                        d->ring = 1;
                        d->ring_color = link.ring->color;
                        d->ring_width = link.ring->width * scale;
                    }
                }
                if (chosen.empty()) {
                    DecoRect d;
                    if (link.ring) {
                        d.ring = 1;
                        d.ring_color = link.ring->color;
                        d.ring_width = link.ring->width * scale;
                    }
                    d.x = x;
                    d.y = top;
                    d.w = w;
                    d.h = bottom - top;
                    d.fill = link.fill.value_or(Color{});
                    d.radius = 4 * scale;
                    // The guard keeps an empty range at 0 from wrapping to the largest unsigned
                    // value.
                    d.last_byte = link.end > link.start ? link.end - 1 : 0;
                    out.push_back(d);
                }
            }
            if (link.underline) {
                float run_end = -INFINITY;
                for (const auto& it : line.items)
                    if (!it.is_box)
                        run_end = std::max(run_end, it.x + it.width);
                run_end -= 0.01f;
                const float x = std::round(std::round(left) + origin.x);
                // At the end of the line's text the edge rounds up to cover the last partial
                // pixel; the 0.001 stops 40.0005 from becoming 41. Elsewhere it rounds as the next
                // box's left edge does, so neighbouring underlines meet without gap or overlap.
                const float r = right >= run_end ? std::ceil(right - 0.001f) : std::round(right);
                const float w = std::round(r + origin.x) - x;
                const float y = std::round(2 * scale + line.baseline + origin.y);
                // A span's underline in the same place takes the link's colour; a second one drawn
                // over it would show through a translucent colour twice as strong.
                bool recoloured = false;
                // Radius 0 leaves out the rounded fills, including those added above.
                for (DecoRect& d : out)
                    if (d.radius == 0 && std::abs(d.x - x) <= 1.5f && std::abs(d.w - w) <= 1.5f &&
                        std::abs(d.y - y) <= 1.5f) {
                        d.fill = *link.underline;
                        recoloured = true;
                    }
                if (!recoloured) {
                    DecoRect u;
                    u.x = x;
                    u.y = y;
                    u.w = w;
                    u.h = std::max(scale, 1.0f);
                    u.fill = *link.underline;
                    out.push_back(u);
                }
            }
        }
    }
}

} // namespace quarn::runtime::links
