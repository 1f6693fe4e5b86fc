#include "quarn/quarn/text/outline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace quarn::text::outline {
namespace {

Element move(double x, double y) { return {Verb::Move, {Point{x, y}}}; }
Element line(double x, double y) { return {Verb::Line, {Point{x, y}}}; }
Element close() { return {Verb::Close, {}}; }

struct Bounds {
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
};
Bounds bounds(const Path& p) {
    Bounds b;
    for (const Element& e : p) {
        const int n = e.verb == Verb::Close ? 0 : e.verb == Verb::Quad ? 2 : e.verb == Verb::Cubic ? 3 : 1;
        for (int i = 0; i < n; ++i) {
            b.x0 = std::min(b.x0, e.p[i].x);
            b.x1 = std::max(b.x1, e.p[i].x);
            b.y0 = std::min(b.y0, e.p[i].y);
            b.y1 = std::max(b.y1, e.p[i].y);
        }
    }
    return b;
}

TEST(OutlinePath, VerbsTakeTheirPointsAndStopWhenPointsRunOut) {
    const std::uint8_t verbs[] = {0, 1, 2, 4};
    const float five[] = {0, 0, 1, 0, 1, 1, 2, 2, 3, 3};
    const Path full = outline_path(verbs, five, 2.0);
    ASSERT_EQ(full.size(), 4u);
    EXPECT_EQ(full[2].verb, Verb::Cubic);
    EXPECT_EQ(full[2].p[2], (Point{6, 6}));
    EXPECT_EQ(full[3].verb, Verb::Close);
    // Four points: the cubic lacks one, so the walk ends after the line.
    const Path cut = outline_path(verbs, std::span(five, 8), 2.0);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[1], line(2, 0));
    const std::uint8_t quad[] = {0, 3, 9};
    const Path q = outline_path(quad, std::span(five, 6), 1.0);
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[1].verb, Verb::Quad);
    EXPECT_EQ(q[2].verb, Verb::Close); // any other code closes
}

TEST(OutlineCommands, ContoursEndAtEachCloseOrMove) {
    const Path p = {move(0, 0), line(1, 0), {Verb::Quad, {Point{2, 1}, Point{1, 2}}},
                    close(),    move(5, 5), {Verb::Cubic, {Point{6, 5}, Point{6, 6}, Point{5, 6}}}};
    const Commands c = outline_commands(p);
    EXPECT_EQ(c.tags, (std::vector<char>{1, 1, 0, 1, 1, 2, 2, 1}));
    EXPECT_EQ(c.contour_ends, (std::vector<short>{3, 7}));
    EXPECT_EQ(c.xy.size(), 16u);
}

TEST(SplitMonotone, SplitsAtExtremaOnly) {
    // x: 0, 1, 1, 0 has its only x extremum at t = 0.5.
    const Cubic bump{Point{0, 0}, Point{1, 1}, Point{1, 2}, Point{0, 3}};
    const auto pieces = split_monotone(bump, 0);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_DOUBLE_EQ(pieces[0][3].x, 0.75);
    EXPECT_DOUBLE_EQ(pieces[0][3].y, 1.5);
    EXPECT_EQ(pieces[1][3], bump[3]);
    EXPECT_EQ(split_monotone(bump, 1).size(), 1u); // y is monotone

    // Evenly spaced collinear points: the derivative never vanishes.
    const Cubic straight{Point{0, 0}, Point{1, 1}, Point{2, 2}, Point{3, 3}};
    EXPECT_EQ(split_monotone(straight, 0).size(), 1u);
    // Collinear but overshooting: x turns twice, so it splits at both turns.
    const Cubic overshoot{Point{0, 0}, Point{2, 2}, Point{-1, -1}, Point{1, 1}};
    const auto turns = split_monotone(overshoot, 0);
    ASSERT_EQ(turns.size(), 3u);
    EXPECT_LT(turns[0][3].x, 2.0);
    for (const Cubic& c : turns) // every piece is monotone in x
        EXPECT_EQ(split_monotone(c, 0).size(), 1u);

    // An extremum at t = 1e-11 is too close to the start to split.
    const double t = 1e-11;
    // With A = 0 the root is −C / 2B: B = 1 and C = −2t put it at t.
    const double p1 = -2 * t, p2 = 1 + 2 * p1, p3 = 3 * (p2 - p1);
    const Cubic early{Point{0, 0}, Point{p1, 0}, Point{p2, 0}, Point{p3, 0}};
    EXPECT_EQ(split_monotone(early, 0).size(), 1u);
}

