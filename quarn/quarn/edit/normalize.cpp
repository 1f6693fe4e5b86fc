// Keeps the marks in their normal form: allowed kinds only, non-empty ranges on character
// boundaries, nothing inside code paragraphs, same-kind runs merged, later links winning
// over earlier ones, pills whole and apart, everything sorted by (start, end, kind).

#include <algorithm>
#include <array>
#include <tuple>

#include "quarn/quarn/edit/text_edit.hpp"

namespace quarn::edit {

using model::BlockKind;
using model::MarkKind;
using model::MarkSpan;

namespace {

using Range = std::pair<std::uint64_t, std::uint64_t>;

// Each code paragraph with its newline (the last one up to the text end), touching ones joined.
std::vector<Range> code_ranges(std::string_view text, const std::vector<model::Block>& blocks) {
    std::vector<Range> out;
    std::size_t start = 0;
    // `start` may equal the text size: after a trailing newline, the last, empty paragraph begins
    // there.
    for (std::size_t i = 0; i < blocks.size() && start <= text.size(); ++i) {
        const auto nl = text.find('\n', start);
        const std::size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
        if (blocks[i].kind == BlockKind::Code) {
            // Joining keeps the ranges sorted and apart, as the searches over them need. For
            // "a\nb\nc" with the last two paragraphs code, 2..4 is added first and then grows to
            // 2..5.
            if (!out.empty() && out.back().second == start)
                out.back().second = next;
            else
                out.emplace_back(start, next);
        }
        if (nl == std::string_view::npos)
            break;
        start = next;
    }
    return out;
}

// Appends the pieces of `m` that lie outside the sorted, disjoint `cuts`.
void append_outside(const MarkSpan& m, const std::vector<Range>& cuts, std::vector<MarkSpan>& out) {
    // Finds the first cut that ends after the mark starts; one that ends exactly at the start
    // takes nothing away. For a mark 2..10 and cuts 4..6 and 8..12, the pieces are 2..4 and 6..8.
    auto it = std::upper_bound(cuts.begin(), cuts.end(), m.start,
                               [](std::uint64_t x, const Range& r) { return x < r.second; });
    std::uint64_t from = m.start;
    for (; it != cuts.end() && it->first < m.end; ++it) {
        if (it->first > from) {
            MarkSpan piece = m;
            piece.start = from;
            piece.end = it->first;
            out.push_back(std::move(piece));
        }
        from = std::max(from, it->second);
    }
    if (from < m.end) {
        MarkSpan piece = m;
        piece.start = from;
        out.push_back(std::move(piece));
    }
}

// Leaves out the kind because it sorts lists that hold a single kind.
bool by_range(const MarkSpan& a, const MarkSpan& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
}

// Joins overlapping and touching ranges, so 0..4 and 4..7 become 0..7. With `same_payload_only`,
// two links with different targets stay separate; overlaps between such links must be resolved
// beforehand, since they would remain here.
void merge_touching(std::vector<MarkSpan>& group, bool same_payload_only) {
    std::sort(group.begin(), group.end(), by_range);
    std::vector<MarkSpan> out;
    out.reserve(group.size());
    for (auto& m : group) {
        // The larger end is kept because a range may lie inside the one before it: 1..9 followed
        // by 3..5 stays 1..9.
        if (!out.empty() && m.start <= out.back().end && (!same_payload_only || m.value == out.back().value))
            out.back().end = std::max(out.back().end, m.end);
        else
            out.push_back(std::move(m));
    }
    group = std::move(out);
}

// A later link cuts what it covers out of the links listed before it.
void resolve_link_overlaps(std::vector<MarkSpan>& links) {
    // Sorts a copy, because the original order decides which link wins. Once sorted by start,
    // comparing neighbours is enough: if two ranges overlap, some adjacent pair does too.
    auto sorted = links;
    std::sort(sorted.begin(), sorted.end(), by_range);
    bool overlaps = false;
    for (std::size_t i = 1; i < sorted.size() && !overlaps; ++i)
        overlaps = sorted[i].start < sorted[i - 1].end;
    if (!overlaps)
        return;
    std::vector<MarkSpan> kept;
    for (auto& link : links) {
        std::vector<MarkSpan> next;
        // Cutting the new link out of those already kept can split one in two: 0..10 followed by
        // 4..6 leaves 0..4, 6..10 and the new 4..6. The result isn't sorted; merge_touching() does
        // that next.
        const std::vector<Range> cut{{link.start, link.end}};
        for (const auto& k : kept)
            append_outside(k, cut, next);
        next.push_back(std::move(link));
        kept = std::move(next);
    }
    links = std::move(kept);
}

} // namespace

// Checks the normal form without changing anything, in one pass over the marks. Its rules must
// agree with what normalize_marks() produces, or the fast path would accept marks that the full
// pass would alter.
bool TextEdit::marks_normal() const {
    std::vector<Range> code;
    if (std::any_of(blocks.begin(), blocks.end(), [](Block b) { return b.kind == BlockKind::Code; }))
        code = code_ranges(text(), blocks);
    std::array<const MarkSpan*, model::MARK_KIND_COUNT> last{};
    const MarkSpan* prev = nullptr;
    for (const auto& m : marks) {
        if (!mark_allowed(m.kind) || m.start >= m.end || m.end > text().size() || snap(m.start) != m.start ||
            snap(m.end) != m.end)
            return false;
        // The order must strictly increase, so an exact duplicate fails too.
        if (prev && std::tie(prev->start, prev->end, prev->kind) >= std::tie(m.start, m.end, m.kind))
            return false;
        const auto* before = last[static_cast<int>(m.kind)];
        if (before) {
            // Touching is judged by kind: pills may touch, links may touch if their targets
            // differ, and the other kinds need a gap because touching runs should have been
            // merged. Bold at 0..4 and 4..7 fails.
            if (m.kind == MarkKind::Link
                    ? (m.start < before->end || (m.start == before->end && m.value == before->value))
                : m.kind == MarkKind::Pill ? m.start < before->end
                                           : m.start <= before->end)
                return false;
        }
        if (m.kind == MarkKind::Pill &&
            text().substr(m.start, m.end - m.start).find('\n') != std::string_view::npos)
            return false;
        if (!code.empty()) {
            auto it = std::upper_bound(code.begin(), code.end(), m.start,
                                       [](std::uint64_t x, const Range& r) { return x < r.second; });
            // Testing one code range is enough: if the first that ends after the mark's start
            // doesn't reach into the mark, the later ones begin further on still.
            if (it != code.end() && it->first < m.end)
                return false;
        }
        last[static_cast<int>(m.kind)] = &m;
        prev = &m;
    }
    return true;
}

void TextEdit::normalize_marks() {
    if (marks.empty())
        return;
    // A matching key skips even the check; otherwise marks_normal() decides. Either way the marks
    // stay untouched and the key is stored for the next call.
    if (fast_paths && (normal_ == normal_key() || marks_normal())) {
        normal_ = normal_key();
        return;
    }
    std::vector<MarkSpan> snapped;
    snapped.reserve(marks.size());
    for (auto& m : marks.edit()) {
        if (!mark_allowed(m.kind))
            continue;
        // Snapping comes before the test for emptiness, since both ends of a mark may snap to the
        // same boundary, and such a mark is dropped.
        m.start = snap(m.start);
        m.end = snap(m.end);
        if (m.start < m.end)
            snapped.push_back(std::move(m));
    }
    std::vector<Range> code;
    if (std::any_of(blocks.begin(), blocks.end(), [](Block b) { return b.kind == BlockKind::Code; }))
        code = code_ranges(text(), blocks);

    std::array<std::vector<MarkSpan>, model::MARK_KIND_COUNT> groups;
    // Marks keep their list order within each group, which resolve_link_overlaps() relies on to
    // know which link came later.
    for (auto& m : snapped) {
        auto& g = groups[static_cast<int>(m.kind)];
        if (code.empty())
            g.push_back(std::move(m));
        else
            append_outside(m, code, g);
    }
    for (int k = 0; k < model::MARK_KIND_COUNT; ++k) {
        auto& g = groups[k];
        if (g.empty())
            continue;
        const auto kind = static_cast<MarkKind>(k);
        if (kind == MarkKind::Link) {
            // Overlaps go first: merging compares only neighbours with equal targets and would
            // leave different links overlapping.
            resolve_link_overlaps(g);
            merge_touching(g, true);
        } else if (kind == MarkKind::Pill) {
            std::sort(g.begin(), g.end(), by_range);
            std::vector<MarkSpan> kept;
            for (auto& p : g) {
                // A pill that overlaps the last kept one is dropped whole rather than trimmed, so
                // in an overlap the one that starts first stays. Pills that only touch are both
                // kept.
                const bool apart = kept.empty() || p.start >= kept.back().end;
                if (apart && text().substr(p.start, p.end - p.start).find('\n') == std::string_view::npos)
                    kept.push_back(std::move(p));
            }
            g = std::move(kept);
        } else {
            merge_touching(g, false);
        }
    }
    auto& out = marks.edit();
    // The elements left here were moved from in the first loop, so the list has to be rebuilt in
    // full from the groups.
    out.clear();
    for (auto& g : groups)
        for (auto& m : g)
            out.push_back(std::move(m));
    // The same order that marks_normal() demands, by start, end and kind.
    std::stable_sort(out.begin(), out.end(), [](const MarkSpan& a, const MarkSpan& b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.end != b.end)
            return a.end < b.end;
        return a.kind < b.kind;
    });
    // The key is taken last so that it describes the rebuilt marks and not the ones this call
    // began with.
    normal_ = normal_key();
}

} // namespace quarn::edit
