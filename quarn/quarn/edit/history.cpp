// Recording, undoing and redoing whole-editor snapshots.

#include "quarn/quarn/edit/history.hpp"

#include "quarn/quarn/edit/text_edit.hpp"

namespace quarn::edit {

namespace history {

std::size_t History::entry_size(const Entry& e) {
    auto one = [](const Snapshot& s) {
        return 48 * s.marks.size() + 2 * s.blocks.size() + 4 * s.line_breaks.size() + s.text_view().size();
    };
    return one(e.before) + one(e.after);
}

void History::clear() {
    undo.clear();
    redo.clear();
    size = 0;
    group_open = false;
}

void History::trim() {
    while (!undo.empty() && (undo.size() > MAX_ENTRIES || size > MAX_BYTES)) {
        size -= entry_size(undo.front());
        undo.pop_front();
    }
}

} // namespace history

history::Snapshot TextEdit::snapshot_now() const {
    if (!shared_text_) {
        auto fresh = spare_text_ ? std::move(spare_text_) : std::make_shared<base::SecretString>();
        fresh->assign(text_.view());
        shared_text_ = std::move(fresh);
    }
    return history::Snapshot{marks, blocks, line_breaks, shared_text_, anchor, focus};
}

std::optional<history::Snapshot> TextEdit::before_snapshot() const {
    if (secure)
        return std::nullopt;
    return snapshot_now();
}

// Copy on write: a history still shared with another copy is copied; one that only weak
// handles still see moves to a new record, so those handles stop matching.
history::History& TextEdit::own_history() {
    if (!history)
        history = std::make_shared<history::History>();
    else if (history.use_count() > 1)
        history = std::make_shared<history::History>(*history);
    else
        history = std::make_shared<history::History>(std::move(*history));
    return *history;
}

void TextEdit::break_history_group() {
    // The flag belongs to the shared record: closing it here closes it for every copy.
    if (history)
        history->group_open = false;
}

bool TextEdit::matches_history(const std::weak_ptr<history::History>& handle) const {
    return history && !handle.expired() && !handle.owner_before(history) && !history.owner_before(handle);
}

void TextEdit::record_change(std::optional<history::Snapshot> before, bool mergeable) {
    if (!before)
        return;
    auto after = snapshot_now();
    if (after == *before)
        return;
    auto& h = own_history();
    const history::Snapshot* tip = !h.redo.empty()   ? &h.redo.back().before
                                   : !h.undo.empty() ? &h.undo.back().after
                                                     : nullptr;
    if (tip && !tip->same_text(*before)) {
        h.clear();
    } else {
        for (const auto& e : h.redo)
            h.size -= history::History::entry_size(e);
        h.redo.clear();
    }
    const bool merge = mergeable && h.group_open && before->anchor == before->focus && !h.undo.empty() &&
                       h.undo.back().after == *before;
    if (merge) {
        auto& last = h.undo.back();
        h.size -= history::History::entry_size(last);
        auto dropped = std::move(last.after.text);
        last.after = std::move(after);
        h.size += history::History::entry_size(last);
        before.reset();
        // Texts are made mutable and only shared as const, so one nobody else holds may be refilled.
        if (dropped.use_count() == 1)
            spare_text_ = std::const_pointer_cast<base::SecretString>(std::move(dropped));
    } else {
        history::Entry e{std::move(*before), std::move(after)};
        h.size += history::History::entry_size(e);
        h.undo.push_back(std::move(e));
    }
    h.group_open = mergeable;
    h.trim();
}

void TextEdit::undo() { step_history(true); }

void TextEdit::redo() { step_history(false); }

// Undo (back) restores an entry's before and moves it to the redo stack; redo the reverse.
void TextEdit::step_history(bool back) {
    if (secure)
        return;
    break_history_group();
    if (preedit) {
        // The first undo only cancels the composition.
        preedit.reset();
        return;
    }
    if (!history || (back ? history->undo.empty() : history->redo.empty()))
        return;
    auto& h = own_history();
    history::Entry entry;
    if (back) {
        entry = std::move(h.undo.back());
        h.undo.pop_back();
    } else {
        entry = std::move(h.redo.back());
        h.redo.pop_back();
    }
    // An entry recorded for another text than the editor now holds can't be applied.
    const auto& now = back ? entry.after : entry.before;
    if (now.text != shared_text_ && now.text_view() != text()) {
        h.clear();
        return;
    }
    restore_snapshot(back ? entry.before : entry.after);
    if (back)
        h.redo.push_back(std::move(entry));
    else
        h.undo.push_back(std::move(entry)); // without trimming
}

void TextEdit::restore_snapshot(const history::Snapshot& s) {
    text_.assign(s.text_view());
    text_stamp_.renew();
    shared_text_ = s.text;
    anchor = s.anchor;
    focus = s.focus;
    marks = s.marks;
    blocks = s.blocks;
    line_breaks = s.line_breaks;
    pending.reset();
    preedit.reset();
    sync_invariants();
}

} // namespace quarn::edit
