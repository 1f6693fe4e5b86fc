#pragma once
// A pop-up menu and the element it opens against. (Stand-in until the native menus come;
// only what the handler context queues is here.)

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::popup_menu {

struct PopupMenu {
    struct Item {
        std::string id;
        std::string title;
        std::vector<Item> submenu;
        bool separator = false;
        bool operator==(const Item&) const = default;
    };
    std::vector<Item> items;
    std::optional<std::string> selected;

    PopupMenu& item(std::string id, std::string title) {
        items.push_back({std::move(id), std::move(title), {}, false});
        return *this;
    }
    bool operator==(const PopupMenu&) const = default;
};

// Names the element, by key, that the menu opens against.
struct PopupAnchor {
    std::string key;
    static PopupAnchor from(std::string_view key) { return {std::string(key)}; }
    bool operator==(const PopupAnchor&) const = default;
};

// One queued menu: called with the picked item id, or none when dismissed.
struct Request {
    PopupMenu menu;
    PopupAnchor anchor;
    std::function<void(std::optional<std::string_view>)> completion;
};

} // namespace quarn::popup_menu
