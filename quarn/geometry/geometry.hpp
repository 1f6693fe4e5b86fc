#pragma once
// Plane geometry in points, the one vocabulary of the framework: a rectangle read from layout
// reaches a handler, an animation or a report as the same type, with no conversion between
// modules' own copies.

#include <array>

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

// Distances in from each edge of a rectangle.
struct Insets {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    bool operator==(const Insets&) const = default;
};

// The top-left corner and the size. A width or height may be negative where a rectangle was
// read back from corners that crossed; such a rectangle is empty, and the operations below keep
// its corners as they are rather than reorder them, so an overlap that vanished stays empty
// through later overlaps.
struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    // Left, top, right and bottom edges, in any order: no reordering, crossed corners give a
    // negative size.
    static constexpr Rect from_corners(float left, float top, float right, float bottom) {
        return {left, top, right - left, bottom - top};
    }
    static constexpr Rect from_corners(Point top_left, Point bottom_right) {
        return from_corners(top_left.x, top_left.y, bottom_right.x, bottom_right.y);
    }

    constexpr float right() const { return x + width; }
    constexpr float bottom() const { return y + height; }
    constexpr Point origin() const { return {x, y}; }
    constexpr Size size() const { return {width, height}; }
    // Left, top, right, bottom: the order GPU records and hit tests keep.
    constexpr std::array<float, 4> corners() const { return {x, y, right(), bottom()}; }
    constexpr bool empty() const { return !(width > 0.0f && height > 0.0f); }

    // Half-open: the left and top edges are inside, the right and bottom ones are not, so a
    // point on the edge between two touching rectangles is in exactly one of them.
    constexpr bool contains(Point p) const { return x <= p.x && p.x < right() && y <= p.y && p.y < bottom(); }

    // The overlap; when there is none, a rectangle with a size that isn't positive (see empty).
    constexpr Rect intersect(const Rect& o) const {
        return from_corners(max(x, o.x), max(y, o.y), min(right(), o.right()), min(bottom(), o.bottom()));
    }
    // The smallest rectangle holding both; an empty one adds nothing.
    constexpr Rect join(const Rect& o) const {
        if (o.empty())
            return *this;
        if (empty())
            return o;
        return from_corners(min(x, o.x), min(y, o.y), max(right(), o.right()), max(bottom(), o.bottom()));
    }
    // Moved out by the insets at each edge (in, for negative insets).
    constexpr Rect outset(const Insets& by) const {
        return from_corners(x - by.left, y - by.top, right() + by.right, bottom() + by.bottom);
    }
    constexpr Rect outset(float by) const { return outset(Insets{by, by, by, by}); }

    bool operator==(const Rect&) const = default;

  private:
    // A NaN on one side gives the other, as the renderer's min and max do, so a rectangle with
    // an unset edge clips by the other one.
    static constexpr float max(float a, float b) { return (b > a || a != a) ? b : a; }
    static constexpr float min(float a, float b) { return (b < a || a != a) ? b : a; }
};

} // namespace quarn::geometry
