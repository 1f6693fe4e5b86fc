#include "quarn/quarn/window/title_buttons.hpp"

#include <utility>

namespace quarn::window::title_buttons {

std::array<Spot, 3> place(float x, float y) {
    return {Spot{Button::Close, x, y}, Spot{Button::Minimise, x + SPACING, y},
            Spot{Button::Zoom, x + 2 * SPACING, y}};
}

std::optional<Button> at(float x, float y, float px, float py) {
    const float r = DISC / 2;
    for (const Spot& s : place(x, y)) {
        const float dx = px - (s.x + r), dy = py - (s.y + r);
        if (dx * dx + dy * dy <= r * r)
            return s.button;
    }
    return std::nullopt;
}

Look Group::look(Button b) const {
    if (held_ == b && held_inside_)
        return Look::Pressed;
    // While a press is held, the marks stay: the pointer is on its way back or away.
    return hovered_ || held_ ? Look::Marked : Look::Plain;
}

bool Group::over_group(float px, float py) const {
    // The band the discs sit in, gaps included, so moving from one disc to the next keeps the
    // marks.
    return px >= x_ && px < right_edge(x_) && py >= y_ && py < y_ + DISC;
}

bool Group::set_active(bool active) { return std::exchange(active_, active) != active; }

bool Group::move(float px, float py) {
    const bool hovered = over_group(px, py);
    const bool inside = held_ && at(x_, y_, px, py) == held_;
    const bool changed = hovered != hovered_ || inside != held_inside_;
    hovered_ = hovered;
    held_inside_ = inside;
    return changed;
}

bool Group::leave() {
    const bool changed = hovered_ || held_inside_;
    hovered_ = false;
    held_inside_ = false;
    return changed;
}

bool Group::press(float px, float py) {
    const std::optional<Button> b = at(x_, y_, px, py);
    if (!b)
        return false;
    held_ = b;
    held_inside_ = true;
    hovered_ = true;
    return true;
}

Group::Release Group::release(float px, float py) {
    if (!held_)
        return {};
    const Button b = *std::exchange(held_, std::nullopt);
    held_inside_ = false;
    hovered_ = over_group(px, py);
    return {true, at(x_, y_, px, py) == b ? std::optional<Button>(b) : std::nullopt};
}

} // namespace quarn::window::title_buttons
