// The window's key routing over the state: dialogs take their keys first, the history key
// finds its card, the sidebar keys flip the pane, and nothing is used before the core is ready.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/state/app.hpp"
#include "quarn/quarn/el/el_tx.hpp"

namespace {

using kestrin_desktop::bridge::CoreHandle;
using kestrin_desktop::bridge::Fixture;
using kestrin_desktop::state::App;
using kestrin_desktop::state::Starting;
using quarn::keys::Key;
using quarn::keys::KeyEvent;
using quarn::keys::KeyKind;
using quarn::keys::Modifier;
using quarn::keys::Modifiers;

// Given to the sample data as its date and as its clock, so the cases don't depend on the real
// time.
constexpr std::int64_t NOW = 1'773'144'000'000;

// A loaded state with a selected deck and an open sidebar, which the cases below take as their
// starting point.
App lived_in() {
    Fixture f = Fixture::lived_in(NOW);
    f.clock = [] { return NOW; };
    App app(CoreHandle::fixture(std::move(f)), quarn::prefs::Prefs::at(std::nullopt));
    app.load();
    return app;
}

// A typed character. The modifiers default to none, so a case can send "?" with Shift or without;
// both are expected to work.
KeyEvent text(std::string_view t, Modifiers m = {}) { return KeyEvent(Key::text(t), m); }
// A shortcut with Command and Logo set together. Shift is a separate argument because it decides
// the meaning: ⇧⌘B toggles the sidebar while ⌘B must not.
KeyEvent command(char32_t c, bool shift = false) {
    return KeyEvent(Key::command(c), {(Modifier::Command | Modifier::Logo).with(Modifier::Shift, shift)});
}
KeyEvent esc() { return KeyEvent(Key::named(KeyKind::Escape), {}); }

TEST(AppKeys, RoutesKeysByWhatIsOpen) {
    struct Case {
        const char* what;
        // Brings the loaded state into the situation of the case by setting fields directly or by
        // calling its commands.
        std::function<void(App&)> setup;
        KeyEvent key;
        // What on_key must return: true if the window took the key, false if it is left for
        // others, such as a focused text field.
        bool used;
        std::function<bool(const App&)> after;
    };
    const Case cases[] = {
        {"? opens the shortcut list", [](App&) {}, text("?", {Modifier::Shift}), true,
         [](const App& a) { return a.shortcuts_open; }},
        {"? closes it again", [](App& a) { a.shortcuts_open = true; }, text("?"), true,
         [](const App& a) { return !a.shortcuts_open; }},
        {"Esc closes it", [](App& a) { a.shortcuts_open = true; }, esc(), true,
         [](const App& a) { return !a.shortcuts_open; }},
        {"other keys leave it open and do nothing", [](App& a) { a.shortcuts_open = true; }, command('\\'),
         false, [](const App& a) { return a.shortcuts_open && a.sidebar.open; }},
        {"Esc closes the update dialog", [](App& a) { a.update_dialog_open = true; }, esc(), true,
         [](const App& a) { return !a.update_dialog_open; }},
        {"the update dialog takes no other key", [](App& a) { a.update_dialog_open = true; }, text("?"),
         false, [](const App& a) { return a.update_dialog_open && !a.shortcuts_open; }},
        {"⌘\\ hides the sidebar", [](App&) {}, command('\\'), true,
         [](const App& a) { return !a.sidebar.open; }},
        {"⇧⌘B shows it again", [](App& a) { a.sidebar.set_open(false); }, command('b', true), true,
         [](const App& a) { return a.sidebar.open; }},
        {"⌘B alone is the editor's bold, not the sidebar", [](App&) {}, command('b'), false,
         [](const App& a) { return a.sidebar.open; }},
        {"the kit's own ⌃⌘S toggles too", [](App&) {},
         KeyEvent(Key::command('s'), {Modifier::Command | Modifier::Control | Modifier::Logo}), true,
         [](const App& a) { return !a.sidebar.open; }},
        {"first run keeps the sidebar shut", [](App& a) { a.first_run = true, a.sidebar.set_open(false); },
         command('\\'), false, [](const App& a) { return !a.sidebar.open; }},
        {"a pane opened from a peek stays pinned",
         [](App& a) { a.sidebar.set_open(false), a.sidebar.peek = quarn_kit::shell::pane::Peek::FloatingIn; },
         command('\\'), true,
         [](const App& a) {
             // Open alone isn't enough: the pane was floating in from a peek, and it has to end as
             // pinned.
             return a.sidebar.open && a.sidebar.peek == quarn_kit::shell::pane::Peek::Pinned;
         }},
        {"nothing before the core is ready", [](App& a) { a.startup.phase = Starting::Phase::Waiting; },
         text("?"), false, [](const App& a) { return !a.shortcuts_open; }},
        {"⌘Y in Grid view with nothing selected", [](App&) {}, command('y'), false,
         [](const App& a) { return !a.history; }},
        {"⌘Y opens the selected card's history", [](App& a) { a.select_card(a.cards.at(1).card.id); },
         command('y'), true,
         [](const App& a) { return a.history && a.history_card_id == a.cards.at(1).card.id; }},
        {"⌘Y in Column view takes the first card",
         [](App& a) { a.view = kestrin_desktop::state::CardsView::Column; }, command('y'), true,
         [](const App& a) { return a.history && a.history_card_id == a.cards.at(0).card.id; }},
        {"⌘Y closes an open history", [](App& a) { a.open_history(a.cards.at(0).card.id); }, command('y'),
         true, [](const App& a) { return !a.history; }},
        {"Esc closes the editor", [](App& a) { a.editor.emplace(); }, esc(), true,
         [](const App& a) { return !a.editor; }},
        {"⌘N opens a new card in the selected deck", [](App&) {}, command('n'), true,
         [](const App& a) { return a.editor && !a.editor->card_id && a.editor->deck_id == *a.deck; }},
        {"⌘N without a deck says so", [](App& a) { a.deck.reset(); }, command('n'), true,
         [](const App& a) { return !a.editor && a.error == "Add a deck first"; }},
        {"⌘N doesn't replace an open editor", [](App& a) { a.open_editor(a.cards.at(0).card.id); },
         command('n'), false, [](const App& a) { return a.editor && a.editor->card_id; }},
        {"⌘Return saves the editor", [](App& a) { a.open_editor(a.cards.at(0).card.id); },
         KeyEvent(Key::named(KeyKind::Enter), {Modifier::Command | Modifier::Logo}), true,
         [](const App& a) { return !a.editor; }},
        {"? does nothing while the editor is open", [](App& a) { a.editor.emplace(); }, text("?"), false,
         [](const App& a) { return a.editor && !a.shortcuts_open; }},
        {"Option never matches", [](App&) {}, text("?", {Modifier::Alt}), false,
         [](const App& a) { return !a.shortcuts_open; }},
    };
    for (const auto& c : cases) {
        // A fresh state for each case, since many of them leave a dialog, an editor or a history
        // open.
        App app = lived_in();
        // Some setups take the card at index 1, so fewer than two cards would throw there; this
        // stops with a clear failure instead.
        ASSERT_GE(app.cards.size(), 2u);
        c.setup(app);
        // on_key needs somewhere to put its effects. They aren't checked here, only the answer and
        // the state afterwards.
        quarn::el_tx::Tx tx;
        EXPECT_EQ(app.on_key(c.key, tx), c.used) << c.what;
        // Checked even if the answer above was wrong, so one run shows both what was returned and
        // what the key did.
        EXPECT_TRUE(c.after(app)) << c.what;
    }
}

} // namespace
