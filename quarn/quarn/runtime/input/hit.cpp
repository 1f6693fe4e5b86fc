/*
 * Maps a pointer position to text offsets and those offsets to a selection. The caret and unit
 * offsets that hit() finds are what select() takes for a click, and select() asks unit_at() for
 * the range of the current unit. A press stores that range in the tracker as the anchor, and later
 * drag steps extend from it, so a drag relies on the press having been handled first. Marks that
 * are usable pills are treated as indivisible throughout.
 */
#include "quarn/quarn/runtime/input/hit.hpp"

#include <algorithm>

#include "quarn/quarn/runtime/selectable/unit_at.hpp"

namespace quarn::runtime::input_click {

namespace {

using Range = std::pair<std::size_t, std::size_t>;

// UTF-8 continuation bytes have the form 10xxxxxx, so an offset on such a byte lies inside a
// character. Both ends of the text count as boundaries.
bool boundary(std::string_view s, std::size_t i) {
    return i == 0 || i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xc0) != 0x80;
}

// A pill mark whose range can be used: non-empty, inside the text, on character boundaries
// and within one line.
std::optional<Range> usable_pill(std::string_view text, const EditorMark& m) {
    // The range checks come first, so the substr below cannot start past the end of the text.
    if (!m.pill || m.start >= m.end || m.end > text.size() || !boundary(text, m.start) ||
        !boundary(text, m.end))
        return std::nullopt;
    const std::string_view inside = text.substr(m.start, m.end - m.start);
    if (inside.find_first_of("\r\n") != std::string_view::npos)
        return std::nullopt;
    return Range{m.start, m.end};
}

template <class F>
void for_each_pill(const ClickEditor& editor, F&& f) {
    const std::string_view text = editor.text();
    for (std::size_t i = 0, n = editor.mark_count(); i < n; ++i)
        if (const auto pill = usable_pill(text, editor.mark(i)))
            f(*pill);
}

} // namespace

std::pair<std::size_t, std::size_t> hit(const ClickEditor& editor, const ClickLayout& layout,
                                        bool single_line, float x, float y, float scale) {
    x *= scale;
    y *= scale;
    // Left of the text, or in a single-line input, the point is pulled onto the laid-out height,
    // just short of the bottom edge. The inner max keeps the upper bound at zero or more for an
    // empty layout, as clamp needs ordered bounds.
    if (x < 0 || single_line)
        y = std::clamp(y, 0.0f, std::max(layout.height() - 0.001f, 0.0f));
    else if (y < 0)
        y = 0;
    const PointHit at = layout.cursor_from_point(x, y);
    const std::size_t first = editor.real_offset(at.offset);
    std::size_t second = first;
    // Offset 0 has no cluster before it, and subtracting 1 would wrap around. When a line break
    // precedes the caret, both offsets stay equal.
    if (at.upstream && at.offset != 0) {
        const Cluster c = layout.cluster_at(at.offset - 1);
        if (!c.line_break)
            second = editor.real_offset(c.start);
    }
    return {first, second};
}

std::pair<std::size_t, std::size_t> unit_at(const ClickEditor& editor, std::size_t caret, std::size_t at,
                                            selectable::SelectUnit unit) {
    using selectable::SelectUnit;
    const std::string_view text = editor.text();
    if (unit == SelectUnit::Caret) {
        for_each_pill(editor, [&](Range p) {
            // A caret inside a pill moves to the nearer edge, and a tie goes to the end: in a pill
            // from 4 to 10, caret 6 becomes 4 and caret 7 becomes 10.
            if (p.first < caret && caret < p.second)
                caret = (caret - p.first < p.second - caret) ? p.first : p.second;
        });
        return {caret, caret};
    }
    // In a secure editor a word or line unit is the whole text, wherever the click fell.
    if (editor.secure() || (unit == SelectUnit::Line && editor.single_line()))
        return {0, text.size()};

    std::optional<Range> under;
    for_each_pill(editor, [&](Range p) {
        if (!under && p.first <= at && at < p.second)
            under = p;
    });
    Range r;
    if (under && unit == SelectUnit::Word) {
        r = *under;
    } else {
        r = selectable::unit_at(text, at, unit);
        if (under)
            r = {std::min(r.first, under->first), std::max(r.second, under->second)};
    }
    // Never cut a pill.
    for_each_pill(editor, [&](Range p) {
        // A range from 8 to 14 that meets a pill from 4 to 10 grows to 4 to 14.
        if (p.first < r.first && p.second > r.first)
            r.first = p.first;
        if (p.first < r.second && p.second >= r.second)
            r.second = p.second;
    });
    return r;
}

std::optional<std::pair<std::size_t, std::size_t>> select(InputClick& tracker, const Click& click,
                                                          const ClickEditor& editor, std::size_t caret,
                                                          std::size_t at) {
    switch (click.kind) {
    case ClickKind::Press: {
        // Counts 1 to 3 become unit values 0 to 2, so the order of SelectUnit matters here.
        tracker.unit = static_cast<selectable::SelectUnit>(std::clamp<int>(click.count, 1, 3) - 1);
        tracker.anchor = unit_at(editor, caret, at, tracker.unit);
        return tracker.anchor;
    }
    case ClickKind::ExtendPress: {
        tracker.unit = selectable::SelectUnit::Caret;
        const std::size_t kept = editor.selection_anchor();
        const Range r = unit_at(editor, caret, at, selectable::SelectUnit::Caret);
        // A drag after a Shift-press goes on extending from the kept anchor.
        tracker.anchor = {kept, kept};
        return Range{kept, r.second};
    }
    case ClickKind::Drag: {
        const Range r = unit_at(editor, caret, at, tracker.unit);
        const Range a = tracker.anchor;
        // The focus follows the pointer while the anchor unit stays selected. With an anchor of 10
        // to 15, a unit at 3 to 7 gives (15, 3) and one at 20 to 24 gives (10, 24).
        if (r.first < a.first)
            return Range{a.second, r.first};
        return Range{a.first, std::max(r.second, a.second)};
    }
    case ClickKind::DroppedDrag:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace quarn::runtime::input_click
