/*
 * Counts clicks on text inputs and queues presses and drag steps for later dispatch. A press arms
 * dragging, moves add steps while it lasts, and a release, lost focus or missing input disarms it.
 * Clicks leave the queue in order through take_for().
 */
#include "quarn/quarn/runtime/input/input_click.hpp"

#include <cmath>

namespace quarn::runtime::input_click {

std::uint8_t InputClick::press(std::string_view key, double time, float x, float y, bool extend,
                               double double_click_interval) {
    std::uint8_t n = 1;
    if (extend) {
        last.reset();
    } else if (last && last->key == key && time - last->time <= double_click_interval &&
               std::fabs(x - last->x) <= CLICK_SLOP && std::fabs(y - last->y) <= CLICK_SLOP) {
        // The count stays at 3 for a fourth quick press.
        n = static_cast<std::uint8_t>(std::min(count + 1, 3));
    }
    last = LastPress{std::string(key), time, x, y};
    count = n;
    drag = std::string(key);
    pressing = true;
    queue.push_back({std::string(key), extend ? ClickKind::ExtendPress : ClickKind::Press, n});
    return n;
}

bool InputClick::pointer_move(float x, float y, bool drag_input_present) {
    if (!pressing)
        return false;
    // Distance is measured from the press, not the previous move. Only the click series ends here;
    // the drag goes on.
    if (last && (std::fabs(x - last->x) > CLICK_SLOP || std::fabs(y - last->y) > CLICK_SLOP))
        last.reset();
    if (!drag)
        return false;
    if (!drag_input_present) {
        drop_drag();
        return false;
    }
    queue.push_back({*drag, ClickKind::Drag, count});
    return true;
}

Click InputClick::take_for(std::string_view key) {
    if (!queue.empty() && queue.front().key == key) {
        Click c = std::move(queue.front());
        queue.pop_front();
        return c;
    }
    return {std::string(key), ClickKind::Press, 1};
}

// Steps are relabelled, not erased, because each has an action queued by the caller; erasing one
// would pair later actions with the wrong click.
void InputClick::drop_queued_drags() {
    for (Click& c : queue)
        if (c.kind == ClickKind::Drag)
            c.kind = ClickKind::DroppedDrag;
}

void InputClick::clear() {
    last.reset();
    drag.reset();
    pressing = false;
    drop_queued_drags();
}

void InputClick::drop_drag() {
    drag.reset();
    drop_queued_drags();
}

bool InputClick::end_press() {
    // Drag steps already queued keep their kind and are still delivered.
    drag.reset();
    return std::exchange(pressing, false);
}

void InputClick::on_focus_change(const std::optional<std::string_view>& focus) {
    if (last && (!focus || last->key != *focus))
        last.reset();
    if (!drag || !focus || *drag != *focus)
        drop_drag();
}

} // namespace quarn::runtime::input_click
