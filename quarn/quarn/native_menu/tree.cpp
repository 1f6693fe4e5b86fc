/*
 * Builds and edits the menu tree and keeps, for each entry, a chord ready for comparison with a
 * press. Both key-equivalent setters end in refresh_chord(), so key and mask may be set in either
 * order. Menus hold their entries by shared pointer and are searched linearly, by title or by
 * identity.
 */
#include "quarn/quarn/native_menu/tree.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace quarn::native_menu {

namespace keys = shortcuts::keys;

std::shared_ptr<Entry> Entry::item(std::string title, Role role) {
    auto e = std::make_shared<Entry>();
    e->title = std::move(title);
    e->role = role;
    return e;
}

std::shared_ptr<Entry> Entry::separator_item() {
    auto e = std::make_shared<Entry>();
    e->separator = true;
    return e;
}

void Entry::set_key_equivalent(std::string_view key) {
    key_.assign(key);
    refresh_chord();
}

void Entry::set_key_equivalent_modifier_mask(std::uint32_t mask) {
    mask_ = mask;
    refresh_chord();
}

void Entry::refresh_chord() {
    // Cleared first, so that the early returns leave 0, meaning no key. "Z" with Command becomes
    // 'z' with Shift and Command.
    chord_key_ = 0;
    chord_mods_ = mods_of_mask(mask_);
    if (key_.empty())
        return;
    std::size_t pos = 0;
    char32_t c = base::utf8::next(key_, pos);
    if (pos != key_.size())
        return; // more than one character never matches a press
    // An upper-case key equivalent asks for Shift, as the menu model reads it.
    if (c >= U'A' && c <= U'Z') {
        c += 32;
        chord_mods_.set(quarn::keys::Modifier::Shift);
    }
    chord_key_ = c;
}

quarn::keys::Modifiers mods_of_mask(std::uint32_t mask) {
    using quarn::keys::Modifier;
    return quarn::keys::Modifiers()
        .with(Modifier::Shift, (mask & keys::MASK_SHIFT) != 0)
        .with(Modifier::Control, (mask & keys::MASK_CONTROL) != 0)
        .with(Modifier::Alt, (mask & keys::MASK_OPTION) != 0)
        .with(Modifier::Command, (mask & keys::MASK_COMMAND) != 0);
}

std::shared_ptr<Menu> Menu::titled(std::string title) {
    auto m = std::make_shared<Menu>();
    m->title = std::move(title);
    return m;
}

std::shared_ptr<Entry> Menu::top_level(std::string_view t) const {
    for (const auto& e : items)
        if (e->submenu && e->title == t)
            return e;
    return nullptr;
}

std::size_t Menu::index_of(const Entry& e) const {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == &e)
            return i;
    // The size stands for "not found"; contains() and remove() rely on it.
    return items.size();
}

void Menu::insert(std::size_t at, std::shared_ptr<Entry> e) {
    // A position past the end appends.
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(at, items.size())), std::move(e));
}

void Menu::remove(const Entry& e) {
    const std::size_t i = index_of(e);
    if (i != items.size())
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
}

void walk(const Menu& menu, const std::function<void(const Menu& parent, Entry& entry)>& visit) {
    for (const auto& e : menu.items) {
        // The parent is visited before its submenu. The visitor must not add or remove items in a
        // menu being walked, as that would invalidate the loop.
        visit(menu, *e);
        if (e->submenu)
            walk(*e->submenu, visit);
    }
}

} // namespace quarn::native_menu
