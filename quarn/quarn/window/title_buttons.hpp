#pragma once
// The close, minimise and zoom buttons a window with its own title bar draws: 12-point discs
// 20 points apart from the chrome's position, hit-tested before the runtime sees a press.

#include <array>
#include <cstdint>
#include <optional>

namespace quarn::window::title_buttons {

inline constexpr float DISC = 12;
inline constexpr float SPACING = 20;

enum class Button : std::uint8_t { Close = 0, Minimise = 1, Zoom = 2 };

// A disc's top-left corner, in points of the window's content.
struct Spot {
    Button button;
    float x, y;
    bool operator==(const Spot&) const = default;
};

// The three discs of buttons placed at (x, y), left to right.
std::array<Spot, 3> place(float x, float y);

// Where the group ends on the right: content may start past it.
inline float right_edge(float x) { return x + 2 * SPACING + DISC; }

// The button whose disc holds the point (px, py), if any.
std::optional<Button> at(float x, float y, float px, float py);

} // namespace quarn::window::title_buttons
