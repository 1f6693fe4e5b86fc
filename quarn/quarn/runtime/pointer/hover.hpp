#pragma once
// Hover: which elements the pointer is over, their enter and leave delays, the press target
// under the pointer and focus on hover. Changes are queued as `Hover`, `HoverTarget` and
// `HoverFocus` actions.

#include <optional>
#include <string>
#include <vector>

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::hover {

// The new hovered set, in hit-list order, and the nodes in it that were not hovered before.
struct HoverSnapshot {
    std::vector<std::string> keys;
    std::vector<std::size_t> new_nodes;
};
// None when there is no hover work at all.
std::optional<HoverSnapshot> collect_hovered(const RuntimeCore& rt);
// Installs a new hovered set: immediate enters and leaves, delayed ones as waiting records.
// While `frozen` the hovered set stays as it is, less elements that may no longer be hovered.
void update_hover_delays(RuntimeCore& rt, std::vector<std::string> keys, bool frozen = false);
// Shows or stops showing a delayed element and queues its `Hover`.
void note_hover_key(RuntimeCore& rt, const std::string& key, bool entering);
// Applies the waiting records due at the runtime time, in order.
void apply_due(RuntimeCore& rt);

// Input from the user while motion runs (`hit::has_running_motion`): hover follows the pointer again, frozen
// no more until the motion has ended.
void interrupt_motion(RuntimeCore& rt);

// Hover for a pointer at (x, y): the hovered set, the press target and focus on hover.
void update_hover_at(RuntimeCore& rt, float x, float y);
// The hovered set again without a new position (the pointer left, a press ended).
void recompute_hover(RuntimeCore& rt);

// The innermost element taking part in the topmost-hover rule under the pointer: of those, the
// one whose path is longest, the later in tree order on a tie.
std::optional<std::size_t> hover_target_at_pointer(const RuntimeCore& rt);

// Steps the amounts the paint pass mixes overlays by: hover (shown by the element under the
// pointer, not by an ancestor of the innermost hover target; during a press only by the pressed
// element and its ancestors), press (while the press would click) and the press scale. `mode`
// 0 or 1 is whether the hover update just kept hover frozen; 2 decides here. While frozen,
// amounts that would change wait. True when an amount was sent toward a new value, so that
// another frame follows. A call over the inputs the last call read (`OverlayInputs`) only checks
// the watched elements against the pointer and returns.
bool animate_hover(RuntimeCore& rt, std::uint8_t mode);

} // namespace quarn::runtime::hover
