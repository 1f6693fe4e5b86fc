// The one replacement primitive that keeps blocks, soft line breaks and marks in step with
// the text, and the typing, paragraph-break and insertion commands built on it.

#include <algorithm>

#include "quarn/quarn/edit/text_edit.hpp"

namespace quarn::edit {

using model::BlockKind;
using model::MarkKind;
using model::MarkSpan;

// Gates two shortcuts in apply_text_and_attr_replace: changing only the block count when
// everything is plain, and stretching a run over the typed text instead of splitting it. When
// false, both cases take the general path.
bool TextEdit::fast_paths = true;

namespace {

// Values count for links alone: two marks of another kind match even when their values differ.
bool same_mark(const MarkSpan& s, const model::Mark& m) {
    return s.kind == m.kind && (m.kind != MarkKind::Link || s.value == m.value);
}

} // namespace

// Replaces start..end with text_in and puts the caret after it. A secure field rebuilds its text
// through set_text and returns without recording. Otherwise the range is widened around pills,
// marks for the new text are chosen, and apply_text_and_attr_replace runs between taking the
// before snapshot and record_change.
void TextEdit::replace_range(std::uint64_t start, std::uint64_t end, std::string_view text_in,
                             bool mergeable) {
    if (secure) {
        // The inserted text may be a view of ours: copy it before the text is replaced.
        base::SecretString inserted(text_in);
        // Snapped first, because end is then held at or above it: a reversed range becomes an
        // insertion at start.
        start = snap(start);
        end = std::max(start, snap(end));
        // The first edit after a stored secret was set replaces it whole: the user can't see
        // what they would be editing.
        if (is_concealed() && !text().empty() && !edited) {
            start = 0;
            end = text().size();
        }
        base::SecretString next(text().substr(0, start));
        next.append(inserted.view());
        next.append(text().substr(end));
        set_text(next.view());
        // With "abcd", range 1..3 and "X", the text becomes "aXd" and the caret 2. When the whole
        // secret was replaced, start is 0 and the caret is the inserted length.
        anchor = focus = start + inserted.size();
        // While this holds, the test for a stored secret fails, so the next keystroke edits its
        // own range instead of wiping the text again.
        edited = true;
        return;
    }
    sync_invariants();
    for (const auto& m : marks) {
        if (m.kind != MarkKind::Pill)
            continue;
        // Strict on both sides, so a pill's edges are valid positions. With a pill at 4..8, a
        // caret at 6 moves to 8 and a range 2..6 grows to 2..8, while a range ending at 4 stays.
        auto inside = [&](std::uint64_t x) { return m.start < x && x < m.end; };
        if (start == end && inside(start)) {
            start = end = m.end;
        } else {
            if (inside(start))
                start = m.start;
            if (inside(end))
                end = m.end;
        }
    }
    if (!mergeable)
        break_history_group();
    const bool touches_pill = std::any_of(marks.begin(), marks.end(), [&](const MarkSpan& m) {
        return m.kind == MarkKind::Pill && m.start < end && start < m.end;
    });
    // Replacing text by itself only moves the caret and leaves no history entry. Pending marks
    // rule this out, since the same text would get other marks, and so does a pill, which must go
    // even if its text is retyped.
    if (text().substr(start, end - start) == text_in && !pending && !touches_pill) {
        anchor = focus = start + text_in.size();
        preedit.reset();
        edited = true;
        return;
    }
    // Copy the inserted text first: it may be a view of ours, which the snapshot may share.
    base::SecretString inserted(text_in);
    auto before = before_snapshot();
    std::vector<Mark> typing;
    if (!inserted.empty()) {
        // Pending marks win if they still match. Over a range, the runs covering its first byte
        // count; at a caret, those to its left. Beside a bold run 0..3 in an ordinary paragraph,
        // replacing 3..5 gives plain text, but typing at 3 gives bold.
        if (pending_matches()) {
            typing = std::move(pending->marks);
        } else if (start < end) {
            if (!in_code_paragraph(start))
                for (const auto& m : marks)
                    if (m.start <= start && start < m.end)
                        typing.push_back(m.mark());
        } else {
            typing = inherited_marks(start);
        }
    }
    pending.reset();
    apply_text_and_attr_replace(start, end, inserted.view(), typing, std::nullopt, 0, false);
    record_change(std::move(before), mergeable);
}

// Blocks, breaks and marks are worked out from offsets in the old text, so replace_text has to
// come after them. kind and depth describe the paragraphs that newlines in inserted create, and
// soft makes each of them a soft break. A pill overlapping the range is dropped whole.
void TextEdit::apply_text_and_attr_replace(std::uint64_t start, std::uint64_t end, std::string_view inserted,
                                           const std::vector<Mark>& typing, std::optional<BlockKind> kind,
                                           std::uint8_t depth, bool soft) {
    const auto t = text();
    // o is the paragraph of start, p that of end, n the number of new ones. Replacing 1..7 of
    // "ab\ncd\nef" with "x\ny" gives o 0, p 2, n 1: three blocks become 3 - 2 + 1 = 2.
    const std::uint64_t o = line_of_byte(start);
    const std::uint64_t p = o + count_newlines(t.substr(start, end - start));
    const std::uint64_t n = count_newlines(inserted);
    const std::uint64_t len = inserted.size();
    const bool plain =
        fast_paths && marks.empty() && line_breaks.empty() && typing.empty() &&
        (!kind || *kind == BlockKind::Paragraph) && depth == 0 && !soft &&
        std::all_of(blocks.begin(), blocks.end(), [](Block b) { return b.kind == BlockKind::Paragraph; });
    if (plain) {
        // Every block is an equal plain paragraph: only the count changes.
        if (!blocks.empty())
            blocks.edit().resize(blocks.size() - (p - o) + n);
    } else if (o < blocks.size() && p < blocks.size()) {
        // A selection from the start of an empty paragraph to the start of another hands the
        // merged paragraph the later one's block.
        const bool take_later = o < p && start < t.size() && t[start] == '\n' && at_paragraph_start(start) &&
                                at_paragraph_start(end);
        const auto has_break = [&](std::uint64_t i) {
            return std::binary_search(line_breaks.begin(), line_breaks.end(), static_cast<std::uint32_t>(i));
        };
        // Deleting the newline of "\nx" keeps the block of "x", not that of the empty paragraph
        // before it.
        const Block kept = take_later ? blocks[p] : blocks[o];
        const bool kept_soft = take_later ? (has_break(p) && o != 0) : has_break(o);

        auto& bs = blocks.edit();
        bs.erase(bs.begin() + static_cast<std::ptrdiff_t>(o + 1),
                 bs.begin() + static_cast<std::ptrdiff_t>(p + 1));
        bs[o] = kept;
        // Lines added inside code stay code. After another kind, such as a bulleted paragraph,
        // they become ordinary paragraphs unless the caller names a kind.
        const BlockKind fresh = kind                           ? *kind
                                : kept.kind == BlockKind::Code ? BlockKind::Code
                                                               : BlockKind::Paragraph;
        bs.insert(bs.begin() + static_cast<std::ptrdiff_t>(o + 1), n, Block{fresh, depth});

        std::vector<std::uint32_t> breaks;
        breaks.reserve(line_breaks.size() + n + 1);
        // Breaks of o..p are dropped here and that of o is put back below if kept. Later ones move
        // with their paragraphs: when three newlines replace one, break 5 becomes 7.
        for (auto b : line_breaks) {
            if (b < o)
                breaks.push_back(b);
            else if (b > p)
                breaks.push_back(static_cast<std::uint32_t>(b + n - (p - o)));
        }
        if (o != 0 && kept_soft)
            breaks.push_back(static_cast<std::uint32_t>(o));
        if (soft)
            for (std::uint64_t i = 1; i <= n; ++i)
                breaks.push_back(static_cast<std::uint32_t>(o + i));
        // The entries for o and the soft lines were added after those of later paragraphs, and
        // has_break searches by bisection.
        std::sort(breaks.begin(), breaks.end());
        line_breaks = std::move(breaks);
    }

    // Typing marks that join a run split (or ended) at the edit instead of being added apart.
    std::vector<bool> joined(typing.size(), false);
    const bool newline = inserted == "\n";
    // Says whether run m may stay whole across the edit. Each typing mark is claimed by one run at
    // most, and a claimed mark isn't added again at the end.
    auto join = [&](const MarkSpan& m, bool ends_at_start) {
        if (!fast_paths || m.kind == MarkKind::Pill)
            return false;
        // A deletion inside a run leaves its head and tail touching.
        if (len == 0)
            return !ends_at_start;
        // A newline typed at the end of a run stays outside it (the general rule below).
        if (newline && ends_at_start)
            return false;
        for (std::size_t i = 0; i < typing.size(); ++i)
            if (!joined[i] && same_mark(m, typing[i])) {
                joined[i] = true;
                return true;
            }
        return false;
    };
    if (!marks.empty()) {
        // Signed, as the text may shrink: putting 2 bytes in place of 5 moves offset 10 to 7.
        const auto delta = static_cast<std::int64_t>(len) - static_cast<std::int64_t>(end - start);
        auto shifted = [&](std::uint64_t x) {
            return static_cast<std::uint64_t>(static_cast<std::int64_t>(x) + delta);
        };
        std::vector<MarkSpan> next;
        next.reserve(marks.size() + 1);
        for (auto& m : marks.edit()) {
            // At a caret, a run ending there may grow over the typed text, but a run starting
            // there falls to the next branch and moves right.
            if (m.end <= start) {
                if (len > 0 && m.end == start && join(m, true))
                    m.end = start + len;
                next.push_back(std::move(m));
            } else if (m.start >= end) {
                m.start = shifted(m.start);
                m.end = shifted(m.end);
                next.push_back(std::move(m));
            } else if (m.kind != MarkKind::Pill) {
                // Unjoined, a run 2..10 with one byte put over 4..6 becomes 2..4 and 5..9. A run
                // wholly inside the range has neither head nor tail and disappears.
                const bool head = m.start<start, tail = m.end> end;
                if (head && tail && join(m, false)) {
                    // Head, typed text and tail make one run again.
                    m.end = shifted(m.end);
                    next.push_back(std::move(m));
                    continue;
                }
                if (head) {
                    MarkSpan piece = m;
                    piece.end = start;
                    next.push_back(std::move(piece));
                }
                if (tail) {
                    m.start = start + len;
                    m.end = shifted(m.end);
                    next.push_back(std::move(m));
                }
            }
        }
        marks = std::move(next);
    }
    if (len > 0) {
        for (std::size_t i = 0; i < typing.size(); ++i) {
            const auto& m = typing[i];
            // Replacing a pill puts its mark in typing, as it covers the first byte. The new text
            // must not become a pill.
            if (joined[i] || m.kind == MarkKind::Pill)
                continue;
            // A newline typed at the end of a run stays outside it.
            if (newline && std::none_of(marks.begin(), marks.end(), [&](const MarkSpan& s) {
                    // Ends are already in new offsets. A run cut by the newline has a tail ending
                    // beyond start + 1, so the newline gets the mark too and leaves no gap.
                    return same_mark(s, m) && s.end >= start + 1;
                }))
                continue;
            marks.edit().push_back(MarkSpan{m.kind, m.value, start, start + len});
        }
    }
    replace_text(start, end, inserted);
    anchor = focus = start + len;
    preedit.reset();
    sync_invariants();
    edited = true;
}

void TextEdit::insert(std::string_view text_in) {
    const auto [s, e] = range();
    replace_range(s, e, text_in, false);
}

// Takes pending marks, or those left of the selection's start, so a break inside a bold run is
// bold as well. Unlike replace_range, it does this for a selection too.
void TextEdit::insert_paragraph_break(BlockKind kind, std::uint8_t depth, bool soft) {
    if (secure || line_mode == model::LineMode::SingleLine)
        return;
    sync_invariants();
    break_history_group();
    auto before = before_snapshot();
    const auto [s, e] = range();
    std::vector<Mark> typing = pending_matches() ? std::move(pending->marks) : inherited_marks(s);
    pending.reset();
    apply_text_and_attr_replace(s, e, "\n", typing, kind, depth, soft);
    record_change(std::move(before), false);
}

// Works at the end of the text wherever the caret was, and moves the caret there. Without typing
// marks, a run ending at the last byte isn't extended.
void TextEdit::append_paragraph() {
    sync_invariants();
    break_history_group();
    auto before = before_snapshot();
    pending.reset();
    const auto end = text().size();
    apply_text_and_attr_replace(end, end, "\n", {}, BlockKind::Paragraph, 0, false);
    record_change(std::move(before), false);
}

// A run 2..5 passes its mark on at 3, 4 and 5 but not at 2, so text typed before a run stays
// outside it. The first run of a kind wins.
std::vector<model::Mark> TextEdit::inherited_marks(std::uint64_t offset) const {
    std::vector<Mark> out;
    if (marks.empty() || at_paragraph_start(offset) || in_code_paragraph(offset))
        return out;
    for (const auto& m : marks) {
        if (m.kind == MarkKind::Pill || !(m.start < offset && offset <= m.end))
            continue;
        if (std::none_of(out.begin(), out.end(), [&](const Mark& o) { return o.kind == m.kind; }))
            out.push_back(m.mark());
    }
    return out;
}

// At a caret, the marks the next typed text would get. For a selection, a single run must cover
// all of it: bold 0..5 counts for 1..4, not for 3..7.
std::vector<model::Mark> TextEdit::active_marks() const {
    const auto [s, e] = range();
    if (s == e) {
        if (in_code_paragraph(s))
            return {};
        if (pending_matches())
            return pending->marks;
        return inherited_marks(s);
    }
    std::vector<Mark> out;
    for (const auto& m : marks) {
        if (m.start > s || m.end < e)
            continue;
        auto mark = m.mark();
        if (std::find(out.begin(), out.end(), mark) == out.end())
            out.push_back(std::move(mark));
    }
    return out;
}

} // namespace quarn::edit
