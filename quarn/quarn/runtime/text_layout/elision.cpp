/*
 * Carries byte ranges and text over to a drawn form in which the bytes from head_end to tail_start
 * are replaced by an ellipsis. The collectors pass spans, highlights, rings and strikes through
 * the same map, so their ranges agree with the string that drawn builds. Free helpers give
 * grapheme boundaries and a white space test.
 */
#include "quarn/quarn/runtime/text_layout/elision.hpp"

#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "quarn/quarn/text/run.hpp"

namespace quarn::runtime::text_layout {

std::pair<std::uint32_t, std::uint32_t> Elision::map(std::uint32_t start, std::uint32_t end) const {
    // e is the offset just past the three-byte ellipsis. With h = 10 and t = 20, e is 13 and
    // source byte 25 lands on 18.
    const std::uint32_t h = head_end, t = tail_start, e = head_end + 3;
    if (end <= h)
        return {start, end};
    if (start >= t)
        return {start - t + e, end - t + e};
    // A range ending in the cut takes in the ellipsis only if it began in the head: 5..15 becomes
    // 5..13, while 12..15 collapses to the empty 13..13.
    if (end <= t)
        return start < h ? std::pair{start, e} : std::pair{e, e};
    return {start <= h ? start : e, end - t + e};
}

std::vector<TextSpan> Elision::collect_spans(std::span<const TextSpan> spans) const {
    std::vector<TextSpan> out;
    out.reserve(spans.size());
    for (const TextSpan& s : spans) {
        TextSpan m = s;
        // Spans that collapse are kept, so the result matches the input in count and order.
        std::tie(m.start, m.end) = map(s.start, s.end);
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<TextHighlight> Elision::collect_highlights(std::span<const TextHighlight> highlights) const {
    std::vector<TextHighlight> out;
    for (const TextHighlight& h : highlights)
        if (const auto [s, e] = map(h.start, h.end); s < e)
            out.push_back(h.with_range(s, e));
    return out;
}

std::vector<SpanRing> Elision::collect_rings(std::span<const SpanRing> rings) const {
    std::vector<SpanRing> out;
    for (const SpanRing& r : rings)
        if (const auto [s, e] = map(r.start, r.end); s < e) {
            out.push_back(r);
            out.back().start = s;
            out.back().end = e;
        }
    return out;
}

std::vector<Strike> Elision::collect_strikes(std::span<const Strike> strikes) const {
    std::vector<Strike> out;
    for (const Strike& r : strikes)
        if (const auto [s, e] = map(r.start, r.end); s < e && !r.hidden) {
            out.push_back(r);
            out.back().start = s;
            out.back().end = e;
        }
    return out;
}

void Elision::drawn(std::string_view content, base::SecretString& out) const {
    out.clear();
    // Needs tail_start no greater than content.size(), or this subtraction wraps.
    out.reserve(head_end + ELLIPSIS.size() + (content.size() - tail_start));
    out.append(content.substr(0, head_end));
    out.append(ELLIPSIS);
    out.append(content.substr(tail_start));
}

std::vector<std::uint32_t> collect_grapheme_offsets(std::string_view slice, std::uint32_t base) {
    std::vector<std::uint32_t> out = text::run::collect_grapheme_offsets(slice);
    for (std::uint32_t& o : out)
        o += base;
    // The closing boundary is added after the shift, so base counts once: four bytes at base 10
    // end with 14.
    out.push_back(base + static_cast<std::uint32_t>(slice.size()));
    return out;
}

std::vector<std::uint32_t> collect_truncation_offsets(std::string_view text) {
    return collect_grapheme_offsets(text, 0);
}

// An empty grapheme counts as blank.
bool is_blank(std::string_view grapheme) {
    for (std::size_t i = 0; i < grapheme.size();)
        if (!base::is_white_space(base::utf8::next(grapheme, i)))
            return false;
    return true;
}

} // namespace quarn::runtime::text_layout
