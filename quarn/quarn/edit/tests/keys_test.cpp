// Caret stops, word stops and the key table of the editor, checked on small fixtures.

#include <gtest/gtest.h>

#include "invariants.hpp"
#include "quarn/quarn/edit/grapheme.hpp"
#include "quarn/quarn/edit/text_edit.hpp"

namespace quarn::edit {
namespace {

using keys::Convention;
using keys::Key;
using keys::KeyEvent;
using keys::KeyKind;
using keys::Modifier;
using keys::Modifiers;
using model::BlockKind;
using model::LineMode;
using model::MarkKind;
using testing::span;

KeyEvent named(KeyKind k, Modifiers m = {}) { return KeyEvent(Key::named(k), m); }
KeyEvent typed(std::string_view t, Modifiers m = {}) { return KeyEvent(Key::text(t), m); }
// Sets Command and Logo together, as `CMD` does, so one event can be sent under either convention.
KeyEvent command(char32_t c, bool shift = false) {
    return KeyEvent(Key::command(c), {(Modifier::Command | Modifier::Logo).with(Modifier::Shift, shift)});
}
constexpr Modifiers SHIFT{Modifier::Shift};
constexpr Modifiers ALT{Modifier::Alt};
constexpr Modifiers CMD{Modifier::Command | Modifier::Logo};
constexpr Modifiers CTRL{Modifier::Control};

// Walks each text forward from 0 and backward from its end, and requires both walks to give the
// same stops. Both loops end only because every call moves at least one byte.
TEST(Graphemes, StepOverWholeClusters) {
    struct Case {
        std::string_view name;
        std::string text;
        std::vector<std::uint64_t> stops; // every boundary from 0 to the end
    };
    // Stops are byte offsets. The four flag characters take 4 bytes each and pair up, giving 8 and
    // 16. The family is three 4-byte characters with two 3-byte joiners, 18 bytes from 1 to 19.
    // Its literal is split before "b" because a hex escape would otherwise take that letter as
    // another digit.
    const Case cases[] = {
        {"ascii", "ab", {0, 1, 2}},
        {"cr lf is one cluster", "a\r\nb", {0, 1, 3, 4}},
        {"lone cr and lf", "\n\r", {0, 1, 2}},
        {"combining acute", "e\xCC\x81x", {0, 3, 4}},
        {"two combining marks", "a\xCC\x81\xCC\xA3", {0, 5}},
        {"flags pair up", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", {0, 8, 16}},
        {"zwj family",
         "a\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
         "b",
         {0, 1, 19, 20}},
        {"hangul jamo syllable", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8!", {0, 9, 10}},
        {"precomposed hangul", "\xEA\xB0\x80\xEA\xB0\x81", {0, 3, 6}},
        {"emoji with skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD.", {0, 8, 9}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint64_t> forward{0};
        for (std::uint64_t at = 0; at < c.text.size();) {
            at = next_grapheme_boundary(c.text, at);
            forward.push_back(at);
        }
        EXPECT_EQ(forward, c.stops) << c.name << " forward";
        std::vector<std::uint64_t> backward{c.text.size()};
        for (std::uint64_t at = c.text.size(); at > 0;) {
            at = prev_grapheme_boundary(c.text, at);
            backward.insert(backward.begin(), at);
        }
        EXPECT_EQ(backward, c.stops) << c.name << " backward";
    }
    // An offset past the end counts as the end: from 9 in "ab" the next stop is 2 and the previous
    // one is 1.
    EXPECT_EQ(next_grapheme_boundary("ab", 9), 2u);
    EXPECT_EQ(prev_grapheme_boundary("ab", 9), 1u);
}

TEST(Words, StopBesideAndAroundPills) {
    // "see #tag now": the pill "#tag" covers [4, 8).
    auto e = TextEdit::from_parts("see #tag now", {span(MarkKind::Pill, 4, 8, "tag")}, {});
    struct Case {
        std::uint64_t from, next, prev;
    };
    // Spaces are skipped before a word is taken. From 3 the step crosses the space and the whole
    // pill to 8; from 12 it goes back over "now" to 9, and from 9 over the space and the pill to
    // 4.
    const Case cases[] = {
        {0, 3, 0},  {3, 8, 0}, // across the space the pill is the next word
        {4, 8, 0},             // at the pill's start: past the whole pill; back to the word before
        {8, 12, 4},            // at its end: back to its start
        {9, 12, 4}, {12, 12, 9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(e.next_word_boundary(c.from), c.next) << "next from " << c.from;
        EXPECT_EQ(e.prev_word_boundary(c.from), c.prev) << "prev from " << c.from;
    }
    // A word that runs into a pill stops at the pill; one leaving a pill starts at its end.
    auto glued = TextEdit::from_parts("ab#tagcd", {span(MarkKind::Pill, 2, 6, "tag")}, {});
    // The pill covers [2, 6), so "ab" ends at 2 although no space follows it, and "cd" read
    // backward ends at 6.
    EXPECT_EQ(glued.next_word_boundary(0), 2u);
    EXPECT_EQ(glued.prev_word_boundary(8), 6u);
    EXPECT_EQ(glued.next_word_boundary(2), 6u);
    // Words step by clusters, so a family emoji is never split.
    TextEdit emoji("x \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 y");
    // The emoji takes bytes 2 to 13: two 4-byte characters around a 3-byte joiner. A stop at 6 or
    // 9 would split it.
    EXPECT_EQ(emoji.next_word_boundary(1), 13u);
    EXPECT_EQ(emoji.prev_word_boundary(13), 2u);
}

// Checks each letter by the text and selection it leaves. With no layout, 'p' goes to 0 and 'n' to
// 5, the two ends of the text, instead of keeping a column. With Shift, 'b' leaves the anchor at 4
// and moves only the focus to 3.
TEST(Keys, ControlBindingsActAsTheirKeys) {
    struct Case {
        char letter;
        bool shift;
        std::uint64_t anchor, focus;
        std::string_view text;
    };
    // "ab\ncd" with the caret at 4 (between c and d); no layout, so lines are paragraphs.
    const Case cases[] = {
        {'a', false, 3, 3, "ab\ncd"}, {'e', false, 5, 5, "ab\ncd"}, {'b', false, 3, 3, "ab\ncd"},
        {'f', false, 5, 5, "ab\ncd"}, {'b', true, 4, 3, "ab\ncd"},  {'p', false, 0, 0, "ab\ncd"},
        {'n', false, 5, 5, "ab\ncd"}, {'d', false, 4, 4, "ab\nc"},  {'h', false, 3, 3, "ab\nd"},
        {'k', false, 4, 4, "ab\nc"},
    };
    for (const auto& c : cases) {
        // A new editor for each case, because 'd', 'h' and 'k' change the text.
        TextEdit e("ab\ncd");
        e.line_mode = LineMode::MultiLine;
        e.set_caret(4);
        const std::string letter(1, c.letter);
        const auto out = e.key(typed(letter, {Modifiers(Modifier::Control).with(Modifier::Shift, c.shift)}));
        EXPECT_EQ(e.text(), c.text) << "Control+" << c.letter;
        EXPECT_EQ(e.anchor, c.anchor) << "Control+" << c.letter;
        EXPECT_EQ(e.focus, c.focus) << "Control+" << c.letter;
        EXPECT_FALSE(out.copied || out.submit || out.escape);
    }
    // Other Control letters, and Control with Alt, type nothing and move nothing.
    TextEdit e("ab");
    // The caret of a new editor is at the end, here 2. If Control with Alt still acted as
    // Control+A, the focus would be 0.
    e.key(typed("q", CTRL));
    e.key(typed("a", {Modifier::Alt | Modifier::Control}));
    EXPECT_EQ(e.text(), "ab");
    EXPECT_EQ(e.focus, 2u);
}

// Runs every chord under both conventions from the same start and compares text, anchor and focus,
// so each row shows where the two differ and where they agree.
TEST(Keys, LinuxChordsAndTheirMacMeaning) {
    // "one two\nthree" with the caret at 5 (inside "two"); no layout.
    struct Case {
        std::string_view name;
        KeyEvent key;
        std::string_view linux_text;
        std::uint64_t linux_anchor, linux_focus;
        std::string_view mac_text;
        std::uint64_t mac_anchor, mac_focus;
    };
    const std::string_view T = "one two\nthree";
    // Command works by word on Linux and by line on a Mac: Ctrl+Left goes from 5 to 4, the start
    // of "two", or to 0. Ctrl+Backspace likewise removes "t" or "one t". Ctrl+Delete removes "wo"
    // on Linux but only "w" on a Mac. Shift+End stops at the line's end, 7, on Linux and runs to
    // the text's end, 13, on a Mac.
    const Case cases[] = {
        {"Ctrl+Left", named(KeyKind::Left, CMD), T, 4, 4, T, 0, 0},
        {"Ctrl+Shift+Right", named(KeyKind::Right, {Modifier::Shift | Modifier::Command}), T, 5, 7, T, 5, 7},
        {"Ctrl+Backspace", named(KeyKind::Backspace, CMD), "one wo\nthree", 4, 4, "wo\nthree", 0, 0},
        {"Ctrl+Delete", named(KeyKind::Delete, CMD), "one t\nthree", 5, 5, "one to\nthree", 5, 5},
        {"Home", named(KeyKind::Home), T, 0, 0, T, 0, 0},
        {"Shift+End", named(KeyKind::End, SHIFT), T, 5, 7, T, 5, 13},
        {"Ctrl+End", named(KeyKind::End, CMD), T, 13, 13, T, 13, 13},
        {"Ctrl+Shift+Home", named(KeyKind::Home, {Modifier::Shift | Modifier::Command}), T, 5, 0, T, 5, 0},
        {"Alt+Right", named(KeyKind::Right, ALT), T, 7, 7, T, 7, 7},
    };
    for (const auto& c : cases) {
        for (const Convention conv : {Convention::Linux, Convention::Mac}) {
            TextEdit e(T);
            e.line_mode = LineMode::MultiLine;
            e.set_caret(5);
            e.key(c.key, nullptr, conv);
            const bool lx = conv == Convention::Linux;
            const std::string what = std::string(c.name) + (lx ? " on linux" : " on mac");
            EXPECT_EQ(e.text(), lx ? c.linux_text : c.mac_text) << what;
            EXPECT_EQ(e.anchor, lx ? c.linux_anchor : c.mac_anchor) << what;
            EXPECT_EQ(e.focus, lx ? c.linux_focus : c.mac_focus) << what;
        }
    }
    // Ctrl+Y redoes on Linux and does nothing on a Mac.
    for (const Convention conv : {Convention::Linux, Convention::Mac}) {
        TextEdit e("");
        e.key(typed("x"), nullptr, conv);
        e.key(command(U'z'), nullptr, conv);
        // Undo has to work under both conventions first. Otherwise the empty text expected on a
        // Mac would say nothing about Ctrl+Y.
        ASSERT_EQ(e.text(), "");
        e.key(command(U'y'), nullptr, conv);
        EXPECT_EQ(e.text(), conv == Convention::Linux ? "x" : "") << keys::convention_name(conv);
    }
}

// Without Shift, End starts from the later end of the range and Home from the earlier one,
// whichever of them is the focus. With Shift the anchor stays and the focus moves along its own
// line.
TEST(Keys, HomeAndEndLeaveASelectionForTheLinesEdge) {
    // "abc def\nghi jkl", as pressed on Linux; no layout, so lines end at newlines.
    struct Case {
        std::string_view name;
        std::uint64_t anchor, focus;
        KeyEvent key;
        std::uint64_t want_anchor, want_focus;
    };
    // The lines cover [0, 7) and [8, 15). Merely collapsing the range would leave the caret at 3
    // in the first row and at 4 in the second, so 7 and 0 show that the key goes on to the line's
    // edge.
    const Case cases[] = {
        {"End after Shift+Right", 0, 3, named(KeyKind::End), 7, 7},
        {"Home after Shift+Left", 7, 4, named(KeyKind::Home), 0, 0},
        {"End over a backward range", 3, 1, named(KeyKind::End), 7, 7},
        // A range over two lines: End to the end of the line it ends on, Home to the start of
        // the one it starts on.
        {"End over two lines", 5, 10, named(KeyKind::End), 15, 15},
        {"Home over two lines", 10, 5, named(KeyKind::Home), 0, 0},
        {"Shift+End extends from the focus", 5, 10, named(KeyKind::End, SHIFT), 5, 15},
        {"Shift+Home extends from the focus", 10, 5, named(KeyKind::Home, SHIFT), 10, 0},
        {"Control+E", 0, 3, typed("e", CTRL), 7, 7},
        {"Control+A", 10, 12, typed("a", CTRL), 8, 8},
        // Left and Right still collapse a range to its own edge.
        {"Right", 0, 3, named(KeyKind::Right), 3, 3},
        {"Left", 0, 3, named(KeyKind::Left), 0, 0},
    };
    for (const auto& c : cases) {
        TextEdit e("abc def\nghi jkl");
        e.line_mode = LineMode::MultiLine;
        e.set_selection(c.anchor, c.focus);
        // No convention is passed, so these rows depend on the default being Linux.
        e.key(c.key);
        EXPECT_EQ(e.anchor, c.want_anchor) << c.name;
        EXPECT_EQ(e.focus, c.want_focus) << c.name;
    }
}

TEST(Keys, CopyCutAndChordsRespectSecrecy) {
    TextEdit e("hello world");
    e.set_selection(0, 5);
    auto out = e.key(command(U'c'));
    ASSERT_TRUE(out.copied);
    EXPECT_EQ(out.copied->view(), "hello");
    out = e.key(command(U'x'));
    // The copy must leave the selection as it was, since the cut takes the same five bytes.
    EXPECT_EQ(out.copied->view(), "hello");
    EXPECT_EQ(e.text(), " world");
    e.set_caret(0);
    EXPECT_FALSE(e.key(command(U'c')).copied) << "a caret copies nothing";

    TextEdit secret("hunter2");
    secret.set_secure(true);
    secret.line_mode = LineMode::SingleLine;
    // Selects everything first. A bare caret copies nothing in any editor, so without this step
    // the two checks below would pass for the wrong reason.
    secret.key(command(U'a'));
    EXPECT_FALSE(secret.key(command(U'c')).copied);
    EXPECT_FALSE(secret.key(command(U'x')).copied);
    // A cut that gives no copy must not delete the text either.
    EXPECT_EQ(secret.text(), "hunter2");

    // `from_parts` gives an editor that accepts formatting even with no marks, while the plain
    // constructor at the end of this test doesn't.
    TextEdit rich = TextEdit::from_parts("abc", {}, {});
    rich.set_selection(0, 3);
    EXPECT_TRUE(rich.format_chord(command(U'b')));
    EXPECT_FALSE(rich.format_chord(command(U'b', true))) << "Shift makes it another chord";
    // The mask has only the Italic bit, so the bold chord that worked above is now refused.
    rich.allowed_marks = 1u << static_cast<int>(MarkKind::Italic);
    EXPECT_FALSE(rich.format_chord(command(U'b'))) << "bold not allowed";
    EXPECT_TRUE(rich.format_chord(command(U'i')));
    TextEdit plain("abc");
    EXPECT_FALSE(plain.format_chord(command(U'b')));
}

TEST(Keys, UnlistedKeysAndModifiersKeepPendingMarks) {
    TextEdit e = TextEdit::from_parts("ab", {}, {});
    // With no range selected, the toggle marks no text and is kept as pending for what is typed
    // next.
    e.toggle_mark({MarkKind::Bold, {}});
    ASSERT_TRUE(e.pending);
    // None of these keys moves the caret or edits the text, so the pending marks still fit their
    // position.
    for (const auto& k : {named(KeyKind::PageUp), named(KeyKind::Escape), KeyEvent(Key::function(5), {}),
                          KeyEvent(Key::modifier(keys::ModifierKey::ShiftLeft, true), SHIFT)})
        e.key(k);
    EXPECT_TRUE(e.pending);
    // Pending marks belong to one caret position, so a caret movement drops them.
    e.key(named(KeyKind::Left));
    EXPECT_FALSE(e.pending);
}

} // namespace
} // namespace quarn::edit
