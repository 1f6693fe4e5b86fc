/*
 * Describes a shape as an ordered list of fills and strokes, which push_shape appends to the
 * instance list in that order.
 */
#pragma once
// Vector shapes (filled polygons and stroked polylines) as triangle and segment records.

#include <variant>
#include <vector>

#include "quarn/quarn/render/instance.hpp"
#include "quarn/quarn/shape/triangulate.hpp"

namespace quarn::runtime::shape_paint {

using render::F4;
using shape::Point;

struct Fill {
    std::vector<Point> points;
    F4 colour;
};
struct Stroke {
    std::vector<Point> points;
    F4 colour;
    // Multiplied by stroke_scale, not by the scale of the points.
    float width = 1;
    // Adds a segment from the last point to the first.
    bool closed = false;
    bool cap = false;
};
using ShapePart = std::variant<Fill, Stroke>;

void push_shape(std::vector<render::Instance>& out, const std::vector<ShapePart>& parts, Point origin,
                Point scale, bool encode, F4 clip, F4 fades, float stroke_scale, float opacity);

} // namespace quarn::runtime::shape_paint
