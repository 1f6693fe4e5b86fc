#pragma once
// The desktop program's keyboard shortcuts: one table that every key handler asks, every key
// hint reads and the shortcut dialog lists, so none of them can disagree.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/keys/key_event.hpp"
#include "quarn/quarn/keys/modifiers.hpp"

namespace kestrin_desktop::keys {

// Named keys sit just above the Unicode range.
inline constexpr std::uint32_t SPACE = 0x110000;
inline constexpr std::uint32_t RETURN = 0x110001;
inline constexpr std::uint32_t ESCAPE = 0x110002;
inline constexpr std::uint32_t UP = 0x110003;
inline constexpr std::uint32_t DOWN = 0x110004;
inline constexpr std::uint32_t LEFT = 0x110005;
inline constexpr std::uint32_t RIGHT = 0x110006;

// The modifiers a binding names; Option is never one, since no shortcut uses it.
inline constexpr quarn::keys::Modifiers SHIFT = quarn::keys::Modifier::Shift;
inline constexpr quarn::keys::Modifiers COMMAND = quarn::keys::Modifier::Command;
inline constexpr quarn::keys::Modifiers CONTROL = quarn::keys::Modifier::Control;

// One key combination: a character (letters in lower case) or a named key, and modifiers.
struct Binding {
    std::uint32_t key = 0;
    quarn::keys::Modifiers mods;
};

struct Shortcut {
    std::string_view label;
    std::span<const Binding> bindings; // the first is the one hints show
    std::uint8_t id = 0;
};

struct Section {
    std::string_view title;
    std::span<const Shortcut> shortcuts;
};

// Shortcut ids the handlers test.
inline constexpr std::uint8_t NEW_CARD = 0;
inline constexpr std::uint8_t SETTINGS = 1;
inline constexpr std::uint8_t TOGGLE_SIDEBAR = 2;
inline constexpr std::uint8_t SHORTCUTS = 3;
inline constexpr std::uint8_t HISTORY = 4;
inline constexpr std::uint8_t CLOSE = 5;
inline constexpr std::uint8_t REVIEW_SPACE = 6;
inline constexpr std::uint8_t REVIEW_NEXT_SIDE = 7;
inline constexpr std::uint8_t REVIEW_HIDE_SIDE = 8;
inline constexpr std::uint8_t REVIEW_REMEMBERED = 9;
inline constexpr std::uint8_t REVIEW_FORGOT = 10;
inline constexpr std::uint8_t REVIEW_EDIT = 11;
inline constexpr std::uint8_t REVIEW_DELETE = 12;
inline constexpr std::uint8_t REVIEW_MOVE = 13;
inline constexpr std::uint8_t REVIEW_END = 14;
inline constexpr std::uint8_t DECK_NEW_CARD = 15;
inline constexpr std::uint8_t DECK_SEARCH = 16;
inline constexpr std::uint8_t DECK_CRAM = 17;
inline constexpr std::uint8_t SELECT_UP = 18;
inline constexpr std::uint8_t SELECT_DOWN = 19;
inline constexpr std::uint8_t SELECT_LEFT = 20;
inline constexpr std::uint8_t SELECT_RIGHT = 21;
inline constexpr std::uint8_t DECK_OPEN = 22;
inline constexpr std::uint8_t DECK_CLEAR_SELECTION = 23;
inline constexpr std::uint8_t GRID_VIEW = 24;
inline constexpr std::uint8_t LIST_VIEW = 25;
inline constexpr std::uint8_t COLUMN_VIEW = 26;
inline constexpr std::uint8_t EDITOR_SAVE = 27;
inline constexpr std::uint8_t EDITOR_CANCEL = 28;
inline constexpr std::uint8_t EDITOR_NEW_SIDE = 29;
inline constexpr std::uint8_t EDITOR_BOLD = 30;
inline constexpr std::uint8_t EDITOR_ITALIC = 31;

inline constexpr std::size_t SHORTCUT_COUNT = 32;

// Every shortcut in display order.
std::span<const Shortcut> table();
// The four sections, in display order, over runs of the table.
std::span<const Section> sections();
// A shortcut by its id (below SHORTCUT_COUNT).
const Shortcut& by_id(std::uint8_t id);

// Whether a key event triggers shortcut `id`. Option never does; Shift must match exactly for
// letters, Space and named keys, and is ignored for other characters, which may need it.
bool matches(const quarn::keys::KeyEvent& event, std::uint8_t id);

// A binding's hint as parts: modifiers, then the key ("Space", "Return", "Esc", arrows, a letter
// in upper case, any other character as it is). Modifiers read the Linux way by default: Command
// is "Ctrl", Control is "Super", in the order Ctrl, Shift, Super; `mac` gives the glyphs ⌃ ⇧ ⌘.
std::vector<std::string> label_parts(const Binding& binding, bool mac = false);
// A binding's hint whole: "Ctrl+N", "Shift+Space", "Esc"; with `mac`, "⌘N", "⇧Space".
std::string binding_label(const Binding& binding, bool mac = false);
// The hint of a shortcut's first binding.
std::string shortcut_label(std::uint8_t id, bool mac = false);
// A binding in the framework's chord format, for widgets that show a chord themselves (a
// button's tool tip): "cmd+y" (Command, Ctrl on Linux), "ctrl+m" (Control, Super on Linux),
// "shift+space", "esc". Such a widget shows it as `binding_label` does.
std::string binding_chord(const Binding& binding);
// The chord of a shortcut's first binding.
std::string shortcut_chord(std::uint8_t id);
// The key event a binding's keys make, as the window hands it over: what a menu item that
// stands for a shortcut sends through the program's key handling.
quarn::keys::KeyEvent binding_event(const Binding& binding);

} // namespace kestrin_desktop::keys
