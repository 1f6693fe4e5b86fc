// The program's commands in the menu bar: each shows the chord the rest of the program shows
// for it, and picking it does what the chord does.

#include <gtest/gtest.h>

#include <string>

#include "app/keys/table.hpp"
#include "app/state/app.hpp"
#include "app/view/menus.hpp"
#include "quarn/quarn/el/el_tx.hpp"

namespace {

using kestrin_desktop::bridge::CoreHandle;
using kestrin_desktop::bridge::Fixture;
using kestrin_desktop::state::App;
namespace keys = kestrin_desktop::keys;
namespace nm = quarn::native_menu;
namespace state = kestrin_desktop::state;

// Both the moment the sample library is built for and the time its clock returns, so the two agree
// and a run does not depend on the real date.
constexpr std::int64_t TODAY = 1'773'144'000'000;

// Decks are loaded before one is selected, because decks.front() needs a filled list. The program
// is returned by value, so a test owns its own copy of the state.
App lived_in() {
    Fixture f = Fixture::lived_in(TODAY);
    f.clock = [] { return TODAY; };
    App app(CoreHandle::fixture(std::move(f)), quarn::prefs::Prefs::at(std::nullopt));
    app.load();
    app.select_deck(app.decks.front().deck.id);
    return app;
}

// The result points into `items`, so the caller keeps that vector in a local. An unknown id
// records a failure but does not stop the test: the first item is returned instead, which requires
// a list that is not empty.
const nm::MenuItem& item(const std::vector<nm::MenuItem>& items, std::string_view id) {
    for (const nm::MenuItem& i : items)
        if (i.id == id)
            return i;
    ADD_FAILURE() << "no menu item " << id;
    return items.front();
}

// Runs the action directly on the program's state, with no menu bar or window. The transaction is
// local to the call, so tests look at what changed in `app`.
void pick(const nm::MenuItem& i, App& app) {
    quarn::el_tx::Tx tx;
    i.action(nm::StateRef::of(app), tx);
}

TEST(Menus, CommandsShowTheirChordsWhereTheyAre) {
    const auto items = kestrin_desktop::view::command_menu_items();
    EXPECT_FALSE(nm::validate(items)) << "the registry takes them";
    struct Case {
        const char* id;
        const char* menu; // empty: the application menu
        const char* chord;
    };
    const Case cases[] = {
        {"kestrin.settings", "", "Ctrl+,"},     {"kestrin.new-card", "File", "Ctrl+N"},
        {"kestrin.sidebar", "View", "Ctrl+\\"}, {"kestrin.list-view", "View", "Ctrl+2"},
        {"kestrin.history", "View", "Ctrl+Y"},  {"kestrin.shortcuts", "Help", ""},
    };
    for (const Case& c : cases) {
        const nm::MenuItem& i = item(items, c.id);
        // Null when the item is placed by another alternative than a named menu; that reads as ""
        // below and matches the Settings row.
        const auto* menu = std::get_if<nm::Placement::Menu>(&i.placement.where);
        EXPECT_EQ(menu ? menu->title : "", c.menu) << c.id;
        // An item without a shortcut compares as "", which is how the Help row states that it
        // shows no chord.
        EXPECT_EQ(i.shortcut ? i.shortcut->label() : "", c.chord) << c.id;
        EXPECT_TRUE(i.window_first) << c.id << ": the chord must reach the window first";
    }
}

TEST(Menus, PickingACommandDoesWhatItsChordDoes) {
    const auto items = kestrin_desktop::view::command_menu_items();
    App app = lived_in();
    pick(item(items, "kestrin.shortcuts"), app);
    EXPECT_TRUE(app.shortcuts_open);
    pick(item(items, "kestrin.shortcuts"), app);
    EXPECT_FALSE(app.shortcuts_open) << "picked again, it closes the list as ? does";

    // Compared with the value before the pick, so the check holds whichever way the sidebar
    // starts.
    const bool open = app.sidebar.open;
    pick(item(items, "kestrin.sidebar"), app);
    EXPECT_NE(app.sidebar.open, open);

    pick(item(items, "kestrin.list-view"), app);
    EXPECT_EQ(app.view, state::CardsView::List);

    pick(item(items, "kestrin.settings"), app);
    EXPECT_TRUE(app.settings);
}

} // namespace
