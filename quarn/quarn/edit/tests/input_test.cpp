// Typed text filtering by line mode and secrecy, the input method's composition and commit,
// the window's text events, and the display mapping of hidden and composed text.

#include <gtest/gtest.h>

#include "invariants.hpp"
#include "quarn/quarn/edit/ime/text_input.hpp"
#include "quarn/quarn/edit/text_edit.hpp"

namespace quarn::edit {
namespace {

using model::LineMode;
using model::MarkKind;
using testing::span;

constexpr LineMode UNBOUND = LineMode::Unbound, SINGLE = LineMode::SingleLine, MULTI = LineMode::MultiLine;

TEST(Filter, ByLineModeAndSecrecy) {
    // a, CR LF, b, lone CR, tab, C1 control, LINE SEPARATOR, DEL, e-acute.
    const std::string mixed = "a\r\nb\rc\td\xC2\x85"
                              "e\xE2\x80\xA8"
                              "f\x7F\xC3\xA9";
    struct Case {
        bool secure;
        LineMode mode;
        std::string_view kept;
        bool any_of_tab; // whether a lone tab counts
    };
    // Plain unbound and multi-line editors only turn CR LF into LF and keep even the lone CR and
    // the controls. A single-line editor drops line ends, tabs and controls, and so does a secure
    // unbound one. A secure multi-line editor keeps tabs and line ends, and turns the lone CR into
    // LF.
    const Case cases[] = {
        {false, UNBOUND,
         "a\nb\rc\td\xC2\x85"
         "e\xE2\x80\xA8"
         "f\x7F\xC3\xA9",
         true},
        {false, MULTI,
         "a\nb\rc\td\xC2\x85"
         "e\xE2\x80\xA8"
         "f\x7F\xC3\xA9",
         true},
        {false, SINGLE, "abcdef\xC3\xA9", false},
        {true, UNBOUND, "abcdef\xC3\xA9", false},
        {true, SINGLE, "abcdef\xC3\xA9", false},
        {true, MULTI, "a\nb\nc\tdef\xC3\xA9", true},
    };
    for (const auto& c : cases) {
        const std::string what =
            std::string(c.secure ? "secure " : "") + std::to_string(static_cast<int>(c.mode));
        EXPECT_EQ(filter_input(c.secure, c.mode, mixed).view(), c.kept) << what;
        EXPECT_TRUE(accepts_any(c.secure, c.mode, mixed)) << what;
        EXPECT_EQ(accepts_any(c.secure, c.mode, "\t"), c.any_of_tab) << what;
        EXPECT_EQ(accepts_any(c.secure, c.mode, "\r\n"), c.any_of_tab) << what;
        // Control characters alone are no reason to accept input, even in the plain multi-line
        // mode, where filter_input keeps a DEL that comes with other text.
        EXPECT_FALSE(accepts_any(c.secure, c.mode, std::string_view("\x01\x7F\xC2\x9F", 4))) << what;
        EXPECT_TRUE(accepts_any(c.secure, c.mode, "\xE2\x80\xA9")) << what << ": printable, though dropped";
    }
    // Ill-formed bytes never reach the model's UTF-8 text.
    EXPECT_EQ(filter_input(false, MULTI, "a\xFF\xC3").view(), "a\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_TRUE(contains_line_break("a\rb"));
    EXPECT_FALSE(contains_line_break("a\tb"));
}

TEST(Typing, TabByLineMode) {
    for (const auto mode : {SINGLE, MULTI}) {
        TextEdit e("ab");
        e.line_mode = mode;
        // The tab arrives as typed text and so meets the rules of the line mode. A new editor has
        // its caret at the end, which is why it lands after "ab".
        e.key(keys::KeyEvent(keys::Key::text("\t"), {}));
        EXPECT_EQ(e.text(), mode == SINGLE ? "ab" : "ab\t");
    }
}

TEST(InputMethod, PreeditThenCommitIsOneUndoEntry) {
    TextEdit e("ab");
    // Selects the "b", which the composition below covers and the commit replaces.
    e.set_selection(1, 2);
    e.ime(ime::Preedit{base::SecretString("ka"), true, 0, 2});
    EXPECT_EQ(e.text(), "ab") << "a composition isn't text";
    // The composed text is shown in place of the selection: "a" and then "ka". The "b" is out of
    // sight but still in the model.
    EXPECT_EQ(e.display().text.view(), "aka");
    e.ime(ime::Commit{base::SecretString("\xE3\x81\x8B")});
    EXPECT_FALSE(e.preedit);
    EXPECT_EQ(e.text(), "a\xE3\x81\x8B");
    // The caret follows the committed character, which takes three bytes from offset 1.
    EXPECT_EQ(e.focus, 4u);
    // Removing the "b" and inserting the new text count as one step, so a single undo brings back
    // "ab".
    EXPECT_EQ(e.history->undo.size(), 1u);
    e.undo();
    EXPECT_EQ(e.text(), "ab");
    // Enter does nothing and Escape reports nothing while a composition runs.
    e.ime(ime::Preedit{base::SecretString("x"), false, 0, 0});
    const auto enter = e.key(keys::KeyEvent(keys::Key::named(keys::KeyKind::Enter), {}));
    const auto escape = e.key(keys::KeyEvent(keys::Key::named(keys::KeyKind::Escape), {}));
    EXPECT_FALSE(enter.submit);
    EXPECT_FALSE(escape.escape);
    // An empty composition is how the input method says that it has ended, so no preedit is left
    // behind.
    e.ime(ime::Preedit{base::SecretString(""), false, 0, 0});
    EXPECT_FALSE(e.preedit);
}

TEST(InputMethod, SecureFieldsTakeKeysNotCommits) {
    TextEdit e("");
    e.set_secure(true);
    e.line_mode = SINGLE;
    // A secure editor ignores both the composition and the commit, so the text stays empty until
    // the keys below.
    e.ime(ime::Preedit{base::SecretString("x"), false, 0, 0});
    EXPECT_FALSE(e.preedit);
    e.ime(ime::Commit{base::SecretString("pw")});
    EXPECT_EQ(e.text(), "");
    // The window's text events outside a composition arrive as keys, which a password takes.
    ime::TextInput input;
    for (const std::string_view ch : {"p", "w"}) {
        auto routed = input.input(ch);
        // std::get throws on the wrong alternative, so the kind is checked before it is taken.
        ASSERT_TRUE(std::holds_alternative<keys::KeyEvent>(routed));
        e.key(std::get<keys::KeyEvent>(routed));
    }
    EXPECT_EQ(e.text(), "pw");
}

TEST(InputMethod, WindowEventsBecomeKeysOrCommits) {
    ime::TextInput input;
    // A composition: the caret and selection arrive in characters and become bytes.
    auto pre = input.editing("\xC3\xA9"
                             "ab",
                             1, 2);
    // The arguments are a start and a length in characters. The first character takes two bytes,
    // so character 1 is byte 2, and two more letters end at byte 4.
    ASSERT_TRUE(std::holds_alternative<ime::Preedit>(pre));
    const auto& p = std::get<ime::Preedit>(pre);
    EXPECT_EQ(p.cursor_start, 2u);
    EXPECT_EQ(p.cursor_end, 4u);
    EXPECT_TRUE(input.composing());
    // Text that arrives during a composition is its result: it becomes a commit and closes the
    // composition.
    auto ended = input.input("\xC3\xA9");
    ASSERT_TRUE(std::holds_alternative<ime::Ime>(ended));
    EXPECT_TRUE(std::holds_alternative<ime::Commit>(std::get<ime::Ime>(ended)));
    EXPECT_FALSE(input.composing());
    // A cancelled composition (empty editing text) leaves typing as keys.
    input.editing("k", 1, 0);
    input.editing("", 0, 0);
    EXPECT_TRUE(std::holds_alternative<keys::KeyEvent>(input.input("z")));
}

TEST(InputMethod, BindingKeyReportsChanges) {
    std::optional<std::string> bound;
    struct Step {
        std::optional<std::string_view> key;
        bool changed;
    };
    // No key and an empty key are different states, so going from one to the other is a change,
    // while giving the same key twice is not.
    const Step steps[] = {{std::nullopt, false}, {"a", true},           {"a", false}, {"b", true},
                          {std::nullopt, true},  {std::nullopt, false}, {"", true},   {"", false}};
    int i = 0;
    for (const auto& s : steps) {
        EXPECT_EQ(ime::set_input_binding_key(bound, s.key), s.changed) << "step " << i;
        EXPECT_EQ(bound.has_value(), s.key.has_value()) << "step " << i++;
    }
}

// Makes a secure editor that already holds text, with its line mode set first. The mode decides
// how the text is hidden: a bullet per character on a single line, a block of fixed length in a
// multi-line editor.
TextEdit hidden(std::string_view text, LineMode mode) {
    TextEdit e(text);
    e.line_mode = mode;
    e.set_secure(true);
    return e;
}

TEST(Display, HiddenTextMapping) {
    // e-acute then a: two bullets; byte 2 shows at 3 and display 3 is byte 2.
    auto e = hidden("\xC3\xA9"
                    "a",
                    SINGLE);
    EXPECT_EQ(e.display().text.view(), "\xE2\x80\xA2\xE2\x80\xA2");
    // A bullet takes three bytes, so the end of the first character is byte 2 in the model and
    // byte 3 on display.
    EXPECT_EQ(e.model_to_display(2), 3u);
    EXPECT_EQ(e.display_to_model(3), 2u);
    EXPECT_EQ(e.display_to_model(4), 2u) << "rounded down to a bullet";
    // Offsets past the end stop at the end of the text, which is 3 bytes long here.
    EXPECT_EQ(e.display_to_model(99), 3u);
    EXPECT_EQ(e.display_selection_range(0, 3), (std::pair<std::uint64_t, std::uint64_t>{0, 6}));

    auto secret = hidden(std::string(100, 'x'), MULTI);
    const auto shown = secret.display();
    // Twelve bullets of three bytes for 100 letters, so the display doesn't give away the length.
    EXPECT_EQ(shown.text.size(), 36u);
    // No bullet in the block stands for a certain character, so a display offset at the start,
    // inside or past the block maps to the end of the text.
    for (const std::uint64_t d : {0u, 5u, 36u, 1000u})
        EXPECT_EQ(secret.display_to_model(d), 100u);
    EXPECT_EQ(secret.model_to_display(3), 36u);
    // For the same reason a selection shows as all or nothing: an empty one covers no bullets, and
    // 0 to 4 covers all 36 bytes.
    EXPECT_EQ(secret.display_selection_range(4, 4), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    EXPECT_EQ(secret.display_selection_range(0, 4), (std::pair<std::uint64_t, std::uint64_t>{0, 36}));
    EXPECT_EQ(hidden("", MULTI).display_selection_range(0, 4),
              (std::pair<std::uint64_t, std::uint64_t>{0, 0}));

    auto revealed = hidden("abc", SINGLE);
    revealed.revealed = true;
    // Revealed text is shown as it is, so offsets stay the same and are only clipped, here from 9
    // to 3.
    EXPECT_EQ(revealed.display_selection_range(1, 9), (std::pair<std::uint64_t, std::uint64_t>{1, 3}));
    EXPECT_EQ(revealed.model_to_display(9), 3u);
}

TEST(Display, RangesAroundAComposition) {
    TextEdit e(std::string(30, 'x'));
    e.set_selection(10, 15);
    e.preedit = model::Preedit{base::SecretString("ab"), std::nullopt};
    using R = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    // The two composed bytes stand in for the five selected ones, so what follows moves back by
    // three: 15 to 20 shows at 12 to 17. The range is split in two because the composition between
    // them is not part of the model.
    EXPECT_EQ(e.display_ranges(0, 20), (R{{0, 10}, {12, 17}}));
    EXPECT_EQ(e.display_ranges(0, 10), (R{{0, 10}}));
    EXPECT_EQ(e.display_ranges(15, 20), (R{{12, 17}}));
    // This range lies wholly inside the covered selection, so nothing of it is on display.
    EXPECT_EQ(e.display_ranges(11, 14), R{});
}

TEST(Display, ConcealAndSelectedHtml) {
    auto e = hidden("pass", MULTI);
    e.revealed = true;
    e.conceal();
    EXPECT_FALSE(e.revealed);
    // Unlike hiding, which changes only the display, conceal overwrites the text itself with the
    // block of bullets, so the old text can't be read back from the model.
    EXPECT_EQ(e.text().size(), 36u);
    EXPECT_EQ(e.text().find("pass"), std::string_view::npos);
    auto line = hidden("\xC3\xA9z", SINGLE);
    line.conceal();
    // On a single line the replacement has one bullet per character, not per byte: the three bytes
    // here give two bullets.
    EXPECT_EQ(line.text(), "\xE2\x80\xA2\xE2\x80\xA2");
    TextEdit plain("abc");
    plain.conceal();
    EXPECT_EQ(plain.text(), "abc") << "only secure editors conceal";

    auto rich = TextEdit::from_parts("bold text", {span(MarkKind::Bold, 0, 4)}, {});
    rich.set_caret(2);
    // A caret selects nothing, so there is no HTML to give.
    EXPECT_FALSE(rich.selected_html());
    rich.set_selection(0, 9);
    ASSERT_TRUE(rich.selected_html());
    EXPECT_NE(rich.selected_html()->view().find("bold"), std::string_view::npos);
    auto secret = hidden("abc", SINGLE);
    secret.set_selection(0, 3);
    // A secure editor gives no HTML even with all of its text selected, or copying would carry the
    // hidden text out.
    EXPECT_FALSE(secret.selected_html());
}

} // namespace
} // namespace quarn::edit
