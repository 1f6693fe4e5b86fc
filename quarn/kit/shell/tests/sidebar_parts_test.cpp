// A sidebar section's header and the measurements of its rows: the leading padding, the
// offsets of a drag that reorders rows, and the lifted row's fill.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quarn/kit/shell/row_layout.hpp"
#include "quarn/kit/shell/sidebar_header.hpp"
#include "quarn/quarn/testing/elements/find.hpp"
#include "quarn/quarn/text/icon_glyph.hpp"

namespace sidebar_parts_test {

using quarn::el::El;
using namespace quarn_kit::shell::sidebar;

constexpr quarn::text::icon::IconGlyph DOWN =
    quarn::text::icon::square_glyph("down", "<path d=\"M0 0\"/>", 12);
constexpr quarn::text::icon::IconGlyph RIGHT =
    quarn::text::icon::square_glyph("right", "<path d=\"M0 0\"/>", 12);

const quarn_kit::kit::Kit& kit() {
    // Only the two triangle glyphs are set; the other fields keep the values that `Kit{}` gives
    // them. The glyphs are namespace constants, so the stored pointers stay valid.
    static const quarn_kit::kit::Kit k = [] {
        quarn_kit::kit::Kit out{};
        out.icon_triangle_down = &DOWN;
        out.icon_triangle_right = &RIGHT;
        return out;
    }();
    return k;
}

using quarn::testing::elements::child_keyed;

TEST(SidebarHeader, LabelTriangleAndRole) {
    struct Case {
        const char* name;
        Disclosure disclosure;
        bool toggle;
        const char* label;
        const char* triangle; // the glyph's name, or none
        const char* role;
    };
    // The spoken label names the state only when the header both toggles and shows a triangle. The
    // role depends on toggling alone: a header that toggles is a button even without a triangle,
    // and a fixed one is a heading.
    const Case cases[] = {
        {"expanded, toggling", Disclosure::Expanded, true, "Decks, expanded", "down", "button"},
        {"collapsed, toggling", Disclosure::Collapsed, true, "Decks, collapsed", "right", "button"},
        {"expanded, fixed", Disclosure::Expanded, false, "Decks", "down", "heading"},
        {"no triangle", Disclosure::None, true, "Decks", nullptr, "button"},
    };
    for (const Case& c : cases) {
        SidebarHeader h;
        h.title = "Decks";
        h.count = "12";
        h.disclosure = c.disclosure;
        if (c.toggle)
            h.on_toggle = quarn_kit::Modifier([](El e) { return std::move(e).key("section-header"); });
        // Building consumes the header, which is why each case fills in a new one.
        const El row = std::move(h).build(kit());
        EXPECT_EQ(row.cold().label_, c.label) << c.name;
        EXPECT_STREQ(row.role_, c.role) << c.name;
        EXPECT_EQ(row.style.size.height.value, 28) << c.name;
        const El* title = child_keyed(row, "section-title");
        ASSERT_NE(title, nullptr) << c.name;
        EXPECT_NE(child_keyed(*title, "count"), nullptr) << c.name;
        const El* triangle = child_keyed(*title, "disclosure");
        EXPECT_EQ(triangle != nullptr, c.triangle != nullptr) << c.name;
        if (c.toggle) {
            EXPECT_FALSE(row.focus && row.focus->focusable) << c.name << ": headers take no keyboard focus";
        }
    }
}

TEST(SidebarRows, LeftPaddingFollowsTheIconSquareAndTheDepth) {
    struct Case {
        float height;
        bool leading;
        std::uint8_t depth;
        float padding;
    };
    // The padding is half the room left around a 16-point square, at most 8, plus 16 for each
    // level of depth. A height of 40 leaves 12 and is held to 8; a height of 20 leaves 2, and one
    // level makes it 18. Without a leading item the base is 8 whatever the height, so depth 2
    // gives 8 + 32 = 40.
    const Case cases[] = {
        {28, true, 2, 38}, // (28 − 16) / 2 = 6, not 8
        {28, false, 2, 40}, {40, true, 0, 8}, {20, true, 1, 18}, {28, true, 0, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(row_left_padding(c.height, c.leading, c.depth), c.padding)
            << c.height << " " << c.leading << " " << int(c.depth);
}

TEST(SidebarRows, DragOffsetsMakeRoomBetweenTheRowAndItsTarget) {
    struct Case {
        std::uint64_t dragged, target;
        float want[7]; // rows 0 to 6
    };
    // The dragged row moves by the pointer's 12.5 while the rows between it and its target each
    // shift one row height of 30 to close the gap. Dragging 2 to 5 moves rows 3 to 5 up; dragging
    // 5 to 2 moves rows 2 to 4 down. The target row shifts too, and rows outside the span stay.
    const Case cases[] = {
        {2, 5, {0, 0, 12.5f, -30, -30, -30, 0}},
        {5, 2, {0, 0, 30, 30, 30, 12.5f, 0}},
        {3, 3, {0, 0, 0, 12.5f, 0, 0, 0}},
    };
    for (const Case& c : cases)
        for (std::uint64_t i = 0; i < 7; ++i) {
            const RowDrag d{true, c.dragged, c.target, 12.5f, 30, i};
            EXPECT_EQ(drag_offset(d), c.want[i]) << c.dragged << "→" << c.target << " row " << i;
        }
    EXPECT_EQ(drag_offset(RowDrag{false, 2, 5, 12.5f, 30, 3}), 0) << "idle rows stay";
    // Non-finite measurements give 0: infinite travel on the dragged row here, and a NaN row
    // height on a row that would make room below.
    EXPECT_EQ(drag_offset(RowDrag{true, 2, 5, std::numeric_limits<float>::infinity(), 30, 2}), 0);
    EXPECT_EQ(drag_offset(RowDrag{true, 2, 5, 0, std::nanf(""), 3}), 0);
}

TEST(SidebarRows, TheLiftedFillIsThePressOverlayOverTheDeepBackground) {
    const quarn::el::Color pressed{0, 0, 0, 0.2f}, deep{0.5f, 0.5f, 0.5f, 1};
    const quarn::el::Color c = composite_over(pressed, deep);
    EXPECT_FLOAT_EQ(c.a, 1);
    // Black at 0.2 leaves 0.8 of the grey beneath: 0.5 × 0.8 = 0.4.
    EXPECT_FLOAT_EQ(c.r, 0.4f);
    // The lower colour counts only through what the upper one lets by, so alpha is 0.5 + 0.5 × 0.5
    // = 0.75. The channels are divided by that alpha because colours are kept unpremultiplied.
    const quarn::el::Color half = composite_over({1, 0, 0, 0.5f}, {0, 0, 1, 0.5f});
    EXPECT_FLOAT_EQ(half.a, 0.75f);
    EXPECT_FLOAT_EQ(half.r, 0.5f / 0.75f);
    EXPECT_FLOAT_EQ(half.b, 0.25f / 0.75f);
    // Two fully transparent colours give a total alpha of 0, where that division would be 0 / 0;
    // the result must be plain zeros, not NaN.
    const quarn::el::Color none = composite_over({1, 1, 1, 0}, {1, 1, 1, 0});
    EXPECT_EQ(none.a, 0);
    EXPECT_EQ(none.r, 0);
}

} // namespace sidebar_parts_test
