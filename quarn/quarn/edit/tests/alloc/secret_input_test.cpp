// Typed, composed, pasted and copied text may be a password: every buffer that held it is
// zeroed before it goes back to the allocator, whichever way it reached the field.
#include <gtest/gtest.h>

#include "quarn/quarn/edit/text_edit.hpp"
#include "quarn/quarn/el/tests/alloc/checking_allocator.hpp"

namespace quarn::edit {
namespace {

namespace alloc = quarn::el::checking_allocator;
using keys::Key;
using keys::KeyEvent;
using keys::Modifier;

// At 28 bytes it outgrows the inline buffer of the common std::string implementations, so a plain
// copy goes through the allocator and can be seen.
constexpr std::string_view SECRET = "correct-horse-battery-staple";

struct Case {
    std::string_view name;
    void (*run)();
};

// Selecting all and pressing Backspace makes the field give up its text while the editor still
// lives; the copy command is tried before that.
void typed_into_secure_field() {
    TextEdit e;
    e.set_secure(true);
    e.line_mode = model::LineMode::SingleLine;
    e.key(KeyEvent(Key::text(SECRET), {}));
    e.key(KeyEvent(Key::command(U'a'), {Modifier::Command}));
    e.key(KeyEvent(Key::command(U'c'), {Modifier::Command}));
    e.key(KeyEvent(Key::named(keys::KeyKind::Backspace), {}));
}

// Both outcomes live until the function returns, so the copied text they hold is released within
// the watched run.
void copied_and_cut() {
    TextEdit e(SECRET);
    e.set_selection(0, SECRET.size());
    KeyOutcome copy = e.key(KeyEvent(Key::command(U'c'), {Modifier::Command}));
    KeyOutcome cut = e.key(KeyEvent(Key::command(U'x'), {Modifier::Command}));
    EXPECT_TRUE(copy.copied && cut.copied);
}

// The secret has no line ends, so each mode must hand it back unchanged.
void filtered() {
    for (const auto mode :
         {model::LineMode::Unbound, model::LineMode::SingleLine, model::LineMode::MultiLine}) {
        base::SecretString kept = filter_input(true, mode, SECRET);
        EXPECT_EQ(kept.view(), SECRET);
    }
}

// A composition can end by being replaced, committed or cleared. The ordinary editor goes through
// all three, the secure one through a commit.
void composed_and_committed() {
    TextEdit e("x");
    e.ime(ime::Preedit{base::SecretString(SECRET), true, 0, 2});
    e.ime(ime::Preedit{base::SecretString(SECRET), false, 0, 0});
    e.ime(ime::Commit{base::SecretString(SECRET)});
    e.ime(ime::Preedit{base::SecretString(SECRET), false, 0, 0});
    e.clear_preedit();
    TextEdit secure("");
    secure.set_secure(true);
    secure.ime(ime::Preedit{base::SecretString(SECRET), false, 0, 0});
    secure.ime(ime::Commit{base::SecretString(SECRET)});
}

void pasted_flat_and_structured() {
    // Built in a SecretString because the test's own buffers are watched too: a plain string would
    // count as a dirty free.
    base::SecretString html("<p>");
    for (const std::string_view piece :
         {SECRET, std::string_view("</p><p><b>"), SECRET, std::string_view("</b></p>")})
        html.append(piece);
    TextEdit line = TextEdit::from_parts("", {}, {});
    line.line_mode = model::LineMode::SingleLine;
    line.paste_html(html.view(), std::nullopt);
    line.paste(SECRET);
    TextEdit multi = TextEdit::from_parts("", {}, {});
    multi.line_mode = model::LineMode::MultiLine;
    multi.paste_html(html.view(), std::nullopt);
    // Exporting a selection builds new HTML from the pasted text, one more buffer that has to be
    // zeroed.
    multi.set_selection(0, 10);
    (void)multi.selected_html();
}

TEST(SecretInput, ReleasedInputLeavesNoTextBehind) {
    const Case cases[] = {
        {"typed into a secure field", typed_into_secure_field},
        {"copied and cut", copied_and_cut},
        {"filtered", filtered},
        {"composed and committed", composed_and_committed},
        {"pasted flat and structured", pasted_flat_and_structured},
    };
    for (const auto& c : cases) {
        alloc::watch(SECRET);
        // The editors are locals of the case, so they have been destroyed by the time the count is
        // read.
        c.run();
        EXPECT_EQ(alloc::dirty_frees(), 0) << c.name;
        alloc::watch({});
    }
}

// Without this control, a count of zero above could also mean that the allocator notices nothing.
TEST(SecretInput, TheCheckSeesAPlainCopy) {
    alloc::watch(SECRET);
    { std::string plain(SECRET); }
    EXPECT_EQ(alloc::dirty_frees(), 1) << "the checking allocator must catch an unzeroed buffer";
    alloc::watch({});
}

} // namespace
} // namespace quarn::edit
