#pragma once
// Glyph outlines as paths in pixels (f64, y up) and the steps that prepare them for the
// coverage rasteriser: shear, offset, emboldening, the grid-fit remap and flattening.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace quarn::text::outline {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

enum class Verb : std::uint8_t { Move = 0, Line = 1, Quad = 2, Cubic = 3, Close = 4 };

// Move and Line use p[0]; Quad p[0] (control), p[1]; Cubic p[0], p[1], p[2].
struct Element {
    Verb verb = Verb::Close;
    std::array<Point, 3> p{};
    bool operator==(const Element&) const = default;
};
using Path = std::vector<Element>;

// Verbs of a font outline: 0 move, 1 line, 2 cubic (three points), 3 quad (two), else close.
// Points are widened and multiplied by `scale`; the walk stops when points run out.
Path outline_path(std::span<const std::uint8_t> verbs, std::span<const float> xy, double scale);

// The rasteriser's form: f32 points with FreeType's tags, and the last point of each contour.
struct Commands {
    std::vector<float> xy;
    std::vector<char> tags;
    std::vector<short> contour_ends;
};
Commands outline_commands(std::span<const Element> path);

void shear_path(Path& path, double factor); // x += y × factor
Element offset_element(const Element& e, Point by);

using Cubic = std::array<Point, 4>;
// Pieces of a cubic split at its extrema along axis 0 (x) or 1 (y).
std::vector<Cubic> split_monotone(const Cubic& c, int axis);

// The signed area of a path (positive: counter-clockwise with y up).
double signed_area(std::span<const Element> path);
// Every contour reversed, so that the area changes sign.
Path reversed(std::span<const Element> path);
// Emboldens a path of positive area by (rx, ry): sides out by rx, the top up by 2·ry, the
// bottom kept.
Path embolden(std::span<const Element> path, float rx, float ry);

void flatten_quad(Path& out, Point p0, Point p1, Point p2, int depth = 0);
void flatten_cubic(Path& out, Point p0, Point p1, Point p2, Point p3, int depth = 0);
// Curves replaced by lines, coordinates rounded to f32.
Path flattened(std::span<const Element> path);

} // namespace quarn::text::outline

namespace quarn::text {
using outline::outline_commands;
using outline::outline_path;
} // namespace quarn::text
