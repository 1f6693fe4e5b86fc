/*
 * Searches, checks and serialises a menu tree, and prepares a menu for the screen. The first three
 * walk submenus recursively and treat an item as a separator, a submenu or an action by the same
 * tests. An item whose submenu list is empty therefore counts as an action everywhere here.
 */
#include "quarn/quarn/popup_menu/popup_menu.hpp"

#include "base/json/write.hpp"

namespace quarn::popup_menu {

namespace {

using Item = PopupMenu::Item;

// A submenu's own id is never matched, only those of the actions inside it. The result points into
// `items`, so changing that vector can invalidate it.
const Item* find_in(const std::vector<Item>& items, std::string_view id) {
    for (const Item& i : items) {
        if (i.is_action() && i.id == id)
            return &i;
        if (i.is_submenu())
            if (const Item* hit = find_in(i.submenu, id))
                return hit;
    }
    return nullptr;
}

// `seen` is shared by all levels, so the same id in two different submenus is a duplicate. It
// holds views into the items' ids, which must stay unchanged during the walk. A submenu made with
// no items fails here, since it counts as an action with an empty id.
std::optional<std::string> check(const std::vector<Item>& items, std::vector<std::string_view>& seen) {
    for (const Item& i : items) {
        if (i.separator)
            continue;
        if (i.is_submenu()) {
            if (auto bad = check(i.submenu, seen))
                return bad;
            continue;
        }
        if (i.id.empty())
            return std::string("an item has an empty id");
        for (std::string_view s : seen)
            if (s == i.id)
                return "duplicate item id " + i.id;
        seen.push_back(i.id);
    }
    return std::nullopt;
}

void write_menu(base::json::Writer& w, const std::vector<Item>& items,
                const std::optional<std::string>& selected) {
    w.begin_object();
    w.key("items");
    w.begin_array();
    for (const Item& i : items) {
        w.begin_object();
        if (i.separator) {
            w.member("separator", true);
        } else if (i.is_submenu()) {
            w.key("menu");
            // Only the outermost object can carry "selected".
            write_menu(w, i.submenu, std::nullopt);
            w.member("submenu", i.title);
        } else {
            w.member("checked", i.checked);
            w.member("enabled", i.enabled);
            w.member("id", i.id);
            if (i.shortcut)
                w.member("keyEquivalent", i.shortcut->to_string());
            if (i.symbol)
                w.member("symbol", *i.symbol);
            w.member("title", i.title);
        }
        w.end_object();
    }
    w.end_array();
    if (selected)
        w.member("selected", *selected);
    w.end_object();
}

} // namespace

const Item* PopupMenu::find(std::string_view id) const { return find_in(items, id); }

std::string PopupMenu::to_json() const {
    std::string out;
    base::json::Writer w(out);
    write_menu(w, items, selected);
    return out;
}

std::optional<std::string> validate(const PopupMenu& menu) {
    std::vector<std::string_view> seen;
    return check(menu.items, seen);
}

Show Show::make(PopupMenu menu, bool element_anchor, float x, float y, float width, float height) {
    Show s;
    bool top_level = false;
    if (menu.selected)
        for (const Item& i : menu.items)
            top_level = top_level || (i.is_action() && i.id == *menu.selected);
    // For an element at y = 40 with height 24, a selected top-level item keeps y = 40; a selection
    // that is absent, unknown or inside a submenu gives y = 64.
    if (top_level) {
        s.positioning = menu.selected;
        s.x = x;
        s.y = y;
    } else {
        s.x = x;
        s.y = element_anchor ? y + height : y;
    }
    s.min_width = element_anchor ? width : 0;
    // Moved last, because the code above still reads its items and selection.
    s.menu = std::move(menu);
    return s;
}

} // namespace quarn::popup_menu
