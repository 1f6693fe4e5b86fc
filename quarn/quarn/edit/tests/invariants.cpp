/*
 * Recomputes the model's rules from an editor's public state and names the first one that fails,
 * so that a test can compare the result with "". The order of the checks matters: the secure case
 * returns early, and the pending check at the end indexes `blocks` by line, which needs the block
 * count proved first. The editor is only read, never repaired.
 */
#include "invariants.hpp"

#include <algorithm>

namespace quarn::edit::testing {

using model::BlockKind;
using model::MarkKind;

std::string broken_invariant(const TextEdit& e) {
    const auto t = e.text();
    // A UTF-8 continuation byte has the form 10xxxxxx, so masking with 0xC0 gives 0x80 exactly
    // when x points inside a character. The end of the text is a boundary too, and is tested
    // before t[x] is read.
    auto boundary = [&](std::uint64_t x) {
        return x <= t.size() && (x == t.size() || (static_cast<unsigned char>(t[x]) & 0xC0) != 0x80);
    };
    if (!boundary(e.anchor) || !boundary(e.focus))
        return "selection off a character boundary";
    if (e.secure) {
        if (!e.marks.empty() || !e.blocks.empty() || !e.line_breaks.empty() || e.pending)
            return "secure editor with structure";
        return "";
    }
    const auto paragraphs = count_newlines(t) + 1;
    if (e.blocks.size() != paragraphs)
        return "block count differs from paragraph count";
    for (auto b : e.blocks)
        if (e.allowed_blocks && !(*e.allowed_blocks >> static_cast<int>(b.kind) & 1))
            return "disallowed block";
    // Entries are paragraph indexes, strictly ascending and never 0. With three paragraphs {1, 2}
    // passes, while {2, 2} and {3} fail.
    for (std::size_t i = 0; i < e.line_breaks.size(); ++i) {
        const auto b = e.line_breaks[i];
        if (b == 0 || b >= paragraphs || (i && e.line_breaks[i - 1] >= b))
            return "bad line break list";
    }
    // A code paragraph owns the newline that ends it, hence `p.end + 1`; the `min` covers a last
    // paragraph without one. In "ab\ncd\nef" with the middle paragraph as code, bytes 3, 4 and 5
    // are flagged.
    std::vector<bool> code_byte(t.size() + 1, false);
    for (const auto& p : e.paragraphs())
        if (p.kind == BlockKind::Code)
            for (auto x = p.start; x < std::min<std::uint64_t>(p.end + 1, t.size()); ++x)
                code_byte[x] = true;
    for (std::size_t i = 0; i < e.marks.size(); ++i) {
        const auto& m = e.marks[i];
        if (e.allowed_marks && !(*e.allowed_marks >> static_cast<int>(m.kind) & 1))
            return "disallowed mark";
        if (!(m.start < m.end) || m.end > t.size() || !boundary(m.start) || !boundary(m.end))
            return "mark range broken";
        for (auto x = m.start; x < m.end; ++x)
            if (code_byte[x])
                return "mark inside a code paragraph";
        if (m.kind == MarkKind::Pill &&
            t.substr(m.start, m.end - m.start).find('\n') != std::string_view::npos)
            return "pill over a newline";
        if (i) {
            const auto& p = e.marks[i - 1];
            // Equal neighbours pass here; the overlap test below catches them.
            if (std::tie(p.start, p.end, p.kind) > std::tie(m.start, m.end, m.kind))
                return "marks out of order";
        }
        for (std::size_t j = 0; j < i; ++j) {
            const auto& o = e.marks[j];
            if (o.kind != m.kind)
                continue;
            const bool overlap = o.start < m.end && m.start < o.end;
            // Ranges are half-open, so [0, 3) and [3, 6) touch without overlapping. Pills may
            // touch, links may touch when their values differ, and the other kinds must already be
            // merged.
            const bool touch = o.end == m.start || m.end == o.start;
            if (m.kind == MarkKind::Link   ? (overlap || (touch && o.value == m.value))
                : m.kind == MarkKind::Pill ? overlap
                                           : (overlap || touch))
                return "same-kind marks not merged";
        }
    }
    for (const auto& m : e.marks)
        if (m.kind == MarkKind::Pill &&
            ((m.start < e.anchor && e.anchor < m.end) || (m.start < e.focus && e.focus < m.end)))
            return "selection inside a pill";
    if (e.pending) {
        if (e.pending->anchor != e.anchor || e.pending->focus != e.focus)
            return "stale pending marks";
        if (e.blocks[e.line_of_byte(e.anchor)].kind == BlockKind::Code)
            return "pending marks in code";
    }
    return "";
}

} // namespace quarn::edit::testing
