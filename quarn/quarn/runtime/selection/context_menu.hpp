#pragma once
// The runtime's own context menu on plain selectable text: a secondary click there offers one
// item, "Copy", which copies the selection as plain text. A click outside the selection first
// selects the word under the pointer, so the menu always speaks of what is highlighted.

#include <cstddef>

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::selection {

// The id and title of the menu's one item.
inline constexpr const char* COPY_ITEM_ID = "copy";
inline constexpr const char* COPY_ITEM_TITLE = "Copy";

// Whether a secondary click on the node opens the built-in menu: it shows selectable text, is
// no text input (those have their own editing) and has no secondary-click handler.
bool takes_copy_menu(const Node& n);

// A secondary click released at the window point on node `i` (which takes the menu): selects
// the word there unless the point lies inside the node's selected range, then queues the menu
// at the point. The menu holds the text a copy takes now; "Copy" is disabled when there is none.
void open_copy_menu(RuntimeCore& rt, std::size_t i, float x, float y);

} // namespace quarn::runtime::selection
