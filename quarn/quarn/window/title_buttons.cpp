#include "quarn/quarn/window/title_buttons.hpp"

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

} // namespace quarn::window::title_buttons
