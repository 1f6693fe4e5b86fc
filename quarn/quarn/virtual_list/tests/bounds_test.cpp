/*
 * Checks the height arithmetic on hand-built styles with exact expected numbers. A base column
 * style and a fixed set of four children feed the cases; each variant changes one property of that
 * column, so a failure points at the condition that property controls. Table-driven cases carry a
 * label that is printed when an expectation fails.
 */
#include "quarn/quarn/virtual_list/bounds.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace quarn::virtual_list {
namespace {

using layout::Dimension;
using layout::FlexDirection;
using layout::FlexWrap;
using layout::Style;

constexpr float INF = std::numeric_limits<float>::infinity();

// Display and wrap stay at the Style defaults, and the column cases depend on those being a flex
// container that does not wrap. The two paddings differ, 10 and 20, so a mix-up between them would
// show in the sums.
Style column(float gap) {
    Style s;
    s.flex_direction = FlexDirection::Column;
    s.gap.height = Dimension::points(gap);
    s.padding.top = Dimension::points(10);
    s.padding.bottom = Dimension::points(20);
    return s;
}

// A column of gap 8 with one change.
Style column_but(void (*change)(Style&)) {
    // The plain function pointer accepts only lambdas without captures, so each change has to
    // spell out its values.
    Style s = column(8);
    change(s);
    return s;
}

el::El child(void (*set)(Style&)) {
    el::El e = el::el();
    set(e.style);
    return e;
}

// A column of four children with a gap of 8 in 300 points: a fixed one, a growing one (only
// its minimum counts), an absolutely positioned one (outside the flow) and one capped by its
// maximum height.
std::vector<el::El> children() {
    std::vector<el::El> c;
    c.push_back(child([](Style& s) { s.size.height = Dimension::points(40); }));
    c.push_back(child([](Style& s) {
        // Growing makes the height of 100 irrelevant: this child adds 20 to the fixed sum, not
        // 100.
        s.flex_grow = 1;
        s.min_size.height = Dimension::points(20);
        s.size.height = Dimension::points(100);
    }));
    c.push_back(child([](Style& s) {
        s.position = layout::Position::Absolute;
        // The height of 1000 is deliberately large: if this child were counted in the flow, the
        // fixed sum of 120 would be far off.
        s.size.height = Dimension::points(1000);
        s.inset.top = Dimension::points(10);
        s.inset.bottom = Dimension::points(20);
    }));
    c.push_back(child([](Style& s) {
        s.size.height = Dimension::points(500);
        s.max_size.height = Dimension::points(60);
    }));
    return c;
}

// Available is 300 less 30 of padding and two gaps of 8, which is 254. Each flowing child then
// gets 254 less the fixed heights of the other two: 174 for the first, 154 for the growing one and
// 194 for the capped one.
TEST(ChildBounds, AColumnSharesWhatItsChildrenDontFix) {
    const std::vector<el::El> kids = children();
    const ChildBounds b = child_bounds(column(8), false, kids, 300);
    EXPECT_EQ(b.extent, 300);
    EXPECT_EQ(b.available, 300 - 30 - 2 * 8); // three children in the flow, two gaps
    EXPECT_EQ(b.fixed, 40 + 20 + 60);
    EXPECT_TRUE(b.column);

    EXPECT_EQ(ChildBounds::of(b, kids[0]), 254 - (120 - 40));
    EXPECT_EQ(ChildBounds::of(b, kids[1]), 254 - (120 - 20));
    EXPECT_EQ(ChildBounds::of(b, kids[2]), 300 - 10 - 20) << "the extent inside its insets";
    EXPECT_EQ(ChildBounds::of(b, kids[3]), 254 - (120 - 60));

    // The gap counts only between flowing children; a child the others crowd out gets 0.
    const ChildBounds tight = child_bounds(column(8), false, kids, 100);
    // In 100 points only 100 - 30 - 16 = 54 are available, and the siblings fix 80, so the raw
    // result of -26 is raised to 0.
    EXPECT_EQ(ChildBounds::of(tight, kids[0]), 0);
}

TEST(ChildBounds, OtherContainersHandOnTheirInnerHeight) {
    struct Case {
        const char* what;
        Style style;
        std::size_t children;
        bool scroll;
        ChildBounds want;
    };
    const Style row = column_but([](Style& s) { s.flex_direction = FlexDirection::Row; });
    const Style wrapped = column_but([](Style& s) { s.flex_wrap = FlexWrap::Wrap; });
    const Style reversed = column_but([](Style& s) { s.flex_direction = FlexDirection::ColumnReverse; });
    const Style percent = column_but([](Style& s) { s.padding.top = Dimension::percent(0.5f); });
    // Without the column rule the result is just 300 less the padding of 30, and neither gaps nor
    // fixed heights are counted. The reversed column has two flowing children, so one gap comes
    // off (270 - 8 = 262) and 40 + 20 are fixed.
    const Case cases[] = {
        {"inside a scroll viewport", column(8), 4, true, {INF, INF, 0, false}},
        {"a row", row, 4, false, {300, 270, 0, false}},
        {"a wrapping column", wrapped, 4, false, {300, 270, 0, false}},
        {"a column of one child", column(8), 1, false, {300, 270, 0, false}},
        {"a reversed column", reversed, 2, false, {300, 262, 60, true}},
        {"a percentage padding counts 0", percent, 1, false, {300, 280, 0, false}},
    };
    std::vector<el::El> kids = children();
    for (const Case& c : cases) {
        // The case takes the first children of the shared set, so a count of 2 means the fixed and
        // the growing one.
        const std::span<const el::El> some(kids.data(), c.children);
        const ChildBounds b = child_bounds(c.style, c.scroll, some, 300);
        EXPECT_EQ(b.extent, c.want.extent) << c.what;
        EXPECT_EQ(b.available, c.want.available) << c.what;
        EXPECT_EQ(b.fixed, c.want.fixed) << c.what;
        EXPECT_EQ(b.column, c.want.column) << c.what;
    }
    // An absolutely positioned child without both insets in points is unbounded.
    el::El loose = child([](Style& s) {
        // Only the top inset is set; the bottom one keeps its default, which is not in points.
        s.position = layout::Position::Absolute;
        s.inset.top = Dimension::points(10);
    });
    EXPECT_EQ(ChildBounds::of(child_bounds(row, false, kids, 300), loose), INF);
}

TEST(HeightBound, OwnHeightThenMaximumThenMinimum) {
    struct Case {
        const char* what;
        Dimension height, min, max;
        float want;
    };
    // The height passed in is 100 throughout, so an expected 100 means that nothing in the style
    // applied, while any other number comes from the style.
    const Case cases[] = {
        {"automatic", Dimension::automatic(), Dimension::automatic(), Dimension::automatic(), 100},
        {"own length", Dimension::points(50), Dimension::automatic(), Dimension::automatic(), 50},
        {"a percentage is not a length", Dimension::percent(0.5f), Dimension::automatic(),
         Dimension::automatic(), 100},
        {"capped", Dimension::automatic(), Dimension::automatic(), Dimension::points(80), 80},
        {"raised", Dimension::automatic(), Dimension::points(120), Dimension::automatic(), 120},
        {"the minimum wins over the maximum", Dimension::automatic(), Dimension::points(120),
         Dimension::points(80), 120},
        {"percent bounds are ignored", Dimension::automatic(), Dimension::percent(2),
         Dimension::percent(0.1f), 100},
    };
    for (const Case& c : cases) {
        Style s;
        s.size.height = c.height;
        s.min_size.height = c.min;
        s.max_size.height = c.max;
        EXPECT_EQ(height_bound(s, 100), c.want) << c.what;
    }
}

TEST(GapY, OnlyASingleLineColumnsGapInPoints) {
    EXPECT_EQ(gap_y(column(8)), 8);
    // Each style breaks one condition of gap_y: the direction, the wrapping, the unit of the gap
    // or the display.
    const Style others[] = {
        column_but([](Style& s) { s.flex_direction = FlexDirection::Row; }),
        column_but([](Style& s) { s.flex_wrap = FlexWrap::WrapReverse; }),
        column_but([](Style& s) { s.gap.height = Dimension::percent(0.1f); }),
        column_but([](Style& s) { s.display = layout::Display::Grid; }),
    };
    for (const Style& s : others)
        EXPECT_EQ(gap_y(s), 0);
}

} // namespace
} // namespace quarn::virtual_list
