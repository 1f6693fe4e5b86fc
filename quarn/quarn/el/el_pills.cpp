/*
 * Turns the pill marks of an edit state into the records the text is drawn with. Marks become
 * segments in display offsets, the style callbacks turn segments into pills, and pill colours are
 * then laid over the text's spans. Each step returns new lists and leaves its input unchanged.
 */
#include "quarn/quarn/el/el_pills.hpp"

#include <algorithm>

namespace quarn::el_pills {

namespace {

std::vector<PillSegment> pills_of(const edit::TextEdit& ed) {
    std::vector<PillSegment> out;
    for (const edit::MarkSpan& m : ed.marks) {
        // Empty or reversed marks are skipped, so `front` and `back` below see the ranges of a
        // non-empty mark.
        if (m.mark.kind != edit::Mark::Pill || m.start >= m.end)
            continue;
        const auto ranges = ed.display_ranges(m.start, m.end);
        // Several display ranges make one segment: 4–6 and 8–11 give a pill from 4 to 11, gap
        // included.
        out.push_back({ranges.front().first, ranges.back().second, m.mark.payload});
    }
    return out;
}

} // namespace

std::vector<PillSegment> collect_pills(const edit::TextEdit& ed) { return pills_of(ed); }

std::vector<PillSegment> collect_rich_pills(const edit::TextEdit& ed) { return pills_of(ed); }

std::vector<text::el_text::Pill> pill_spans(const std::vector<PillSegment>& segments,
                                            const el::PillStyleFn* style, const el::PillFillFn* fill) {
    std::vector<text::el_text::Pill> out;
    out.reserve(segments.size());
    // One pill per segment in the same order, even when neither callback styles it.
    for (const PillSegment& s : segments) {
        text::el_text::Pill p;
        p.start = s.start;
        p.end = s.end;
        if (style && *style) {
            if (const auto look = (*style)(s.label)) {
                p.icon = look->icon;
                p.fill = look->fill;
                p.text_color = look->text;
            }
        }
        // The fill callback is asked only when the full style gave no fill, so a style's own fill
        // wins.
        if (!p.fill && fill && *fill)
            p.fill = (*fill)(s.label);
        out.push_back(p);
    }
    return out;
}

std::vector<text::span::TextSpan> with_pill_colors(const std::vector<text::span::TextSpan>& spans,
                                                   const std::vector<text::el_text::Pill>& pills) {
    const bool any =
        std::any_of(pills.begin(), pills.end(), [](const auto& p) { return p.text_color.has_value(); });
    if (!any)
        return text::span::flatten_spans(spans);
    // Colour spans go behind a copy of the existing ones, and flattening resolves the overlaps.
    std::vector<text::span::TextSpan> all = spans;
    for (const auto& p : pills) {
        if (!p.text_color)
            continue;
        text::span::TextSpan only;
        only.start = p.start;
        only.end = p.end;
        only.color = *p.text_color;
        all.push_back(only);
    }
    return text::span::flatten_spans(all);
}

} // namespace quarn::el_pills
