/*
 * Turns a constant table of commands into menu bar items, in table order. An item has no logic of
 * its own: its action makes a key event from the first binding of its shortcut and passes it to
 * the app's on_key, so a command's behaviour is changed there and not here.
 */
#include "app/view/menus.hpp"

#include <cstdint>
#include <string>

#include "app/keys/table.hpp"
#include "app/state/app.hpp"
#include "quarn/quarn/el/el_tx.hpp"

namespace kestrin_desktop::view {

namespace nm = quarn::native_menu;

namespace {

struct Command {
    const char* id;
    const char* title;
    std::uint8_t shortcut;
    const char* menu; // none: the application menu
    bool separator_before = false;
};

// Entries are emitted in this order, so it sets the order within a menu: View gets five items and
// two separators.
constexpr Command COMMANDS[] = {
    {"kestrin.settings", "Settings…", keys::SETTINGS, nullptr},
    {"kestrin.new-card", "New Card", keys::NEW_CARD, "File"},
    {"kestrin.sidebar", "Show or Hide Sidebar", keys::TOGGLE_SIDEBAR, "View"},
    {"kestrin.grid-view", "Grid View", keys::GRID_VIEW, "View", true},
    {"kestrin.list-view", "List View", keys::LIST_VIEW, "View"},
    {"kestrin.column-view", "Column View", keys::COLUMN_VIEW, "View"},
    {"kestrin.history", "Card History", keys::HISTORY, "View", true},
    {"kestrin.shortcuts", "Keyboard Shortcuts", keys::SHORTCUTS, "Help"},
};

} // namespace

std::vector<nm::MenuItem> command_menu_items() {
    std::vector<nm::MenuItem> out;
    for (const Command& c : COMMANDS) {
        const nm::Placement where = c.menu ? nm::Placement::menu(c.menu) : nm::Placement::app_menu();
        // The separator takes the same placement as its item and has to be pushed first to stand
        // above it.
        if (c.separator_before)
            out.push_back(nm::MenuItem::separator_in(where));
        nm::MenuItem item;
        item.id = c.id;
        item.title = c.title;
        item.placement = where;
        // A chord without Ctrl or Super ("?") is no menu chord: the item shows none.
        if (auto chord = quarn::shortcuts::parse::Shortcut::from_str(keys::shortcut_chord(c.shortcut)))
            if (chord->require_modifier())
                item.shortcut = *chord;
        // The chord itself reaches the window first, which does what the item does.
        item.window_first = true;
        // The action runs long after this loop, so it keeps the id by value. The binding is looked
        // up when the item is chosen, and front() needs the shortcut to have at least one.
        const std::uint8_t id = c.shortcut;
        item.action = [id](nm::StateRef s, quarn::el_tx::Tx& tx) {
            if (s.as<state::App>().on_key(keys::binding_event(keys::by_id(id).bindings.front()), tx))
                tx.changed = true;
        };
        out.push_back(std::move(item));
    }
    return out;
}

} // namespace kestrin_desktop::view
