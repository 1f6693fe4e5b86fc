// Where a self-drawn title bar's buttons sit, as the desktop lays them out, and which one a
// press lands on.

#include <gtest/gtest.h>

#include <vector>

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

TEST(TitleButtons, TheDesktopsLayoutNamesTheSides) {
    using B = Button;
    struct Case {
        const char* text;
        std::vector<Button> left, right;
    } cases[] = {
        {"close,minimize,maximize:", {B::Close, B::Minimise, B::Zoom}, {}},
        {":minimize,maximize,close", {}, {B::Minimise, B::Zoom, B::Close}},
        {"appmenu:close", {}, {B::Close}}, // GNOME's: the menu takes no place
        {"icon,menu:spacer,maximize,close", {}, {B::Zoom, B::Close}},
        {"close:maximize", {B::Close}, {B::Zoom}},
        {"maximize,close", {B::Zoom, B::Close}, {}},         // no colon: all on the left
        {"close:close,minimize", {B::Close}, {B::Minimise}}, // named twice: the first place
        {"", {}, {}},                                        // the desktop wants none
        {":", {}, {}},
    };
    for (const Case& c : cases) {
        const Layout l = parse_layout(c.text);
        EXPECT_EQ(l.left, c.left) << '"' << c.text << '"';
        EXPECT_EQ(l.right, c.right) << '"' << c.text << '"';
    }
}

std::array<Look, 3> looks(const Group& g) {
    return {g.look(Button::Close), g.look(Button::Minimise), g.look(Button::Zoom)};
}

TEST(TitleButtons, ThePointerMarksTheGroupAndAPressDarkensOnlyItsDisc) {
    Group g(20, 18);
    using L = Look;
    EXPECT_EQ(looks(g), (std::array{L::Plain, L::Plain, L::Plain}));
    EXPECT_TRUE(g.move(36, 24)); // the gap between two discs is part of the group
    EXPECT_EQ(looks(g), (std::array{L::Marked, L::Marked, L::Marked}));
    EXPECT_FALSE(g.move(46, 24));
    EXPECT_TRUE(g.press(46, 24));
    EXPECT_EQ(looks(g), (std::array{L::Marked, L::Pressed, L::Marked}));
    EXPECT_TRUE(g.move(66, 24)); // dragged onto another disc: nothing is pressed there
    EXPECT_EQ(looks(g), (std::array{L::Marked, L::Marked, L::Marked}));
    EXPECT_TRUE(g.move(300, 200)); // and away: the marks stay while the press is held
    EXPECT_EQ(looks(g), (std::array{L::Marked, L::Marked, L::Marked}));
    EXPECT_TRUE(g.move(46, 24));
    EXPECT_EQ(g.look(Button::Minimise), L::Pressed);
    EXPECT_TRUE(g.leave());
    EXPECT_EQ(g.look(Button::Minimise), L::Marked);
    EXPECT_TRUE(g.set_active(false));
    EXPECT_FALSE(g.set_active(false));
}

TEST(TitleButtons, AReleaseActsOnlyOnTheDiscItsPressStartedOn) {
    struct Case {
        const char* name;
        float press_x, release_x;
        bool taken;
        std::optional<Button> action;
    } cases[] = {
        {"close, released on it", 26, 27, true, Button::Close},
        {"zoom, released on it", 66, 66, true, Button::Zoom},
        {"dragged from close to zoom", 26, 66, true, std::nullopt},
        {"dragged off the group", 46, 200, true, std::nullopt},
        {"a press beside the discs is the content's", 100, 100, false, std::nullopt},
        {"a press between discs is the content's", 36, 26, false, std::nullopt},
    };
    for (const Case& c : cases) {
        Group g(20, 18);
        EXPECT_EQ(g.press(c.press_x, 24), c.taken) << c.name;
        EXPECT_EQ(g.holding(), c.taken) << c.name;
        const Group::Release r = g.release(c.release_x, 24);
        EXPECT_EQ(r.taken, c.taken) << c.name;
        EXPECT_EQ(r.action, c.action) << c.name;
        EXPECT_FALSE(g.holding()) << c.name;
    }
}

} // namespace
} // namespace quarn::window::title_buttons
