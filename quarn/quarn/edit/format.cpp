// Mark and block commands: formatting a range, typing marks at a caret, list depth.

#include <algorithm>

#include "quarn/quarn/edit/text_edit.hpp"

namespace quarn::edit {

using model::BlockKind;
using model::MarkKind;
using model::MarkSpan;

namespace {

// Both ranges are half-open, so ones that merely touch don't overlap: a mark over [2, 5) and a
// range [5, 8) fail at 5 < 5.
bool overlaps(const MarkSpan& m, std::uint64_t s, std::uint64_t e) { return m.start < e && s < m.end; }

// Whether an existing mark counts as the given one for toggling: links match any link
// when the given href is empty.
bool toggles(const MarkSpan& m, const model::Mark& mark) {
    if (m.kind != mark.kind)
        return false;
    if (mark.kind == MarkKind::Link)
        return mark.value.empty() || m.value == mark.value;
    if (mark.kind == MarkKind::Pill)
        return m.value == mark.value;
    return true;
}

} // namespace

// The list is stored with the current anchor and focus, which ties it to the caret it was chosen
// at.
void TextEdit::set_pending(std::vector<Mark> list) {
    pending = model::Pending{anchor, focus, std::move(list)};
}

void TextEdit::set_mark(const Mark& mark) {
    if (secure || !mark_allowed(mark.kind))
        return;
    sync_invariants();
    const auto bounds = range();
    const std::uint64_t s = bounds.first, e = bounds.second;
    if (s < e) {
        set_mark_over_range(mark);
        return;
    }
    // A pill needs text to cover, and code paragraphs take no typing marks, so a bare caret
    // changes nothing in either case.
    if (mark.kind == MarkKind::Pill || in_code_paragraph(s))
        return;
    auto list = active_marks();
    auto same = std::find_if(list.begin(), list.end(), [&](const Mark& m) { return m.kind == mark.kind; });
    if (same != list.end())
        *same = mark;
    else
        list.push_back(mark);
    set_pending(std::move(list));
}

// Expects a non-empty range, which both callers check. The snapshot has to be taken before the
// first edit, and passing false to record_change gives the command an undo entry of its own.
void TextEdit::set_mark_over_range(const Mark& mark) {
    const auto bounds = range();
    const std::uint64_t s = bounds.first, e = bounds.second;
    break_history_group();
    auto before = before_snapshot();
    // An overlapping pill goes entirely, even the part outside the range. Spans of other kinds
    // stay, and the new one is simply added before normalize_marks runs.
    if (mark.kind == MarkKind::Pill)
        std::erase_if(marks.edit(),
                      [&](const MarkSpan& m) { return m.kind == MarkKind::Pill && overlaps(m, s, e); });
    marks.edit().push_back(MarkSpan{mark.kind, mark.value, s, e});
    pending.reset();
    normalize_marks();
    edited = true;
    record_change(std::move(before), false);
}

void TextEdit::toggle_mark(const Mark& mark) {
    if (secure || !mark_allowed(mark.kind))
        return;
    sync_invariants();
    const auto bounds = range();
    const std::uint64_t s = bounds.first, e = bounds.second;
    if (s < e) {
        // One single span must cover the whole selection for the mark to come off. With Bold over
        // [0, 10) a selection [3, 7) loses it; with Bold over [0, 5) it is added to all of [3, 7).
        const bool covered = std::any_of(marks.begin(), marks.end(), [&](const MarkSpan& m) {
            return m.start <= s && m.end >= e && toggles(m, mark);
        });
        if (covered)
            remove_mark_over_range(mark);
        else
            set_mark_over_range(mark);
        return;
    }
    if (mark.kind == MarkKind::Pill || in_code_paragraph(s))
        return;
    auto list = active_marks();
    auto same = std::find_if(list.begin(), list.end(), [&](const Mark& m) { return m.kind == mark.kind; });
    if (same == list.end())
        list.push_back(mark);
    else if (mark.kind == MarkKind::Link && !mark.value.empty() && same->value != mark.value)
        *same = mark;
    else
        list.erase(same);
    set_pending(std::move(list));
}

// Unlike set_mark and toggle_mark this doesn't ask mark_allowed, so a mark of a kind the editor
// doesn't permit can still be taken off.
void TextEdit::remove_mark(const Mark& mark) {
    if (secure)
        return;
    sync_invariants();
    const auto bounds = range();
    const std::uint64_t s = bounds.first, e = bounds.second;
    if (s < e) {
        remove_mark_over_range(mark);
        return;
    }
    // Code paragraphs take no typing marks, so there is nothing to remove there.
    if (in_code_paragraph(s))
        return;
    auto list = active_marks();
    std::erase_if(list, [&](const Mark& m) { return m.kind == mark.kind; });
    set_pending(std::move(list));
}

// Cuts the range out of each span of the kind, whatever its value. Bold over [2, 10) with the
// range [4, 6) leaves [2, 4) and [6, 10).
void TextEdit::remove_mark_over_range(const Mark& mark) {
    const auto bounds = range();
    const std::uint64_t s = bounds.first, e = bounds.second;
    break_history_group();
    auto before = before_snapshot();
    std::vector<MarkSpan> next;
    next.reserve(marks.size() + 1);
    for (auto& m : marks.edit()) {
        if (m.kind != mark.kind || !overlaps(m, s, e)) {
            next.push_back(std::move(m));
            continue;
        }
        // A pill can't be cut, so touching any part of it removes it whole.
        if (m.kind == MarkKind::Pill)
            continue;
        // The head is a copy because the same span may still be needed for the tail, which reuses
        // and moves the original.
        if (m.start < s) {
            MarkSpan head = m;
            head.end = s;
            next.push_back(std::move(head));
        }
        if (m.end > e) {
            m.start = e;
            next.push_back(std::move(m));
        }
    }
    marks = std::move(next);
    pending.reset();
    normalize_marks();
    edited = true;
    record_change(std::move(before), false);
}

// The change is a plain function pointer, so the lambdas passed in can't capture; kind and depth
// carry their arguments instead.
void TextEdit::edit_selected_blocks(void (*change)(Block&, BlockKind, std::uint8_t), BlockKind kind,
                                    std::uint8_t depth) {
    auto before = before_snapshot();
    const auto [first, last] = selected_paragraphs();
    for (auto i = first; i <= last && i < blocks.size(); ++i)
        change(blocks.edit()[i], kind, depth);
    if (kind == BlockKind::Code)
        pending.reset();
    normalize_marks();
    edited = true;
    record_change(std::move(before), false);
}

void TextEdit::set_block(BlockKind kind, std::uint8_t depth) {
    // When allowed_blocks is set, bit n permits the kind numbered n: a mask of binary 101 permits
    // kinds 0 and 2.
    if (secure || line_mode == model::LineMode::SingleLine ||
        (allowed_blocks && !(*allowed_blocks >> static_cast<int>(kind) & 1)))
        return;
    sync_invariants();
    break_history_group();
    edit_selected_blocks(
        [](Block& b, BlockKind k, std::uint8_t d) {
            b = Block{k, model::is_list(k) ? std::min<std::uint8_t>(d, 3) : d};
        },
        kind, depth);
}

bool TextEdit::indent_list() { return change_list_depth(true); }

bool TextEdit::outdent_list() { return change_list_depth(false); }

// Returns true once the selection holds a list paragraph, even if each depth is already at its
// limit; record_change then finds equal snapshots and adds no undo entry.
bool TextEdit::change_list_depth(bool deeper) {
    if (secure || line_mode == model::LineMode::SingleLine)
        return false;
    sync_invariants();
    if (!selection_in_list())
        return false;
    break_history_group();
    // The depth argument serves as the direction here, 1 for deeper. The kind is ignored by the
    // lambda, and being Paragraph it keeps the pending marks.
    edit_selected_blocks(
        [](Block& b, BlockKind, std::uint8_t up) {
            if (model::is_list(b.kind))
                b.depth = up ? static_cast<std::uint8_t>(std::min(b.depth + 1, 3))
                             : static_cast<std::uint8_t>(std::max(b.depth - 1, 0));
        },
        BlockKind::Paragraph, deeper ? 1 : 0);
    return true;
}

model::Block TextEdit::active_block() const {
    const auto first = selected_paragraphs().first;
    return first < blocks.size() ? blocks[first] : Block{};
}

bool TextEdit::selection_in_list() const {
    const auto [first, last] = selected_paragraphs();
    for (auto i = first; i <= last && i < blocks.size(); ++i)
        if (model::is_list(blocks[i].kind))
            return true;
    return false;
}

} // namespace quarn::edit
