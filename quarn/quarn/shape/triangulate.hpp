#pragma once
// Ear clipping of a simple polygon into triangles, each marked with which of its edges lie
// on the polygon's outline (those edges get antialiasing; inner edges must meet seamlessly).

#include <cstdint>
#include <span>
#include <vector>

#include "quarn/geometry/geometry.hpp"

namespace quarn::shape {

using Point = quarn::geometry::Point;

struct Triangle {
    uint64_t a, b, c; // point indices
    uint32_t mask;    // bit 0 edge a–b, bit 1 b–c, bit 2 c–a on the outline
    bool operator==(const Triangle&) const = default;
};

std::vector<Triangle> triangulate(std::span<const Point> points);

} // namespace quarn::shape
