#include "quarn/geometry/geometry.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <ostream>
#include <string_view>

namespace quarn::geometry {

// Failures print the rectangle, not its bytes.
void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}

namespace rect_test {

const float NAN_EDGE = std::numeric_limits<float>::quiet_NaN();

TEST(Rect, CornersRoundTrip) {
    struct Case {
        std::string_view name;
        Rect from;
        std::array<float, 4> corners;
    };
    const Case cases[] = {
        {"plain", Rect::from_corners(1, 2, 4, 6), {1, 2, 4, 6}},
        {"crossed corners keep their order", Rect::from_corners(4, 6, 1, 2), {4, 6, 1, 2}},
        {"points", Rect::from_corners(Point{-3, -1}, Point{2, 5}), {-3, -1, 2, 5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.from.corners(), c.corners) << c.name;
    EXPECT_EQ(Rect::from_corners(4, 6, 1, 2), (Rect{4, 6, -3, -4}));
}

TEST(Rect, ContainsIsHalfOpen) {
    const Rect r{10, 20, 30, 40};
    struct Case {
        std::string_view name;
        Point p;
        bool inside;
    };
    const Case cases[] = {
        {"top-left corner", {10, 20}, true},
        {"middle", {25, 40}, true},
        {"right edge", {40, 30}, false},
        {"bottom edge", {15, 60}, false},
        {"just inside the bottom-right", {39.99f, 59.99f}, true},
        {"left of it", {9.99f, 30}, false},
        {"above it", {15, 19.99f}, false},
        {"NaN", {NAN_EDGE, 30}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.contains(c.p), c.inside) << c.name;
    // Two rectangles that touch share no point.
    const Rect left{0, 0, 10, 10}, right{10, 0, 10, 10};
    EXPECT_TRUE(!left.contains({10, 5}) && right.contains({10, 5}));
    EXPECT_FALSE((Rect{5, 5, -2, 3}).contains({4, 6})) << "a crossed rectangle holds nothing";
}

TEST(Rect, Intersect) {
    struct Case {
        std::string_view name;
        Rect a, b, want;
        bool empty;
    };
    const Case cases[] = {
        {"overlap", {0, 0, 10, 10}, {5, 2, 10, 4}, {5, 2, 5, 4}, false},
        {"inside", {0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}, false},
        {"touching edges", {0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 5}, true},
        {"apart: the size goes negative", {0, 0, 10, 10}, {15, 12, 5, 5}, {15, 12, -5, -2}, true},
        {"an empty one stays empty", {0, 0, 10, 10}, {4, 4, -2, -2}, {4, 4, -2, -2}, true},
        {"a NaN edge clips by the other", {NAN_EDGE, 0, 10, 10}, {2, 1, 3, 3}, {2, 1, 3, 3}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.intersect(c.b), c.want) << c.name;
        EXPECT_EQ(c.a.intersect(c.b).empty(), c.empty) << c.name;
    }
}

TEST(Rect, JoinAndOutset) {
    struct Case {
        std::string_view name;
        Rect got, want;
    };
    const Case cases[] = {
        {"join apart", Rect{0, 0, 2, 2}.join({5, 6, 1, 1}), {0, 0, 6, 7}},
        {"join inside", Rect{0, 0, 10, 10}.join({2, 2, 1, 1}), {0, 0, 10, 10}},
        {"join ignores an empty right side", Rect{1, 1, 2, 2}.join({50, 50, 0, 4}), {1, 1, 2, 2}},
        {"join ignores an empty left side", Rect{50, 50, 3, -1}.join({1, 1, 2, 2}), {1, 1, 2, 2}},
        {"outset evenly", Rect{10, 10, 4, 6}.outset(2), {8, 8, 8, 10}},
        {"outset by insets", Rect{10, 10, 4, 6}.outset(Insets{1, 2, 3, 4}), {9, 8, 8, 12}},
        {"a negative outset insets", Rect{10, 10, 4, 6}.outset(-1), {11, 11, 2, 4}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
}

// A box laid out as an origin and a length keeps its far edge as layout summed it when it is
// built from its corners: the width is the corners' difference (not always the length layout
// gave), and adding it back to the origin gives the summed edge again, so hit tests and paint
// read the same edges whether they use corners or sizes.
TEST(Rect, SummedEdgesReadBackExactly) {
    struct Case {
        float origin, length;
    };
    const Case cases[] = {{333.33f, 17.123f}, {1.7f, 0.7f}, {-12.34f, 3.3f}, {7.77f, 0.7f}, {0.1f, 100.3f}};
    for (const Case& c : cases) {
        const float edge = c.origin + c.length;
        const Rect r = Rect::from_corners(c.origin, c.origin, edge, edge);
        EXPECT_EQ(r.right(), edge) << c.origin << " + " << c.length;
        EXPECT_EQ(r.bottom(), edge) << c.origin << " + " << c.length;
        EXPECT_EQ(r.corners(), (std::array<float, 4>{c.origin, c.origin, edge, edge})) << c.origin;
    }
}

} // namespace rect_test
} // namespace quarn::geometry
