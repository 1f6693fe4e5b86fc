#pragma once
// Where a window goes when the program asks for a placement, in the framework's coordinates:
// points, origin at the first screen's top-left corner, y growing downwards. On X11 the
// screens already use these coordinates, so no flip is needed.

#include <cstdint>
#include <optional>
#include <span>

#include "quarn/geometry/geometry.hpp"

namespace quarn::window {

using Rect = quarn::geometry::Rect;

struct ScreenChoice {
    enum class Kind : std::uint32_t { Monitor = 0, First = 6, Pointer = 7, Numbered = 9 };
    Kind kind = Kind::First;
    std::uint32_t number = 0; // Monitor, Numbered: the screen's number
    friend bool operator==(const ScreenChoice&, const ScreenChoice&) = default;
};

struct Anchor {
    enum class Kind : std::uint8_t { Aligned = 0, At = 1, Fill = 2, Default = 3 };
    enum class Align : std::uint8_t { Start = 0, Centre = 1, End = 2 };
    Kind kind = Kind::Default;
    Align horizontal = Align::Centre;
    bool from_bottom = false;
    // Aligned: the vertical margin, then the horizontal one. At: x and y from the screen's
    // top-left corner.
    float a = 0, b = 0;
    float width = 0, height = 0; // At
    friend bool operator==(const Anchor&, const Anchor&) = default;
};

struct Placement {
    ScreenChoice screen;
    Anchor anchor;
    friend bool operator==(const Placement&, const Placement&) = default;
};

struct Screen {
    std::uint32_t number = 0;
    Rect frame; // framework coordinates
};

using Point = quarn::geometry::Point;

// True when `p` lies on the screen: its left and top edges belong to it, its right and bottom
// edges to the next one.
bool screen_holds(const Screen& screen, Point p);
// The number of the first screen that holds `p`; none when it lies on none of them.
std::optional<std::uint32_t> screen_at(std::span<const Screen> screens, Point p);

// The frame the placement asks for, or none without screens. A search that finds no screen
// takes the first one.
std::optional<Rect> place_frame(std::span<const Screen> screens, Point pointer, const Placement& placement,
                                float content_width, float content_height);

} // namespace quarn::window
