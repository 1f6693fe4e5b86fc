#pragma once
// Plane geometry in points, the one vocabulary of the framework: a rectangle read from layout
// reaches a handler, an animation or a report as the same type, with no conversion between
// modules' own copies.

namespace quarn::geometry {

struct Point {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const Point&) const = default;
};

struct Size {
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const Size&) const = default;
};

// The top-left corner and the size. A width or height may be negative where a rectangle was
// read back from corners that crossed.
struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const Rect&) const = default;
};

// Distances in from each edge of a rectangle.
struct Insets {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    bool operator==(const Insets&) const = default;
};

} // namespace quarn::geometry
