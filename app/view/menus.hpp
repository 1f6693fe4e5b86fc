#pragma once
// The program's own commands in the menu bar: each stands for a shortcut of the table, shows
// its chord, and does what pressing the chord does.

#include <vector>

#include "quarn/quarn/native_menu/registry.hpp"

namespace kestrin_desktop::view {

// Settings in the application menu; New Card (File); the sidebar, the three views and the
// card's history (View); the shortcut list (Help).
std::vector<quarn::native_menu::MenuItem> command_menu_items();

} // namespace kestrin_desktop::view
