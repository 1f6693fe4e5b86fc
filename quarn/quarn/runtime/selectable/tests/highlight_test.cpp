/*
 * Checks how line boxes become highlight instances appended to one vector. Selection boxes on the
 * same line join when the gap is within reach and the fill matches, and later calls look at what
 * earlier calls already pushed, so the order of the calls matters. Field selections go through a
 * second function that draws each box by itself.
 */
#include "quarn/quarn/runtime/selectable/highlight.hpp"

#include <gtest/gtest.h>

namespace quarn::runtime::selectable {

using render::F4;
using render::Instance;

HighlightStyle style_of(F4 fill) {
    HighlightStyle s;
    s.fill = fill;
    s.scale = 1;
    s.pixel_scale = 2; // reach 80, radius 4
    return s;
}

TEST(PushSelection, BoxesOnOneLineWithinReachMerge) {
    std::vector<Instance> out;
    auto style = style_of({0, 0, 1, 0.5f});
    // A box gives left, top, right and bottom, while an instance rect gives left, top, width and
    // height: {300, 0, 320, 20} becomes {300, 0, 20, 20}.
    std::vector<LineBox> boxes{{0, 0, 50, 20}, {100, 0, 150, 20}, {300, 0, 320, 20}};
    push_selection(out, boxes, style);
    ASSERT_EQ(out.size(), 2u) << "a gap of 50 is within reach, 150 is not";
    EXPECT_EQ(out[0].rect, (F4{0, 0, 150, 20}));
    EXPECT_EQ(out[0].radii, (F4{4, 4, 4, 4}));
    EXPECT_EQ(out[0].params, (F4{0, 0, 0, 1}));
    EXPECT_EQ(out[1].rect, (F4{300, 0, 20, 20}));
}

TEST(PushSelection, LinesStayApart) {
    std::vector<Instance> out;
    // Each line starts at the height where the one above ends, yet touching edges do not join
    // them.
    std::vector<LineBox> boxes{{0, 0, 200, 20}, {0, 20, 120, 40}, {0, 40, 80, 60}};
    push_selection(out, boxes, style_of({0, 0, 1, 0.5f}));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].rect, (F4{0, 20, 120, 20}));
}

TEST(PushSelection, AnotherColourBetweenStartsANewInstance) {
    std::vector<Instance> out;
    F4 blue{0, 0, 1, 0.5f}, red{1, 0, 0, 0.5f};
    push_selection(out, std::vector<LineBox>{{0, 0, 50, 20}}, style_of(blue));
    push_selection(out, std::vector<LineBox>{{60, 0, 70, 20}}, style_of(red));
    // This box starts at 80 but is drawn from 50, where the first blue piece ended, so its width
    // is 120 - 50 = 70.
    push_selection(out, std::vector<LineBox>{{80, 0, 120, 20}}, style_of(blue));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].rect, (F4{0, 0, 50, 20})) << "the first piece is not grown under the red one";
    EXPECT_EQ(out[2].rect, (F4{50, 0, 70, 20})) << "the new piece starts at the blue piece's edge";
    EXPECT_EQ(out[2].fill, blue);
}

TEST(PushSelection, AfterAnotherSelectionOnTheLineTheBoxStartsWithIt) {
    std::vector<Instance> out;
    F4 blue{0, 0, 1, 0.5f}, red{1, 0, 0, 0.5f};
    push_selection(out, std::vector<LineBox>{{40, 0, 100, 20}}, style_of(red));
    push_selection(out, std::vector<LineBox>{{60, 0, 130, 20}}, style_of(blue));
    ASSERT_EQ(out.size(), 2u);
    // Blue was given from 60 but starts at red's left edge, so the width is 130 - 40 = 90.
    EXPECT_EQ(out[1].rect, (F4{40, 0, 90, 20}));
}

TEST(PushFieldSelection, OneInstancePerBox) {
    std::vector<Instance> out;
    auto style = style_of({0, 0, 1, 0.5f});
    style.origin = {10, 5, 0, 0};
    // The origin shifts the second box to 10 + 55 = 65, and its gap of 5 is not closed.
    push_field_selection(out, std::vector<LineBox>{{0, 0, 50, 20}, {55, 0, 80, 20}}, style);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].rect, (F4{65, 5, 25, 20}));
}

} // namespace quarn::runtime::selectable
