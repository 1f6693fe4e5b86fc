/*
 * Turns a stream of bounded random numbers into an editor and then into actions on it. `field`
 * builds the starting editor, and each `step` picks one action, applies it and returns its
 * outcome, with `key`, `ime_event` and `text` drawing the details. Every choice goes through
 * `below`, so the draws themselves are the script: adding, removing or moving one changes what
 * follows it for the same seed.
 */
#pragma once
// Random scripts of what reaches a focused text field: keys with any modifiers, input-method
// events and pastes of plain text and HTML, over multi-byte text with pills, every block kind
// and line mode, secure or not. Drawn from any source of numbers, so that the seeded property
// tests and the fuzz target replay the same kinds of script.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/edit/text_edit.hpp"

namespace quarn::edit::testing {

// Each piece is complete UTF-8, so joining them never leaves half a character. Joining can still
// form new clusters, such as "\r" followed by "\n".
inline constexpr std::string_view SCRIPT_PIECES[] = {
    "a",
    "b",
    " ",
    "\t",
    "\n",
    "\r\n",
    "\r",
    "\xC3\xA9",
    "e\xCC\x81",
    "\xE2\x82\xAC",
    "\xF0\x9F\x98\x80",
    "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",
    "\xE1\x84\x80\xE1\x85\xA1",
    "\xE2\x80\xA8",
    "\x7F",
    "\xC2\x85",
    "xy z",
};

inline constexpr std::string_view SCRIPT_HTML[] = {
    "<p>a</p><p><b>b</b></p>",
    "<ul><li>one</li><li><i>two</i><ul><li>deep</li></ul></li></ul>",
    "<blockquote>q<br>r</blockquote><pre><code>x = 1\ny</code></pre>",
    "see <span data-pill=\"t1\">#t1</span> and <a href=\"https://e.org\">link</a>",
    "<ol><li>\xC3\xA9</li></ol>  <s>gone</s><u>u</u><code>c</code>",
    "   ",
    "<p>\xF0\x9F\x98\x80<b>bold <i>both</i></b></p>\n<p></p>",
};

class Script {
  public:
    // `below(n)` gives a number in [0, n) (0 when n is 0).
    explicit Script(std::function<std::uint64_t(std::uint64_t)> below) : below_(std::move(below)) {}

    // The modulo holds the bound even if the source ignores its argument. For n = 0 the source
    // isn't called, so no number is used up.
    std::uint64_t below(std::uint64_t n) { return n ? below_(n) % n : 0; }
    // `below(100)` gives 0 to 99, so 0 percent is never true and 100 percent always is. Each call
    // takes one draw.
    bool chance(int percent) { return static_cast<int>(below(100)) < percent; }

    // The limit counts pieces, not bytes, and both 0 and `max_pieces` can come up. The longest
    // piece has 8 bytes, so `text(2)` returns between 0 and 16 bytes.
    std::string text(int max_pieces) {
        std::string s;
        for (auto n = below(static_cast<std::uint64_t>(max_pieces) + 1); n > 0; --n)
            s += SCRIPT_PIECES[below(std::size(SCRIPT_PIECES))];
        return s;
    }

    // A fresh field: rich or plain, any line mode, secure (and maybe revealed) or not, with
    // random blocks, marks and pills.
    TextEdit field() {
        const std::string t = text(12);
        std::vector<model::MarkSpan> marks;
        for (auto n = below(5); n > 0; --n) {
            // These are raw byte offsets: they may fall inside a character or be equal, which
            // makes an empty mark. Only their order is put right here; the rest is left to the
            // editor.
            const auto a = below(t.size() + 1), b = below(t.size() + 1);
            const auto kind = static_cast<model::MarkKind>(below(model::MARK_KIND_COUNT));
            const std::string value = kind == model::MarkKind::Pill   ? (chance(50) ? "p1" : "p2")
                                      : kind == model::MarkKind::Link ? "https://e.org"
                                                                      : "";
            marks.push_back({kind, value, std::min(a, b), std::max(a, b)});
        }
        std::vector<model::Block> blocks;
        // One block per paragraph, so the list has the length the model expects. Depths run from 0
        // to 3.
        for (auto n = count_newlines(t) + 1; n > 0; --n)
            blocks.push_back({static_cast<model::BlockKind>(below(model::BLOCK_KIND_COUNT)),
                              static_cast<std::uint8_t>(below(4))});
        TextEdit e = TextEdit::from_parts(t, marks, blocks);
        e.rich = chance(70);
        e.line_mode = static_cast<model::LineMode>(below(3));
        // `revealed` is drawn only for a secure field, so the number of draws depends on this
        // branch.
        if (chance(20)) {
            e.set_secure(true);
            e.revealed = chance(30);
        }
        // Bit n of the mask allows the mark kind with value n, and a draw of 0 allows none.
        if (chance(20))
            e.allowed_marks = static_cast<std::uint16_t>(below(128));
        // The settings above were written after `from_parts` had built the model, and a narrower
        // `allowed_marks` can forbid marks already in it. The restore here makes the field valid
        // before the first step.
        e.sync_invariants();
        return e;
    }

