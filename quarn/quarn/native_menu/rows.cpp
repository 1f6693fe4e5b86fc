/*
 * Turns a stretch of a menu's entries into a list of titles or a list of action names. Both lists
 * come from the same walk, so for one menu and range, position n in each describes the same entry.
 */
#include "quarn/quarn/native_menu/rows.hpp"

#include <algorithm>

#include "quarn/quarn/native_menu/standard.hpp"

namespace quarn::native_menu {

namespace {

std::optional<std::string> action_of(const Entry& e) {
    switch (e.role) {
    case Role::None:
        return std::nullopt;
    case Role::Program:
        if (!e.target)
            return std::nullopt;
        return e.target->id;
    case Role::Standard:
        if (e.row >= ACTIONS.size())
            return std::nullopt;
        return std::string(ACTIONS[e.row].selector);
    case Role::About:
        return "about";
    case Role::Services:
        return "services";
    case Role::Hide:
        return "hide";
    case Role::HideOthers:
        return "hide-others";
    case Role::ShowAll:
        return "show-all";
    case Role::Quit:
        return "quit";
    }
    // The switch has no default label, so a compiler can point out a role added without a case;
    // only a value outside the listed roles gets here.
    return std::nullopt;
}

template <class Each>
void each_item(const Menu& menu, std::size_t from, std::size_t to, Each&& each) {
    // Clamping makes any range acceptable: with five items, [3, 9) visits 3 and 4, and a start
    // past the end visits nothing.
    for (std::size_t i = from; i < std::min(to, menu.items.size()); ++i)
        if (menu.items[i])
            each(*menu.items[i]);
}

} // namespace

std::vector<std::string> item_titles(const Menu& menu, std::size_t from, std::size_t to) {
    std::vector<std::string> titles;
    each_item(menu, from, to, [&](const Entry& e) { titles.push_back(e.title); });
    return titles;
}

std::vector<std::optional<std::string>> item_actions(const Menu& menu, std::size_t from, std::size_t to) {
    std::vector<std::optional<std::string>> actions;
    each_item(menu, from, to, [&](const Entry& e) { actions.push_back(action_of(e)); });
    return actions;
}

} // namespace quarn::native_menu
