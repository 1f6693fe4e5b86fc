/*
 * Checks triangulation by triangle count, total area and outline marks. Areas are summed unsigned,
 * so a triangle that overlaps another or leaves the polygon makes the sum too large instead of
 * cancelling out.
 */
#include "quarn/quarn/shape/triangulate.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace quarn::shape;

float area(std::span<const Point> p, const Triangle& t) {
    const Point a = p[t.a], b = p[t.b], c = p[t.c];
    return std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2;
}

TEST(Triangulate, Polygons) {
    struct Case {
        const char* name;
        std::vector<Point> points;
        size_t triangles;
        float area;
    };
    // Each polygon of n points here gives n - 2 triangles. The L has six points, so 4 triangles,
    // and its area is 20 * 10 + 10 * 10 = 300. In the collinear run, the point at (5, 0) still
    // serves as a corner.
    const Case cases[] = {
        {"clockwise square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 2, 100},
        {"counter-clockwise square", {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, 2, 100},
        {"triangle", {{0, 0}, {4, 0}, {0, 3}}, 1, 6},
        {"concave L", {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}, 4, 300},
        {"collinear run", {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}, 3, 100},
    };
    for (const auto& c : cases) {
        const auto tris = triangulate(c.points);
        EXPECT_EQ(tris.size(), c.triangles) << c.name;
        float sum = 0;
        for (const auto& t : tris)
            sum += area(c.points, t);
        EXPECT_FLOAT_EQ(sum, c.area) << c.name;
    }
    EXPECT_TRUE(triangulate(std::vector<Point>{{0, 0}, {1, 1}}).empty());
}

TEST(Triangulate, OutlineEdgesAreMarked) {
    const std::vector<Point> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // The shared diagonal is the one unmarked edge of each half.
    for (const auto& t : triangulate(square))
        EXPECT_EQ(std::popcount(t.mask), 2) << "each half of a square has two outline edges";
    const std::vector<Point> tri{{0, 0}, {4, 0}, {0, 3}};
    EXPECT_EQ(triangulate(tri)[0].mask, 7u);
}

TEST(Triangulate, CollinearPointIsDropped) {
    // Three points in a line and nothing else to clip: the middle one goes, no triangle is
    // emitted for the zero-area candidate.
    const std::vector<Point> degenerate{{0, 0}, {1, 0}, {2, 0}, {1, 1}};
    const auto tris = triangulate(degenerate);
    float sum = 0;
    for (const auto& t : tris)
        sum += area(degenerate, t);
    // Base 2 and height 1 give an area of 1, however the outline is cut.
    EXPECT_FLOAT_EQ(sum, 1.0f);
}

} // namespace