    keys::KeyEvent key() {
        using keys::Key;
        using keys::KeyKind;
        // One draw per flag, in this order, so a seed replays the same script.
        const bool shift = chance(25), command = chance(15), alt = chance(15), control = chance(10);
        // Logo reuses the Command draw, so the two are either both set or both clear.
        keys::Modifiers m = keys::Modifiers()
                                .with(keys::Modifier::Shift, shift)
                                .with(keys::Modifier::Command, command)
                                .with(keys::Modifier::Alt, alt)
                                .with(keys::Modifier::Control, control)
                                .with(keys::Modifier::Logo, command);
        switch (below(5)) {
        case 0:
        case 1: {
            // Left, Right and Backspace are listed twice, so each comes up in 2 of 15 draws.
            static constexpr KeyKind NAMED[] = {
                KeyKind::Enter, KeyKind::Backspace, KeyKind::Delete, KeyKind::Left,  KeyKind::Right,
                KeyKind::Up,    KeyKind::Down,      KeyKind::Home,   KeyKind::End,   KeyKind::PageUp,
                KeyKind::Tab,   KeyKind::Escape,    KeyKind::Left,   KeyKind::Right, KeyKind::Backspace,
            };
            return keys::KeyEvent(Key::named(NAMED[below(std::size(NAMED))]), m);
        }
        case 2: {
            static constexpr std::string_view COMMANDS = "abcixuzyq";
            // The Shift, Alt and Control drawn above stay in place, so commands with extra
            // modifiers come up too.
            m |= keys::Modifier::Command | keys::Modifier::Logo;
            return keys::KeyEvent(Key::command(static_cast<char32_t>(COMMANDS[below(COMMANDS.size())])), m);
        }
        case 3: {
            // The Control bindings and their near misses.
            static constexpr std::string_view LETTERS = "abdefhknpqAK";
            m.set(keys::Modifier::Control);
            return keys::KeyEvent(Key::text(std::string(1, LETTERS[below(LETTERS.size())])), m);
        }
        default:
            // Four times in five the modifiers drawn above are dropped for at most Shift, so
            // ordinary typing stays common. The text may be empty or hold line endings.
            return keys::KeyEvent(Key::text(text(2)),
                                  chance(80) ? keys::Modifiers().with(keys::Modifier::Shift, chance(20)) : m);
        }
    }

    ime::Ime ime_event() {
        switch (below(5)) {
        case 0:
            return ime::Enabled{};
        case 1:
            return ime::Disabled{};
        case 2:
        case 3: {
            const std::string t = text(2);
            // The cursor range may run past the text on purpose. For 3 bytes of text the start is
            // 0 to 4 and the end at most 6.
            const auto a = static_cast<std::uint32_t>(below(t.size() + 2));
            return ime::Preedit{base::SecretString(t), chance(50), a,
                                a + static_cast<std::uint32_t>(below(3))};
        }
        default:
            return ime::Commit{base::SecretString(text(2))};
        }
    }

    // One step on the field; returns the outcome.
    KeyOutcome step(TextEdit& e, const LineLayout* layout = nullptr) {
        // Drawn on every step, though only the key case uses it.
        const auto convention = chance(50) ? keys::Convention::Linux : keys::Convention::Mac;
        // Cases 4 to 9 reach the default, so six steps in ten are keys.
        switch (below(10)) {
        case 0:
            return e.ime(ime_event());
        case 1:
            return e.paste(text(4));
        case 2: {
            const std::string plain = text(3);
            const std::string_view html = SCRIPT_HTML[below(std::size(SCRIPT_HTML))];
            // `alt` is a view into `plain`, which must therefore outlive the paste call.
            const std::optional<std::string_view> alt =
                chance(50) ? std::optional<std::string_view>(plain) : std::nullopt;
            return chance(50) ? e.paste_html(html, alt) : e.paste_html_with_pills(html, alt);
        }
        case 3:
            // Either end may lie one past the end of the text or inside a character, so the editor
            // has to clamp and snap.
            e.set_selection(below(e.text().size() + 2), below(e.text().size() + 2));
            return {};
        default:
            return e.key(key(), layout, convention);
        }
    }

  private:
    std::function<std::uint64_t(std::uint64_t)> below_;
};

} // namespace quarn::edit::testing
