#pragma once
// Path data of icon documents: the segment list the rasteriser draws, the parser of the `d`
// syntax, and elliptical arcs turned into cubic curves. Bad data never fails: parsing stops
// at the first fault and keeps what came before it.

#include <cstdint>
#include <string_view>
#include <vector>

#include "quarn/geometry/geometry.hpp"

namespace quarn::text::svg_path {

using Point = quarn::geometry::Point;

struct Segment {
    enum class Kind : std::uint8_t { MoveTo, LineTo, CurveTo, QuadTo, Close };
    Kind kind = Kind::MoveTo;
    // MoveTo, LineTo: p[0]; CurveTo: p[0], p[1] controls, p[2] end; QuadTo: p[0] control, p[1] end.
    Point p[3];

    Point end() const {
        switch (kind) {
        case Kind::CurveTo:
            return p[2];
        case Kind::QuadTo:
            return p[1];
        default:
            return p[0];
        }
    }
    bool operator==(const Segment&) const = default;
};

// Appends cubic segments approximating the elliptical arc from `from` to `to` (radii scaled up
// when they cannot reach, rotation in radians); the last end point is exactly `to`. Zero radii
// give a straight line, an arc to its own start nothing.
void arc_to(std::vector<Segment>& out, Point from, bool large_arc, bool sweep, float rx, float ry,
            float rotation, Point to);

// The segments of path data; the first command must be a moveto.
std::vector<Segment> parse(std::string_view d);

// A number as path data and geometry attributes write it: optional sign, digits, an optional
// fraction, an optional exponent; the whole text, finite. Used by the attribute readers too.
bool parse_number(std::string_view text, float& out);

} // namespace quarn::text::svg_path
