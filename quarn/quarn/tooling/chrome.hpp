#pragma once
// Where a window's three title-bar buttons sit, painted into headless frames and checked
// against the elements they would cover.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quarn::tooling {

struct ButtonRect {
    float x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const ButtonRect&, const ButtonRect&) = default;
};

struct Chrome {
    // The close button's top-left corner, in points from the window's left and top edges.
    std::optional<std::pair<float, float>> traffic_lights;
    // Content under a transparent title bar: the buttons sit at their standard place.
    bool custom_titlebar = false;
    bool own_dragging = false;

    static constexpr float BUTTON = 14;
    static constexpr float PITCH = 23;
    static constexpr float STANDARD_X = 7;
    static constexpr float STANDARD_Y = 6;
    static constexpr float MARGIN = 4;

    // The leading inset, in points, that content keeps clear of the buttons.
    float titlebar_inset() const;
    // Close, minimise and zoom; none for a window without them.
    std::optional<std::array<ButtonRect, 3>> traffic_light_rects() const;
};

// Paints the buttons and their outline into packed 8-bit RGBA rows, alpha untouched.
void paint_traffic_lights(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                          const std::array<ButtonRect, 3>& rects, float scale);

// What the overlap report needs of one element of the frame.
struct ChromeElement {
    std::string path;
    bool has_text = false;
    std::string role;
    float opacity = 1;
    float x = 0, y = 0, w = 0, h = 0;
};

// The report's lines, without newlines; none for a window without buttons.
std::vector<std::string> chrome_report(const Chrome& chrome, std::span<const ChromeElement> elements);

} // namespace quarn::tooling
