#pragma once
// Drags of files from other programs over the window. The window driver (and the scripted
// input) reports a drag coming in, moving, dropping and leaving; the runtime finds the element
// that would take the drop, queues `FileDrag` steps, and at dispatch tells elements that the
// drag entered or left them, that it moved over them, and what was dropped on them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::drop_dispatch {

using Point = std::optional<std::array<float, 2>>; // window points; none: no position known

// The element that would take a drop of the paths, with the paths it takes and refuses.
struct DropTarget {
    std::vector<std::string> accepted, rejected;
    std::size_t node = 0;
};

// The pointer in an element's own coordinates and in the window's.
struct DropPoint {
    std::uint32_t present = 0;
    el::PointF local, window;
};

// From the start element up its ancestors, then the scope root once: the first live element
// whose drop settings take one of the paths, or refuse one and react to that.
std::optional<DropTarget> find_drop_target(const RuntimeCore& rt, std::optional<std::size_t> start,
                                           std::size_t scope_root, std::span<const std::string> paths);

// The target under the point: the search starts at the topmost live hit entry or the topmost
// live drop region there, whichever was drawn above. Outside the viewport there is none; a
// point over nothing finds none under a modal, else only the scope root is tried.
std::optional<DropTarget> drop_target_at(const RuntimeCore& rt, std::span<const std::string> paths,
                                         Point point);

// The point in the first element with this key that isn't leaving; absent without a point or
// such an element.
DropPoint drop_point_in(const RuntimeCore& rt, std::string_view key, Point point);

// Tells the element last told of the drag that it left, and `now` (when there is one) that it
// entered. True when a handler ran.
bool update_drop_hover(RuntimeCore& rt, const std::optional<DropMark>& now, Point point, el_tx::Tx& cx);

// The drag is over the window with these paths: the hover follows the target and the target's
// move handler hears where the pointer is. True when a handler ran.
bool drop_move(RuntimeCore& rt, std::span<const std::string> paths, Point point, el_tx::Tx& cx);

// Delivers one `FileDrag` step. True when a handler ran.
bool dispatch_file_drag(RuntimeCore& rt, action::FileDrag& drag, el_tx::Tx& cx);

// The driver's entry points. A drag carrying these paths entered the window.
void file_drag_enter(RuntimeCore& rt, std::vector<std::string> paths, Point point);
// The drag moved: true when a step was queued (a new target, or a move over the same one that
// hears moves; at most one such move waits at a time).
bool drop_hover(RuntimeCore& rt, Point point);
// The paths were dropped at the point: the drag ends and the drop is queued.
void file_drop(RuntimeCore& rt, std::vector<std::string> paths, Point point);
// The drag left the window or was given up; true when a drag was over it.
bool file_drag_leave(RuntimeCore& rt);

} // namespace quarn::runtime::drop_dispatch
