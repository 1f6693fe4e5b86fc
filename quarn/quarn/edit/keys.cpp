// One key press as an edit: caret and selection moves by character, word, visual line and
// row, deletion, paragraph breaks with the list, quote and code rules, Tab, the command chords
// and the Control-key line editing.

#include <algorithm>

#include "quarn/quarn/edit/grapheme.hpp"
#include "quarn/quarn/edit/text_edit.hpp"

namespace quarn::edit {

using keys::Key;
using keys::KeyEvent;
using keys::KeyKind;
using keys::Modifier;
using keys::Modifiers;
using model::BlockKind;
using model::LineMode;
using model::MarkKind;

namespace {

// Works on single bytes. The bytes of a multi-byte UTF-8 character are 0x80 or above and can't
// match, so the word scans may test t[pos - 1] without finding the character's start first.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The editor's key for a Control binding: Control+A is Cmd+Left, and so on; Shift is kept.
KeyEvent bound_key(char letter, bool shift) {
    const auto named = [&](KeyKind k, bool cmd = false) {
        return KeyEvent(Key::named(k), {Modifiers()
                                            .with(Modifier::Shift, shift)
                                            .with(Modifier::Command, cmd)
                                            .with(Modifier::Logo, cmd)});
    };
    switch (letter) {
    case 'a':
        return named(KeyKind::Left, true);
    case 'b':
        return named(KeyKind::Left);
    case 'd':
        return named(KeyKind::Delete);
    case 'e':
        return named(KeyKind::Right, true);
    case 'f':
        return named(KeyKind::Right);
    case 'h':
        return named(KeyKind::Backspace);
    case 'n':
        return named(KeyKind::Down);
    // 'k' doesn't reach this switch: key() handles it before translating the binding, because no
    // single editor key stands for it.
    default: // 'p'
        return named(KeyKind::Up);
    }
}

bool moves(KeyKind k) {
    return k == KeyKind::Left || k == KeyKind::Right || k == KeyKind::Up || k == KeyKind::Down ||
           k == KeyKind::Home || k == KeyKind::End;
}

} // namespace

// Reduces the selection of a concealed text to two states, a caret at the end or the whole text,
// so no inner offset survives. With 8 bytes, a caret at 3 moves to 8, and a selection 2..5 becomes
// 0..8.
void TextEdit::pin_concealed_selection() {
    const auto n = text().size();
    if (anchor == focus)
        anchor = focus = n;
    else
        anchor = 0, focus = n;
}

// While this holds, Backspace, Delete and Control+K act on the whole secret even with only a
// caret, since the user can't see which character a single deletion would hit.
bool TextEdit::delete_everything_first() const { return is_concealed() && !text().empty() && !edited; }

// An empty or reversed range does nothing, so callers can pass equal offsets, as Command+Backspace
// does at a paragraph's start.
void TextEdit::delete_range(std::uint64_t start, std::uint64_t end) {
    if (start < end)
        replace_range(start, end, {}, false);
}

KeyOutcome TextEdit::key(const KeyEvent& pressed, const LineLayout* layout, keys::Convention convention) {
    const KeyKind pressed_kind = pressed.key.kind();
    // Returns before break_history_group(), so pressing Shift between two typed letters doesn't
    // end their history group.
    if (pressed_kind == KeyKind::Modifier)
        return {};
    sync_invariants();
    if (is_concealed())
        pin_concealed_selection();

    // The Control bindings read the event as pressed; only other chords follow the convention.
    const std::optional<char> binding = pressed.control_binding();
    if (binding == 'k') {
        kill_line(layout);
        return {};
    }
    const KeyEvent e =
        binding ? bound_key(*binding, pressed.mods.shift()) : keys::editor_chord(pressed, convention);
    const KeyKind k = e.key.kind();

    // Typed text without a line break may continue the current group. Other keys end it, even
    // those that turn out to change nothing.
    if (k != KeyKind::Text || contains_line_break(e.key.text()))
        break_history_group();

    // A concealed secret shows no positions to move between.
    if (is_concealed() && moves(k)) {
        // Left, Up and Home also land at the end here, and with Shift they select the whole text.
        // These are the same two states that pin_concealed_selection() allows.
        anchor = e.mods.shift() ? 0 : text().size();
        focus = text().size();
        return {};
    }

    KeyOutcome out;
    const auto n = text().size();
    switch (k) {
    case KeyKind::Text: {
        if (e.mods.command() || e.mods.control())
            break;
        const std::string_view typed = e.key.text();
        if (!accepts_any(secure, line_mode, typed))
            break;
        const base::SecretString kept = filter_input(secure, line_mode, typed);
        // Needed when there is a selection: replacing a range with empty text is how
        // delete_range() deletes, so going on with nothing left to type would erase the selected
        // text.
        if (kept.empty())
            break;
        const auto [s, end] = range();
        replace_range(s, end, kept.view(), !contains_line_break(kept.view()));
        break;
    }
    case KeyKind::Enter:
        key_enter(e, out);
        break;
    case KeyKind::Backspace:
        key_backspace(e);
        break;
    case KeyKind::Delete:
        key_delete(e);
        break;
    case KeyKind::Left:
        if (e.mods.command())
            move_to_line_edge(layout, false, e.mods.shift());
        else
            move_caret(e.mods.alt() ? prev_word_boundary(focus) : prev_grapheme_boundary(text(), focus),
                       e.mods.shift());
        break;
    case KeyKind::Right: {
        // With a quote or code block last, there is no paragraph after it to move into, so a plain
        // Right at the very end creates one. key_vertical() does the same for Down.
        if (!e.mods.shift() && !e.mods.command() && !e.mods.alt() && !e.mods.control() &&
            at_end_of_trailing_block()) {
            append_paragraph();
            break;
        }
        if (e.mods.command())
            move_to_line_edge(layout, true, e.mods.shift());
        else
            move_caret(e.mods.alt() ? next_word_boundary(focus) : next_grapheme_boundary(text(), focus),
                       e.mods.shift());
        break;
    }
    case KeyKind::Up:
    case KeyKind::Down:
        key_vertical(e, layout);
        break;
    // Home and End go to the edges of the whole text, not of the line; Command with Left or Right
    // is the line move.
    case KeyKind::Home:
        move_focus_to(0, e.mods.shift());
        break;
    case KeyKind::End:
        move_focus_to(n, e.mods.shift());
        break;
    case KeyKind::Escape:
        // Escape is reported to the caller only when no composition is open.
        out.escape = !preedit;
        break;
    case KeyKind::Tab:
        key_tab(e);
        break;
    case KeyKind::Command:
        key_command(e, out);
        break;
    default: // PageUp, PageDown, ContextMenu, function keys
        break;
    }
    return out;
}

// Tries in turn the whole untouched secret, the selection, the rest of the line, and the character
// after the caret. In "ab\ncd" without a layout and with the caret at 1, the first press removes
// "b"; the second finds the caret at the line end and removes the newline, giving "acd".
void TextEdit::kill_line(const LineLayout* layout) {
    // key() returns for Control+K before it reaches its own group break, so the break has to
    // happen here.
    break_history_group();
    if (delete_everything_first()) {
        delete_range(0, text().size());
        return;
    }
    const auto [s, e] = range();
    if (s < e) {
        delete_range(s, e);
        return;
    }
    const auto edge = line_boundary(layout, true);
    if (edge > s)
        delete_range(s, edge);
    else if (s < text().size())
        delete_range(s, next_grapheme_boundary(text(), s));
}

// Decides between submitting, breaking the paragraph and leaving a block. Plain Enter in an
// ordinary paragraph submits, so Shift+Enter or Alt+Enter is the way to break one. During a
// composition the key does nothing.
void TextEdit::key_enter(const KeyEvent& e, KeyOutcome& out) {
    if (preedit)
        return;
    // A secret submits on Enter unless it is explicitly multi-line, so Unbound counts as
    // single-line for secrets but not for other text.
    if (line_mode == LineMode::SingleLine || (secure && line_mode != LineMode::MultiLine)) {
        out.submit = true;
        return;
    }
    if (secure) {
        if (e.mods.command() || e.mods.control())
            out.submit = true;
        else
            insert("\n");
        return;
    }
    const auto [s, end] = range();
    const auto k = line_of_byte(s);
    const Block b = k < blocks.size() ? blocks[k] : Block{};
    if (e.mods.shift()) {
        insert_paragraph_break(b.kind, b.depth, rich);
        return;
    }
    if (e.mods.alt()) {
        insert_paragraph_break(b.kind, b.depth, false);
        return;
    }
    const auto [ps, pe] = line_range(k);
    // Requires a caret as well as an empty paragraph: a selection that merely starts in an empty
    // paragraph gets a break, not a change of block kind.
    const bool empty_caret = s == end && ps == pe;
    switch (b.kind) {
    case BlockKind::Paragraph:
        out.submit = true;
        return;
    case BlockKind::Bulleted:
    case BlockKind::Numbered:
    case BlockKind::Quote:
        if (empty_caret)
            set_block(BlockKind::Paragraph, 0);
        else
            insert_paragraph_break(b.kind, b.depth, false);
        return;
    case BlockKind::Code: {
        // An empty paragraph inside a run of code stays code, so blank lines can be typed there.
        // With code in paragraphs 1 to 3, Enter on an empty 2 adds a line, while Enter on an empty
        // 3 turns it into a plain paragraph.
        const bool last_code = k + 1 >= blocks.size() || blocks[k + 1].kind != BlockKind::Code;
        if (empty_caret && last_code)
            set_block(BlockKind::Paragraph, 0);
        else
            insert_paragraph_break(b.kind, b.depth, false);
        return;
    }
    }
}

// Within a paragraph this deletes text; at a paragraph's start it first undoes the block
// formatting. A list item at depth 2 goes to depth 1, then 0, then to a plain paragraph, and only
// the fourth press joins it to the paragraph above.
void TextEdit::key_backspace(const KeyEvent& e) {
    const auto [s, end] = range();
    if (s < end || delete_everything_first()) {
        insert({});
        return;
    }
    const std::uint64_t c = s;
    const auto k = line_of_byte(c);
    const Block b = k < blocks.size() ? blocks[k] : Block{};
    // The binary search requires line_breaks to be sorted by paragraph index. A soft paragraph
    // continues the previous one's block, so Backspace at its start removes the newline instead of
    // changing the block.
    const bool soft =
        std::binary_search(line_breaks.begin(), line_breaks.end(), static_cast<std::uint32_t>(k));
    const auto [ps, pe] = line_range(k);
    if (e.mods.command()) {
        // Hidden text has no visible paragraphs, so the deletion runs from the start of the text.
        // Otherwise it stops at the paragraph's start and, with the caret already there, does
        // nothing.
        delete_range(secure && !revealed ? 0 : ps, c);
        return;
    }
    if (c != ps || soft || e.mods.alt()) {
        if (c > 0)
            delete_range(e.mods.alt() ? prev_word_boundary(c) : prev_grapheme_boundary(text(), c), c);
        return;
    }
    switch (b.kind) {
    case BlockKind::Bulleted:
    case BlockKind::Numbered:
        if (b.depth > 0)
            set_block(b.kind, static_cast<std::uint8_t>(b.depth - 1));
        else
            set_block(BlockKind::Paragraph, 0);
        return;
    case BlockKind::Quote:
    case BlockKind::Code:
        // A quote or code paragraph with content joins the one before it by losing the newline
        // between them. An empty one, or one at the start of the text, becomes a plain paragraph
        // instead.
        if (c > 0 && ps < pe)
            delete_range(prev_grapheme_boundary(text(), c), c);
        else
            set_block(BlockKind::Paragraph, 0);
        return;
    case BlockKind::Paragraph:
        if (c > 0)
            delete_range(prev_grapheme_boundary(text(), c), c);
        return;
    }
}

// Unlike Backspace this applies no block rules: at a paragraph's end it just removes the newline
// that follows. Alt widens the deletion to the next word boundary.
void TextEdit::key_delete(const KeyEvent& e) {
    const auto [s, end] = range();
    if (s < end || delete_everything_first()) {
        insert({});
        return;
    }
    if (s >= text().size())
        return;
    delete_range(s, e.mods.alt() ? next_word_boundary(s) : next_grapheme_boundary(text(), s));
}

void TextEdit::key_vertical(const KeyEvent& e, const LineLayout* layout) {
    const bool down = e.key.kind() == KeyKind::Down;
    const auto n = text().size();
    if (down && !e.mods.shift() && !e.mods.command() && !e.mods.alt() && !e.mods.control() &&
        at_end_of_trailing_block()) {
        append_paragraph();
        return;
    }
    // The edges of the text are the fallback: Command, a missing layout or hidden text leaves this
    // target as it is.
    std::uint64_t target = down ? n : 0;
    if (!e.mods.command() && layout && !(secure && !revealed)) {
        // The layout works in display offsets, which differ from text offsets while a composition
        // is shown, so the focus is converted on the way in and the answer on the way out.
        if (const auto moved = layout->vertical_move(model_to_display(focus), down)) {
            const auto mapped = display_to_model(*moved);
            // A move that maps back to the same text offset counts as no move, and the text edge
            // stays the target.
            if (mapped != focus)
                target = mapped;
        } else {
            target = n;
        }
    }
    if (!e.mods.shift()) {
        set_caret(target);
        return;
    }
    focus = snap(target);
    snap_selection_out_of_pills();
    pending.reset();
}

void TextEdit::key_tab(const KeyEvent& e) {
    if (e.mods.command() || e.mods.alt() || e.mods.control() || secure || line_mode == LineMode::SingleLine)
        return;
    // The first selected paragraph decides for the whole selection: if it is code, Tab replaces
    // the selection with a tab character, otherwise it indents.
    const auto first = selected_paragraphs().first;
    if (first < blocks.size() && blocks[first].kind == BlockKind::Code) {
        if (e.mods.shift()) {
            outdent_list();
        } else {
            const auto [s, end] = range();
            replace_range(s, end, "\t", true);
        }
        return;
    }
    if (e.mods.shift())
        outdent_list();
    else
        indent_list();
}

void TextEdit::key_command(const KeyEvent& e, KeyOutcome& out) {
    switch (e.key.command_char()) {
    case U'a':
        anchor = 0;
        focus = text().size();
        pending.reset();
        return;
    case U'b':
    case U'i':
    case U'u':
        if (const auto m = format_chord(e))
            toggle_mark(*m);
        return;
    case U'c':
    case U'x': {
        // An empty selection copies nothing rather than emptying the clipboard.
        const auto [s, end] = range();
        if (secure || s == end)
            return;
        // The copy must be taken before insert({}) removes the selection for a cut.
        out.copied.emplace(selected());
        if (e.key.command_char() == U'x')
            insert({});
        return;
    }
    case U'z':
        if (e.mods.shift())
            redo();
        else
            undo();
        return;
    default:
        return;
    }
}

// Gives the mark for a formatting chord, or nothing when Shift or Alt is held, the text is plain
// or secret, or the kind isn't allowed. key_command() then ignores the key.
std::optional<model::Mark> TextEdit::format_chord(const KeyEvent& e) const {
    if (e.key.kind() != KeyKind::Command || e.mods.shift() || e.mods.alt() || !rich || secure)
        return std::nullopt;
    MarkKind kind;
    switch (e.key.command_char()) {
    case U'b':
        kind = MarkKind::Bold;
        break;
    case U'i':
        kind = MarkKind::Italic;
        break;
    case U'u':
        kind = MarkKind::Underline;
        break;
    default:
        return std::nullopt;
    }
    if (!mark_allowed(kind))
        return std::nullopt;
    return Mark{kind, {}};
}

bool TextEdit::at_end_of_trailing_block() const {
    const auto n = text().size();
    if (anchor != n || focus != n || preedit || secure || line_mode == LineMode::SingleLine || blocks.empty())
        return false;
    const auto last = blocks.back().kind;
    return last == BlockKind::Quote || last == BlockKind::Code;
}

// Shared end of the caret moves: snaps the target, keeps it out of pills, and without `extend`
// brings the anchor along so the selection collapses.
void TextEdit::move_focus_to(std::uint64_t target, bool extend) {
    target = snap(target);
    // A target within a pill goes on to the far side in the direction of travel, which is judged
    // against the old focus, so this must precede the assignment. For a pill at 5..9, Right from 5
    // aims at 6 and lands on 9; Left from 9 aims at 8 and lands on 5.
    if (const Range* p = pill_around(target))
        target = target > focus ? p->second : p->first;
    focus = target;
    if (!extend)
        anchor = target;
    snap_selection_out_of_pills();
    // Pending marks count while the selection equals the recorded one, so without the reset,
    // moving away and back would revive them.
    pending.reset();
}

// Without `extend`, an existing selection collapses to one of its edges and the target serves only
// to tell the direction. With 3..8 selected and the focus at 8, Left aims at 7 and puts the caret
// at 3; Right puts it at 8.
void TextEdit::move_caret(std::uint64_t target, bool extend) {
    if (extend || anchor == focus) {
        move_focus_to(target, extend);
        return;
    }
    const auto [s, e] = range();
    anchor = focus = target < focus ? s : e;
    pending.reset();
}

void TextEdit::move_to_line_edge(const LineLayout* layout, bool forward, bool extend) {
    // A range leaves for the edge of the line it starts or ends on, not for its own edge: the
    // caret then types after the line's last character, past any closing marks.
    const auto [s, e] = range();
    const std::uint64_t from = extend ? focus : forward ? e : s;
    move_focus_to(line_boundary(layout, forward, from), extend);
}

std::uint64_t TextEdit::line_boundary(const LineLayout* layout, bool forward) const {
    return line_boundary(layout, forward, focus);
}

// Finds a line's edge from the best source there is: the whole text when hidden, the visual line
// when a layout is given, else the newlines around the offset.
std::uint64_t TextEdit::line_boundary(const LineLayout* layout, bool forward, std::uint64_t from) const {
    const auto t = text();
    if (secure && !revealed)
        return forward ? t.size() : 0;
    const auto f = std::min<std::uint64_t>(from, t.size());
    if (layout)
        return snap(display_to_model(layout->line_edge(model_to_display(f), forward)));
    if (forward) {
        const auto nl = t.find('\n', f);
        return nl == std::string_view::npos ? t.size() : nl;
    }
    // The search starts one byte back so that a newline right at the caret, which ends this line,
    // isn't taken for its start. In "ab\ncd", offset 2 gives 0 and offset 3 gives 3. At 0 the
    // subtraction would wrap around, hence the test.
    const auto nl = f == 0 ? std::string_view::npos : t.rfind('\n', f - 1);
    return nl == std::string_view::npos ? 0 : nl + 1;
}

// Skips spaces, then one word or one pill. With "foo" at 0..3 and a pill at 3..7, the first call
// from 0 stops at 3 and the next returns 7.
std::uint64_t TextEdit::next_word_boundary(std::uint64_t offset) const {
    const auto t = text();
    const std::uint64_t n = t.size();
    if (secure && !revealed)
        return n;
    std::uint64_t pos = snap(offset);
    while (pos < n && is_space(t[pos]))
        ++pos;
    const auto& pills = pill_index().pills;
    // The first pill that starts after the position; the one before it may hold it.
    auto after = std::upper_bound(pills.begin(), pills.end(), pos,
                                  [](std::uint64_t p, const auto& r) { return p < r.first; });
    if (after != pills.begin() && std::prev(after)->first <= pos && pos < std::prev(after)->second)
        return std::prev(after)->second;
    const std::uint64_t limit = after == pills.end() ? n : after->first;
    while (pos < limit && !is_space(t[pos]))
        pos = next_grapheme_boundary(t, pos);
    // A grapheme step can overshoot the start of the next pill, so the result is held to the
    // limit.
    return std::min(pos, limit);
}

// Mirror of next_word_boundary(): skips spaces backwards, then one pill or one word, and doesn't
// run past the end of an earlier pill.
std::uint64_t TextEdit::prev_word_boundary(std::uint64_t offset) const {
    const auto t = text();
    if (secure && !revealed)
        return 0;
    std::uint64_t pos = snap(offset);
    while (pos > 0 && is_space(t[pos - 1]))
        --pos;
    const auto& pills = pill_index().pills;
    // The first pill that ends at or after the position; it may hold it.
    auto at = std::lower_bound(pills.begin(), pills.end(), pos,
                               [](const auto& r, std::uint64_t p) { return r.second < p; });
    // The first test is strict because a position at a pill's start lies before it. With a pill at
    // 3..7, position 7 returns 3, while position 3 goes on to scan the text in front.
    if (at != pills.end() && at->first < pos && pos <= at->second)
        return at->first;
    const std::uint64_t limit = at == pills.begin() ? 0 : std::prev(at)->second;
    while (pos > limit && !is_space(t[pos - 1]))
        pos = prev_grapheme_boundary(t, pos);
    return std::max(pos, limit);
}

} // namespace quarn::edit
