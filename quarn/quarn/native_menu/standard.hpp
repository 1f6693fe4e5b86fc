#pragma once
// The menus every program gets without writing one: the application menu (About, Services,
// Hide, Hide Others, Show All, Quit), Edit (Undo, Redo, Cut, Copy, Paste, Select All) and
// Window (Minimize, Close). The Edit and Window items don't act themselves: each becomes its
// key press (Ctrl+Z .. Ctrl+W here) sent through the focused window's key handling, so text
// fields and the program's own shortcuts carry it out. Also here: the process's menu bar,
// where a new top-level menu goes, a standard shortcut giving way to an equal one of the
// program's items, and the record that travels with a press through the window.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/quarn/keys/code.hpp"
#include "quarn/quarn/keys/key_event.hpp"
#include "quarn/quarn/keys/logical.hpp"
#include "quarn/quarn/native_menu/tree.hpp"

namespace quarn::native_menu {

struct StandardAction {
    std::string_view menu;
    std::string_view item;
    std::string_view selector;
    char32_t key;
    bool shift;
    bool separator_before;
    quarn::keys::Code code; // the key the synthesised press names
    std::uint8_t row;
};

inline constexpr std::uint8_t ROW_CLOSE = 7;
inline constexpr std::uint8_t ROW_MINIMISE = 6;

inline constexpr std::array<StandardAction, 8> ACTIONS{{
    {"Edit", "Undo", "undo:", U'z', false, false, quarn::keys::Code::KeyZ, 0},
    {"Edit", "Redo", "redo:", U'z', true, false, quarn::keys::Code::KeyZ, 1},
    {"Edit", "Cut", "cut:", U'x', false, true, quarn::keys::Code::KeyX, 2},
    {"Edit", "Copy", "copy:", U'c', false, false, quarn::keys::Code::KeyC, 3},
    {"Edit", "Paste", "paste:", U'v', false, false, quarn::keys::Code::KeyV, 4},
    {"Edit", "Select All", "selectAll:", U'a', false, false, quarn::keys::Code::KeyA, 5},
    {"Window", "Minimize", "performMiniaturize:", U'm', false, false, quarn::keys::Code::KeyM, 6},
    {"Window", "Close", "performClose:", U'w', false, false, quarn::keys::Code::KeyW, 7},
}};

// The row of a selector name ("copy:"), exact; none for any other name.
std::optional<std::uint8_t> action_for_selector(std::string_view selector);

// The focused window as the menus reach it. The window host fills one while its window has
// the keyboard focus.
struct KeyWindow {
    bool panel = false;
    bool can_close = false;    // an enabled close button
    bool can_minimise = false; // an enabled minimise button
    // Runs a press or release through the window's key handling, as if typed.
    std::function<void(const quarn::keys::KeyInput&)> send;
};

// The process's menus, on the main thread.
struct Bar {
    std::shared_ptr<Menu> main;       // none until made
    std::shared_ptr<Menu> parked_app; // an application menu made empty, not yet filled
    std::shared_ptr<Menu> dock;
    bool installed = false; // the standard menus are in
    bool checked = false;   // install has run once
    bool owned = false;     // a `Native` exists
    KeyWindow* key_window = nullptr;
};

// The main thread's bar. Asking from another thread stops the program.
Bar& bar();
// Forgets the process's menus (each test starts from none).
void reset_bar();
// The thread the process started on.
bool on_main_thread();
// The program's name as the application menu shows it ("Quit Kestrin"): the name it gave
// itself, else its executable's.
std::string app_name();
// The name the program gives itself, for menus made from now on; once per process is enough,
// before its first window.
void set_app_name(std::string name);

// ---- the default main menu ----
// A main menu of one empty application menu, which it parks.
void empty_root();
void fill_app_menu(Menu& app);
// The main menu, made with a filled application menu when there is none.
Menu& main_menu();
// The main menu, and any parked application menu filled.
void ensure();
// Only the application menu, About first and Quit last: the menu nobody changed.
bool is_default(const Menu* main);
// A new top-level menu in its place: its item and its menu.
std::pair<std::shared_ptr<Entry>, std::shared_ptr<Menu>> add_menu(Menu& main, std::string title);
// Where a new top-level menu goes among these titles (index 0 is the application menu):
// application, File, Edit, the others in the order added, Window, Help.
std::size_t insert_index(std::string_view title, const std::vector<std::string_view>& titles);

// ---- the standard items ----
// Adds them once per process: on the first call when `force` or when the main menu is the
// default one; later only when forced.
void install(bool force);
void add_items();
// A standard item's key equivalent gives way to an equal one of any other item.
void refresh_key_equivalents();

// ---- the record that travels with a press ----
struct PendingKey {
    enum class Kind : std::uint8_t { Close = 0, Minimise = 1, Pick = 2 };
    std::optional<char32_t> character;
    Kind kind = Kind::Pick;
    std::shared_ptr<const std::function<void()>> pick;
};

// Parks a pick, dropping what the slot held.
void park_pick(std::shared_ptr<const std::function<void()>> pick);
// Parks a close or a minimise; a pick, no action, or a window button that doesn't allow it
// empties the slot.
void park_standard_action(char32_t character, std::optional<PendingKey::Kind> action, bool allowed);
// What the window's key handling asks for a mapped press before it dispatches it: a pick
// whatever the press; close or minimise only for its own Ctrl+letter (Command here) without
// Alt or Super. The slot is emptied; none without a press leaves it alone.
std::optional<PendingKey> take_unhandled(const quarn::keys::KeyEvent* press);
// The slot's record, left in place (tests).
const std::optional<PendingKey>& pending_key();

// Choosing a standard item: its key press goes through the focused window, `current` itself
// when it is the row's own shortcut (a typed press), else a synthesised press and release.
void perform_action(std::uint8_t row, const quarn::keys::KeyInput* current);
// A program item's key equivalent offered to the focused window first: false (declined)
// without a focused window that isn't a panel or without a press; else the press goes through
// the window and `pick` runs unless the window's key handling took it.
bool route_key_equivalent(std::shared_ptr<const std::function<void()>> pick,
                          const quarn::keys::KeyInput* current);

} // namespace quarn::native_menu
