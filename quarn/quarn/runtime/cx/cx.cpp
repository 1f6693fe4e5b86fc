/*
 * Carries out the reads a view makes while it builds. Rect and selection reads go through record,
 * which tells the memo hook, if set, and then adds to reads_; a caret look sets caret_read and has
 * a hook of its own. merge_child brings a child's reads and flags back to its parent, and
 * take_reads hands the list over and leaves it empty.
 */
#include "quarn/quarn/runtime/cx/cx.hpp"

#include <utility>

namespace quarn::runtime::cx {

Cx Cx::child() const { return Cx(*this); }

void Cx::merge_child(Cx&& child) {
    time_scale = child.time_scale;
    reduced_motion = child.reduced_motion;
    caret_read = caret_read || child.caret_read;
    for (layout_read::LayoutRead& r : child.reads_)
        layout_read::note_read(reads_, r.key, std::move(r.read));
    Cx released = std::move(child); // the caret, seen copy and selection hold go with it
}

void Cx::note_read(std::string_view key, layout_read::Read read) {
    layout_read::note_read(reads_, key, std::move(read));
}

void Cx::record(std::string_view key, layout_read::Read read, const layout_read::MaybeRect& value) {
    // The hook must run before note_read, which moves the read away.
    if (memo_record)
        memo_record(key, read, value);
    note_read(key, std::move(read));
}

layout_read::MaybeRect Cx::read_window_rect(std::string_view key) {
    const std::string k = layout_read::window_key(key);
    const layout_read::MaybeRect value = layout_read::seen_rect(seen, k);
    record(k, layout_read::Read::rect(), value);
    return value;
}

std::span<const SelectionBox> Cx::read_selection() {
    // Recorded before the null check, so a view that found no selection is still noted as having
    // looked for one.
    record(SELECTION_READ_KEY, layout_read::Read::rect(), std::nullopt);
    if (!selection)
        return {};
    return *selection;
}

std::optional<SeenCaret> Cx::caret_for(std::string_view key) {
    std::optional<SeenCaret> found = caret_of(caret, key);
    // Set even when the key did not match, since the caret may move into this element later.
    caret_read = true;
    if (memo_caret) {
        layout_read::MaybeRect value;
        if (found)
            value = layout_read::Rect{found->rect[0], found->rect[1], found->rect[2], found->rect[3]};
        memo_caret(key, value);
    }
    return found;
}

std::vector<layout_read::LayoutRead> Cx::take_reads() { return std::exchange(reads_, {}); }

} // namespace quarn::runtime::cx
