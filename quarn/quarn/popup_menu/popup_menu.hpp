#pragma once
// A pop-up menu (context or choice menu) and the element or point it opens against, as a
// handler asks for one; its checks, its lookup and its JSON for tooling; and the request
// prepared for the screen.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/shortcuts/parse.hpp"

namespace quarn::el {
struct HandlerState;
}
namespace quarn::el_tx {
struct Tx;
}

namespace quarn::popup_menu {

struct PopupMenu {
    // An action item; a separator; or a submenu: an item whose `submenu` holds items.
    struct Item {
        std::string id;
        std::string title;
        std::vector<Item> submenu;
        bool separator = false;
        std::optional<std::string> symbol; // a symbol image's name; none is drawn here
        std::optional<shortcuts::parse::Shortcut> shortcut;
        bool enabled = true;
        bool checked = false;
        bool operator==(const Item&) const = default;

        // An enabled, unchecked action item.
        static Item make(std::string id, std::string title) {
            Item i;
            i.id = std::move(id);
            i.title = std::move(title);
            return i;
        }
        static Item separator_item() {
            Item i;
            i.separator = true;
            return i;
        }
        static Item submenu_of(std::string title, std::vector<Item> items) {
            Item i;
            i.title = std::move(title);
            i.submenu = std::move(items);
            return i;
        }
        bool is_submenu() const { return !separator && !submenu.empty(); }
        bool is_action() const { return !separator && submenu.empty(); }
    };
    std::vector<Item> items;
    std::optional<std::string> selected;

    PopupMenu& item(std::string id, std::string title) {
        items.push_back(Item::make(std::move(id), std::move(title)));
        return *this;
    }
    PopupMenu& item(Item i) {
        items.push_back(std::move(i));
        return *this;
    }
    static PopupMenu with_selected(std::vector<Item> items, std::string id) {
        return {std::move(items), std::move(id)};
    }
    // The first action item with this id, depth first through submenus.
    const Item* find(std::string_view id) const;
    // Keys in order: {"items":[...],"selected":id}; an action item {"checked","enabled","id",
    // "keyEquivalent","symbol","title"}, a separator {"separator":true}, a submenu
    // {"menu":{...},"submenu":title}.
    std::string to_json() const;
    bool operator==(const PopupMenu&) const = default;
};

// Names the element, by key, that the menu opens against; or a point in window points.
struct PopupAnchor {
    std::string key;
    std::optional<std::pair<float, float>> point;
    static PopupAnchor from(std::string_view key) { return {std::string(key), std::nullopt}; }
    static PopupAnchor at(float x, float y) { return {{}, std::pair{x, y}}; }
    bool operator==(const PopupAnchor&) const = default;
};

// The first problem of the menu: an action item with an empty id, or an id seen before (in
// any submenu); none when it is valid. Titles aren't examined.
std::optional<std::string> validate(const PopupMenu& menu);

// What hears a menu's outcome with the program: the state handlers run against, the picked
// item's id (none: dismissed, or the window went away) and a fresh handler context, whose
// requests the runtime applies afterwards.
using Pick = std::function<void(const el::HandlerState&, std::optional<std::string_view>, el_tx::Tx&)>;

// One queued menu. When it ends, `completion` (the window host's own use) hears the picked
// item id, or none when dismissed; then `pick` runs with the program's state.
struct Request {
    PopupMenu menu;
    PopupAnchor anchor;
    std::function<void(std::optional<std::string_view>)> completion;
    Pick pick;
};

// A request prepared for the screen: where it opens (window content points) and how wide it
// is at least. A top-level `selected` item opens over the anchor's corner; otherwise the menu
// opens below an element, or at a point.
struct Show {
    PopupMenu menu;
    std::optional<std::string> positioning;
    float x = 0;
    float y = 0;
    float min_width = 0;

    // `rect`: the anchor resolved (x, y, width, height); a point has no size.
    static Show make(PopupMenu menu, bool element_anchor, float x, float y, float width, float height);
};

} // namespace quarn::popup_menu
