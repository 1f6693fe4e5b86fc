#pragma once
// Whether the rows a virtual list mounted still cover its viewport once they are laid out:
// the measured heights go into the list, its viewport and its top inside the scroll content
// are taken from the layout, the scroll offset follows the anchor row, and a list whose
// mounted rows fall short of the viewport asks for another pass.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::place {

// The node of `nodes` with key path `path`: found through the key map and the id index when
// they describe `nodes`, else by a scan.
std::optional<std::size_t> node_by_path(const RuntimeCore& rt, std::span<const Node> nodes,
                                        std::string_view path);

// Whether a viewport of `kind` pins its list: a fresh start pins one that follows its bottom;
// otherwise its scroll state says, or without one its kind.
bool pinned(const scroll::ScrollState* state, el::ScrollMode kind, bool fresh);

// The scroll state of the viewport with key path `path`; none when it has none.
scroll::ScrollState* scroll_state_of(RuntimeCore& rt, std::string_view path);

// After `nodes` were laid out (the id index describes them): records every mounted row's
// height, each list's viewport height and top, moves unpinned offsets by the anchor's drift,
// and answers whether some list's mounted rows no longer reach across its viewport. Lists
// whose stack is not in `nodes` are left alone.
bool needs_another_pass(RuntimeCore& rt, std::span<const Node> nodes, bool fresh);

// Rebuilds the id index over the runtime's node list.
void reindex(RuntimeCore& rt);

} // namespace quarn::runtime::place
