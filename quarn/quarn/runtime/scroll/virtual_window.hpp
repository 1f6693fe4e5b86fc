#pragma once
// Virtual lists as their scroll container moves: which rows are visible (reported to the
// list's element as a `VisibleRows` action) and whether the mounted rows must change.

#include <string_view>

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::scroll {

// The list's offset within its container's content and whether the container is pinned to
// its bottom; 0 and not pinned without a container state.
struct ListOffset {
    float offset = 0;
    bool pinned = false;
};
ListOffset list_offset(const RuntimeCore& rt, const virtual_list::VirtualList& list);

// Queues `VisibleRows` for every live list whose visible rows changed (replacing one still
// waiting); true when one did.
bool update_virtual_windows(RuntimeCore& rt);

// Whether the mounted rows of the list at `key` no longer cover its container's offset.
bool list_window_changed(const RuntimeCore& rt, std::string_view key, const virtual_list::VirtualList& list);

// Notes that every list's rows were just chosen for its current offset.
void note_chosen(RuntimeCore& rt);

// Whether some live list must mount other rows.
bool any_window_changed(const RuntimeCore& rt);

} // namespace quarn::runtime::scroll