TEST(Embolden, SquareGrowsSidewaysAndUpButKeepsItsBottom) {
    // Counter-clockwise with y up: positive area.
    const Path square = {move(0, 0), line(10, 0), line(10, 10), line(0, 10), close()};
    ASSERT_GT(signed_area(square), 0);
    const Bounds b = bounds(embolden(square, 1.5f, 1.5f));
    EXPECT_DOUBLE_EQ(b.y0, 0.0);
    EXPECT_DOUBLE_EQ(b.x0, -1.5);
    EXPECT_DOUBLE_EQ(b.x1, 11.5);
    EXPECT_DOUBLE_EQ(b.y1, 13.0);
}

TEST(Reversed, FlipsTheAreaAndKeepsTheShape) {
    const Path cw = {
        move(0, 0), line(0, 10), {Verb::Quad, {Point{5, 15}, Point{10, 10}}}, line(10, 0), close()};
    const double area = signed_area(cw);
    ASSERT_LT(area, 0);
    const Path ccw = reversed(cw);
    EXPECT_NEAR(signed_area(ccw), -area, 1e-9);
    const Bounds a = bounds(cw), b = bounds(ccw);
    EXPECT_EQ(a.x0, b.x0);
    EXPECT_EQ(a.y1, b.y1);
    ASSERT_FALSE(ccw.empty());
    EXPECT_EQ(ccw.front(), move(10, 0)); // starts from the contour's last point
    EXPECT_EQ(ccw.back().verb, Verb::Close);
    // A cubic's area is exact (21/80 for this bulge off the diagonal).
    const Path lens = {move(0, 0), {Verb::Cubic, {Point{0.5, 0}, Point{1, 0.5}, Point{1, 1}}}, close()};
    EXPECT_NEAR(signed_area(lens), 0.2625, 1e-12);
}

TEST(Flatten, SecondDifferenceBoundsDecideSplitting) {
    struct Case {
        double bend; // the second difference p0 + p2 − 2 p1 along y
        bool one_line;
    };
    for (const Case c : {Case{0.8, true}, Case{0.81, false}, Case{0.0, true}, Case{-0.8, true}}) {
        Path out;
        flatten_quad(out, {0, 0}, {1, -c.bend / 2}, {2, 0});
        EXPECT_EQ(out.size() == 1, c.one_line) << c.bend;
        EXPECT_EQ(out.back(), line(2, 0)) << c.bend;
    }
    // A cubic splits when any second difference passes 0.8 / 3.
    Path flat, bent;
    flatten_cubic(flat, {0, 0}, {1, 0.26}, {2, 0.26}, {3, 0});
    flatten_cubic(bent, {0, 0}, {1, 0.27}, {2, 0.27}, {3, 0});
    EXPECT_EQ(flat.size(), 1u);
    EXPECT_GT(bent.size(), 1u);
    // A large circle-like quad flattens to lines that stay on the curve within the bound.
    Path arc;
    flatten_quad(arc, {0, 0}, {100, 100}, {200, 0});
    EXPECT_GT(arc.size(), 8u);
    for (const Element& e : arc)
        EXPECT_EQ(e.verb, Verb::Line);
}

TEST(RemapAndShear, MoveOnlyTheirAxis) {
    Path p = {move(1, 10), line(3, -10)};
    shear_path(p, 0.5);
    EXPECT_EQ(p[0], move(6, 10));
    EXPECT_EQ(p[1], line(-2, -10));
    EXPECT_EQ(offset_element(close(), {1, 1}), close());
    EXPECT_EQ(offset_element(p[0], {0.25, 0}), move(6.25, 10));
}

} // namespace
} // namespace quarn::text::outline
