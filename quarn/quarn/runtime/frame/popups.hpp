#pragma once
// The end of the front pop-up menu request, however it ends (a pick on screen, a dismissal, a
// script's answer, the window going away): the host's completion hears it, then the program's
// pick runs with the runtime's state.

#include <optional>
#include <string>

#include "base/result.hpp"
#include "quarn/quarn/popup_menu/popup_menu.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime {

// Finishes the front request with the picked item's id (an enabled action item, submenus
// included) or none for a dismissal. Fails, leaving the queue as it was, with "no pop-up menu
// is open", "the pop-up menu has no item ID" or "pop-up menu item ID is disabled". The pick runs
// through a fresh handler context whose requests are applied; it may queue further menus.
std::optional<std::string> finish_popup_menu(RuntimeCore& rt, std::optional<std::string> id);

// What the window shows for the front request (the queue must not be empty): its menu checked
// and its anchor found. A key anchor names an element by its own key, or with a "/" by its key
// path (the whole path, or its end after a "/"); the first such element in tree order that isn't
// leaving gives its rectangle on screen. Fails with the text to print: the menu's own problem
// first, else "no element keyed KEY to anchor to". Looking the key up may build the node list's
// key index.
base::Result<popup_menu::Show> front_popup_show(RuntimeCore& rt);

} // namespace quarn::runtime
