/*
 * Carries byte ranges of the Markdown source over to the text drawn for one element, so that
 * matches found in the source can be highlighted there. text_ranges tidies the given ranges with
 * normalize_ranges where needed, then walks ranges and spans side by side and puts overlapping
 * pairs through map_range. The pieces that come back are joined where they touch or where
 * inline-code padding alone lies between them. The walk needs the spans sorted by source position,
 * and no state is kept between calls.
 */
#include "quarn/kit/markdown/find.hpp"

#include <algorithm>

namespace quarn_kit::markdown {

namespace find {

namespace {

bool continuation(std::string_view text, std::size_t at) {
    return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

} // namespace

std::optional<Range> map_range(Range range, const SourceSpan& span, std::string_view text) {
    const auto [rs, re] = range;
    const std::size_t ss = span.source_start, se = span.source_end;
    const std::size_t ts = span.text_start, te = span.text_end;
    const std::size_t lo = std::max(rs, ss), hi = std::min(re, se);
    if (lo >= hi)
        return std::nullopt;
    const std::size_t dt = te > ts ? te - ts : 0;
    const std::size_t ds = se - ss;
    std::size_t start, end;
    // Equal lengths map byte for byte; other spans, such as an entity, are scaled. For a five-byte
    // entity at source 10..15 shown as one byte at 4..5, the range 12..14 gives start 4 + 1*2/5 =
    // 4 and end 4 + (1*4 + 4)/5 = 5, so the whole character is covered. The check of lo against hi
    // above also rules out ds == 0.
    if (ds == dt) {
        start = ts + (lo - ss);
        end = ts + (hi - ss);
    } else {
        // Proportional, in wide integers: spans are at most the text long.
        using Wide = unsigned __int128;
        start = ss < rs ? ts + static_cast<std::size_t>(Wide(dt) * (lo - ss) / ds) : ts;
        if (re >= se) {
            end = te;
        } else {
            end = ts + static_cast<std::size_t>((Wide(dt) * (hi - ss) + ds - 1) / ds);
            end = std::max(end, start + 1);
        }
    }
    // With an empty or reversed text range te is not above ts; the max keeps the upper bound from
    // falling below the lower one, which std::clamp requires.
    start = std::clamp(start, ts, std::max(ts, te));
    end = std::clamp(end, ts, std::max(ts, te));
    const std::size_t len = text.size();
    if (start >= len) {
        start = len;
    } else {
        while (start > 0 && continuation(text, start))
            --start;
    }
    if (end >= len) {
        end = len;
    } else {
        while (end < len && continuation(text, end))
            ++end;
    }
    if (start < end)
        return Range{start, end};
    return std::nullopt;
}

std::vector<Range> normalize_ranges(std::span<const Range> ranges) {
    std::vector<Range> out;
    out.reserve(ranges.size());
    for (const Range& r : ranges)
        if (r.first < r.second)
            out.push_back(r);
    bool disordered = false;
    // Touching ranges count as disordered too, so that they reach the merge below. Sorted, 1..3,
    // 3..6 and 5..9 grow the kept range to 6, then to 9, and leave 1..9.
    for (std::size_t i = 1; i < out.size() && !disordered; ++i)
        disordered = out[i].first <= out[i - 1].second;
    if (!disordered)
        return out;
    std::sort(out.begin(), out.end());
    std::size_t kept = 0;
    for (std::size_t i = 1; i < out.size(); ++i) {
        if (out[kept].second >= out[i].first)
            out[kept].second = std::max(out[kept].second, out[i].second);
        else
            out[++kept] = out[i];
    }
    out.resize(kept + 1);
    return out;
}

} // namespace find

namespace {

// Has to stay the character the parser pads inline code with, or a highlight running into code
// would break at the padding.
constexpr std::string_view NNBSP = "\xE2\x80\xAF";

bool boundary(std::string_view text, std::size_t at) {
    return at == text.size() || (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}

// Whether the text between two ranges is only the narrow no-break spaces that pad inline code.
bool only_padding(std::string_view text, std::size_t from, std::size_t to) {
    if (from > to || to > text.size() || !boundary(text, from) || !boundary(text, to))
        return false;
    std::string_view gap = text.substr(from, to - from);
    if (gap.empty() || gap.size() % NNBSP.size() != 0)
        return false;
    for (std::size_t i = 0; i < gap.size(); i += NNBSP.size())
        if (gap.substr(i, NNBSP.size()) != NNBSP)
            return false;
    return true;
}

} // namespace

std::vector<Range> text_ranges(std::span<const SourceSpan> spans, std::span<const Range> given,
                               std::string_view text) {
    std::vector<Range> out;
    if (given.empty() || text.empty() || spans.empty())
        return out;
    std::vector<Range> normal;
    std::span<const Range> ranges = given;
    bool messy = false;
    for (std::size_t i = 0; i < given.size() && !messy; ++i)
        messy = given[i].first >= given[i].second || (i > 0 && given[i].first <= given[i - 1].second);
    if (messy) {
        normal = find::normalize_ranges(given);
        if (normal.empty())
            return out;
        ranges = normal;
    }
    if (spans.front().source_start >= ranges.back().second || ranges.front().first >= spans.back().source_end)
        return out;
    // The first span whose source end lies after the first range's start.
    std::size_t i = std::upper_bound(spans.begin(), spans.end(), ranges.front().first,
                                     [](std::size_t at, const SourceSpan& s) { return at < s.source_end; }) -
                    spans.begin();
    for (const Range& r : ranges) {
        while (i < spans.size() && spans[i].source_end <= r.first)
            ++i;
        if (i == spans.size())
            return out;
        while (spans[i].source_start < r.second) {
            if (auto m = find::map_range(r, spans[i], text)) {
                auto [s, e] = *m;
                if (!out.empty()) {
                    auto& [ps, pe] = out.back();
                    // Snapping to whole characters can make two pieces overlap, hence the
                    // comparison with >= and the max.
                    if (pe >= s || only_padding(text, pe, s))
                        pe = std::max(pe, e);
                    else
                        out.push_back({s, e});
                } else {
                    out.push_back({s, e});
                }
            }
            // Stays on the last span this range reaches, because the next range may begin inside
            // the same one.
            if (i + 1 == spans.size() || spans[i + 1].source_start >= r.second)
                break;
            ++i;
        }
        // The next range starts after this one ends, so a span ending here has nothing more to
        // give.
        if (r.second >= spans[i].source_end)
            ++i;
    }
    return out;
}

} // namespace quarn_kit::markdown
