#pragma once
// The menu tree the program's menus live in. X11 has no global menu bar, so the framework
// keeps its own: the main menu (the application menu first, then the top-level menus), each
// entry with its title, what choosing it does, its key equivalent and its state. The menu
// bar pop-up shows it and key presses are matched against it. It lives on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/keys/modifiers.hpp"
#include "quarn/quarn/shortcuts/keys.hpp"

namespace quarn::native_menu {

// The tag of the framework's standard items: the four bytes "QUAR", most significant first.
inline constexpr std::int32_t STANDARD_TAG = 0x51554152;

// What choosing an entry does.
enum class Role : std::uint8_t {
    None,     // a title or a submenu's item
    Program,  // one of the program's items: its target picks it
    Standard, // an Edit or Window item: its row's key press goes to the focused window
    About,
    Services,
    Hide,
    HideOthers,
    ShowAll,
    Quit,
};

class PickHandler;

// What a program entry carries to its pick.
struct Target {
    std::string id;
    std::shared_ptr<const PickHandler> handler;
    bool enabled = true;
    bool window_first = false;
};

struct Menu;

// One item of a menu; an item whose submenu is set is a menu of the bar (or a nested one).
class Entry final : public shortcuts::keys::KeyEquivalentTarget {
  public:
    static std::shared_ptr<Entry> item(std::string title, Role role = Role::None);
    static std::shared_ptr<Entry> separator_item();

    std::string title;
    Role role = Role::None;
    std::uint8_t row = 0; // the standard row of a Standard entry
    std::shared_ptr<Target> target;
    std::shared_ptr<Menu> submenu;
    std::int32_t tag = 0;
    bool separator = false;
    bool enabled = true;
    bool checked = false;

    const std::string& key_equivalent() const { return key_; }
    std::uint32_t modifier_mask() const { return mask_; }
    void set_key_equivalent(std::string_view key) override;
    void set_key_equivalent_modifier_mask(std::uint32_t mask) override;

    // The key equivalent as a press matches it: its character lowered (0 without one) and the
    // chord's modifiers, Shift included when the character was upper case.
    char32_t chord_key() const { return chord_key_; }
    quarn::keys::Modifiers chord_mods() const { return chord_mods_; }

  private:
    void refresh_chord();
    std::string key_;
    std::uint32_t mask_ = 0;
    char32_t chord_key_ = 0;
    quarn::keys::Modifiers chord_mods_;
};

struct Menu {
    std::string title;
    std::vector<std::shared_ptr<Entry>> items;

    static std::shared_ptr<Menu> titled(std::string title);
    // The first top-level item with this title that has a submenu.
    std::shared_ptr<Entry> top_level(std::string_view title) const;
    std::size_t index_of(const Entry& e) const;
    bool contains(const Entry& e) const { return index_of(e) != items.size(); }
    void insert(std::size_t at, std::shared_ptr<Entry> e);
    void append(std::shared_ptr<Entry> e) { items.push_back(std::move(e)); }
    void remove(const Entry& e);
};

// Every entry of the menu and its submenus, depth first, with its parent.
void walk(const Menu& menu, const std::function<void(const Menu& parent, Entry& entry)>& visit);

// The modifiers of a key-equivalent mask (`keys::MASK_COMMAND` ..): Shift, Control, Alt, Command.
quarn::keys::Modifiers mods_of_mask(std::uint32_t mask);

} // namespace quarn::native_menu
