// Where a self-drawn title bar's buttons sit and which one a press lands on.

#include <gtest/gtest.h>

#include "quarn/quarn/window/title_buttons.hpp"

namespace quarn::window::title_buttons {
namespace {

TEST(TitleButtons, DiscsTwentyPointsApartFromTheChromesPosition) {
    EXPECT_EQ(place(20, 18), (std::array<Spot, 3>{Spot{Button::Close, 20, 18}, Spot{Button::Minimise, 40, 18},
                                                  Spot{Button::Zoom, 60, 18}}));
    EXPECT_EQ(right_edge(20), 72);
    EXPECT_EQ(place(25, 25)[2].x, 65);
}

TEST(TitleButtons, APressCountsOnlyInsideADisc) {
    struct Case {
        float px, py;
        std::optional<Button> hit;
    } cases[] = {
        {26, 24, Button::Close},    // the close disc's centre
        {46, 24, Button::Minimise}, //
        {66, 24, Button::Zoom},     //
        {71.9f, 24, Button::Zoom},  // its right edge
        {36, 24, std::nullopt},     // between two discs
        {21, 19, std::nullopt},     // the close disc's corner square, outside the circle
        {26, 30.5f, std::nullopt},  // below
    };
    for (const Case& c : cases)
        EXPECT_EQ(at(20, 18, c.px, c.py), c.hit) << c.px << "," << c.py;
}

} // namespace
} // namespace quarn::window::title_buttons
