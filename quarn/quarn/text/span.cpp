/*
 * Resolves overlapping style spans into disjoint runs, and builds highlights from 64-bit offsets.
 * `flatten_spans` sweeps over the sorted starts and ends of the spans: between two neighbouring
 * cuts the set of covering spans cannot change, so each such stretch becomes one piece. For
 * example, weight 400 on 0–10 and then 700 on 4–6 give the cuts 0, 4, 6, 10 and the weights 400,
 * 700, 400. Pieces that touch and look alike are joined again at the end.
 */
#include "quarn/quarn/text/span.hpp"

#include <algorithm>

namespace quarn::text::span {

namespace {

// Clamps instead of truncating, since a plain cast would turn 2^32 into 0.
std::uint32_t saturate(std::uint64_t v) {
    return v >= UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(v);
}

// Insertion sort for the short lists spans make; the standard sort for long ones.
template <class T, class Less>
void sort_small(std::span<T> v, Less less, bool stable) {
    // The insertion sort stops at equal elements and so is stable anyway; `stable` matters for
    // more than 20 elements.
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
        // Touching spans pass: 0–4 followed by 4–9 is in order.
        if (spans[i].start >= spans[i].end || spans[i + 1].start < spans[i].end)
            return false;
    }
    return true;
}

} // namespace

bool TextSpan::same_style(const TextSpan& o) const {
    // `flatten_spans` joins runs on this test, so a style field left out here would be lost where
    // two runs differ only in it.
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
    // On this path equal neighbours are not joined.
    if (in_order(spans))
        return {spans.begin(), spans.end()};

    // One scratch block: the cut points, the spans by start, the active spans.
    std::vector<std::uint32_t> scratch(spans.size() * 4);
    std::uint32_t* const cut_buf = scratch.data();
    std::uint32_t* const order_buf = cut_buf + spans.size() * 2;
    std::uint32_t* const active_buf = order_buf + spans.size();
    std::size_t n_cuts = 0, n_order = 0, n_active = 0;
    // Empty and reversed spans cover nothing and are dropped, so `n_order` may be smaller than the
    // input; what follows counts by it.
    for (std::uint32_t i = 0; i < spans.size(); ++i)
        if (spans[i].start < spans[i].end)
            order_buf[n_order++] = i;
    // Ties keep input order. A long text's spans mostly come in order already: checking is
    // cheaper than sorting them again.
    const auto by_start = [&](std::uint32_t x, std::uint32_t y) { return spans[x].start < spans[y].start; };
    if (!std::is_sorted(order_buf, order_buf + n_order, by_start))
        sort_small(std::span(order_buf, n_order), by_start, true);
    // The cuts: the starts in that order, merged with the ends sorted on their own.
    for (std::size_t k = 0; k < n_order; ++k) {
        cut_buf[k] = spans[order_buf[k]].start;
        cut_buf[n_order + k] = spans[order_buf[k]].end;
    }
    n_cuts = 2 * n_order;
    // Ends are bare numbers, so stability doesn't matter; they only need to be sorted for the
    // merge below.
    if (!std::is_sorted(cut_buf + n_order, cut_buf + n_cuts))
        sort_small(std::span(cut_buf + n_order, n_order), std::less<>(), false);
    std::inplace_merge(cut_buf, cut_buf + n_order, cut_buf + n_cuts);
    // Spans often share a start or an end; without removing repeats there would be zero-length
    // pieces.
    n_cuts = static_cast<std::size_t>(std::unique(cut_buf, cut_buf + n_cuts) - cut_buf);

    std::vector<TextSpan> out;
    out.reserve(n_cuts);
    std::size_t next = 0;
    for (std::size_t c = 0; c + 1 < n_cuts; ++c) {
        const std::uint32_t p = cut_buf[c], q = cut_buf[c + 1];
        // Active spans stay in input order: drop the ended, insert the started.
        n_active =
            static_cast<std::size_t>(std::remove_if(active_buf, active_buf + n_active,
                                                    [&](std::uint32_t i) { return spans[i].end <= p; }) -
                                     active_buf);
        for (; next < n_order && spans[order_buf[next]].start <= p; ++next) {
            // The spans start in a different order than they were given, so each index is inserted
            // at its sorted place. The buffer has room for all spans being active at once.
            std::uint32_t* at = std::lower_bound(active_buf, active_buf + n_active, order_buf[next]);
            std::copy_backward(at, active_buf + n_active, active_buf + n_active + 1);
            *at = order_buf[next];
            ++n_active;
        }
        // A gap between spans yields no piece.
        if (n_active == 0)
            continue;

        TextSpan piece;
        piece.start = p;
        piece.end = q;
        // Ascending input order lets a later span overwrite the fields it sets and leave the
        // others as they are.
        for (std::uint32_t i : std::span(active_buf, n_active)) {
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
        // The end must meet `p`, or the joined run would bridge a gap.
        if (!out.empty() && out.back().end == p && out.back().same_style(piece))
            out.back().end = q;
        else
            out.push_back(piece);
    }
    return out;
}

} // namespace quarn::text::span
