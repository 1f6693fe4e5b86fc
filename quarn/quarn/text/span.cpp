#include "quarn/quarn/text/span.hpp"

#include <algorithm>

namespace quarn::text::span {

namespace {

std::uint32_t saturate(std::uint64_t v) {
    return v >= UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(v);
}

// Insertion sort for the short lists spans make; the standard sort for long ones.
template <class T, class Less>
void sort_small(std::vector<T>& v, Less less, bool stable) {
    if (v.size() <= 20) {
        for (std::size_t i = 1; i < v.size(); ++i) {
            T x = v[i];
            std::size_t j = i;
            for (; j > 0 && less(x, v[j - 1]); --j)
                v[j] = v[j - 1];
            v[j] = x;
        }
    } else if (stable) {
        std::stable_sort(v.begin(), v.end(), less);
    } else {
        std::sort(v.begin(), v.end(), less);
    }
}

bool in_order(std::span<const TextSpan> spans) {
    if (spans.size() < 2)
        return true;
    for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
        if (spans[i].start >= spans[i].end || spans[i + 1].start < spans[i].end)
            return false;
    }
    return true;
}

} // namespace

bool TextSpan::same_style(const TextSpan& o) const {
    return weight == o.weight && size == o.size && color == o.color && background == o.background &&
           underline == o.underline && background_pad == o.background_pad && mono == o.mono &&
           italic == o.italic;
}

TextHighlight TextHighlight::make(std::uint64_t start, std::uint64_t end, Color fill) {
    TextHighlight h;
    h.fill = fill;
    h.start = saturate(start);
    h.end = saturate(end);
    return h;
}

TextHighlight TextHighlight::with_range(std::uint64_t s, std::uint64_t e) const {
    TextHighlight h = *this;
    h.start = saturate(s);
    h.end = saturate(e);
    return h;
}

std::vector<TextSpan> flatten_spans(std::span<const TextSpan> spans) {
    if (in_order(spans))
        return {spans.begin(), spans.end()};

    std::vector<std::uint32_t> cuts;
    std::vector<std::uint32_t> order; // non-empty spans by start, ties in input order
    cuts.reserve(spans.size() * 2);
    order.reserve(spans.size());
    for (std::uint32_t i = 0; i < spans.size(); ++i) {
        if (spans[i].start < spans[i].end) {
            cuts.push_back(spans[i].start);
            cuts.push_back(spans[i].end);
            order.push_back(i);
        }
    }
    sort_small(cuts, std::less<>(), false);
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    sort_small(
        order, [&](std::uint32_t a, std::uint32_t b) { return spans[a].start < spans[b].start; }, true);

    std::vector<TextSpan> out;
    out.reserve(cuts.size());
    std::vector<std::uint32_t> active; // input indices, ascending
    active.reserve(order.size());
    std::size_t next = 0;
    for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
        const std::uint32_t p = cuts[c], q = cuts[c + 1];
        std::erase_if(active, [&](std::uint32_t i) { return spans[i].end <= p; });
        for (; next < order.size() && spans[order[next]].start <= p; ++next)
            active.insert(std::lower_bound(active.begin(), active.end(), order[next]), order[next]);
        if (active.empty())
            continue;

        TextSpan piece;
        piece.start = p;
        piece.end = q;
        for (std::uint32_t i : active) {
            const TextSpan& s = spans[i];
            if (s.weight)
                piece.weight = s.weight;
            if (s.size)
                piece.size = s.size;
            if (s.color)
                piece.color = s.color;
            if (s.background) {
                piece.background = s.background;
                piece.background_pad = s.background_pad;
            }
            if (s.underline)
                piece.underline = s.underline;
            piece.mono |= s.mono;
            piece.italic |= s.italic;
        }
        if (!out.empty() && out.back().end == p && out.back().same_style(piece))
            out.back().end = q;
        else
            out.push_back(piece);
    }
    return out;
}

} // namespace quarn::text::span
