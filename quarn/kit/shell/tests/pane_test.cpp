// The pane record the application keeps: widths, limits, opening, closing and peeks.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quarn/kit/shell/pane.hpp"

namespace {

using quarn::keys::Key;
using quarn::keys::KeyEvent;
using quarn::keys::Modifier;
using quarn_kit::shell::pane::is_sidebar_toggle;
using quarn_kit::shell::pane::PaneState;
using quarn_kit::shell::pane::Peek;

TEST(PaneState, WidthsStayWithinTheLimits) {
    // The limits start at 160 and 480, and a fractional width is rounded to a whole one.
    EXPECT_EQ(PaneState::make(100).width, 160);
    EXPECT_EQ(PaneState::make(1000).width, 480);
    EXPECT_EQ(PaneState::make(200.5f).width, 201);
    PaneState p = PaneState::make(232);
    p.range(0, 0);
    EXPECT_EQ(p.min, 1);
    EXPECT_EQ(p.max, 1);
    EXPECT_EQ(p.width, 1);
    // Clamping the current width of 1 would give 180. Getting 232 shows that the width from before
    // the narrow range comes back.
    p.range(180, 360);
    EXPECT_EQ(p.width, 232);
    // Non-finite widths are ignored rather than clamped, so infinity does not become the maximum
    // of 360.
    p.set_width(std::numeric_limits<float>::quiet_NaN());
    p.set_width(std::numeric_limits<float>::infinity());
    EXPECT_EQ(p.width, 232);
    p.set_width(1000);
    EXPECT_EQ(p.width, 360);
    p.reset_width();
    EXPECT_EQ(p.width, 232);
}

TEST(PaneState, DraggingAndToggling) {
    PaneState p = PaneState::make(200);
    p.drag_to(79); // below half the minimum of 160: collapses, keeping its width
    EXPECT_FALSE(p.open);
    EXPECT_EQ(p.width, 200);
    // Exactly half the minimum counts as open, and the width is then raised from 80 to 160.
    p.drag_to(80);
    EXPECT_TRUE(p.open);
    EXPECT_EQ(p.width, 160);

    p.peek = Peek::FloatingIn;
    p.drag_to(300); // already open: the peek stays
    EXPECT_EQ(p.peek, Peek::FloatingIn);
    p.set_open(false);
    EXPECT_EQ(p.peek, Peek::None);
    p.peek = Peek::FloatingIn;
    p.toggle(); // opening from a peek pins it
    EXPECT_TRUE(p.open);
    EXPECT_EQ(p.peek, Peek::Pinned);
    // The first call closes the pinned pane and the second opens it with no peek under way, so it
    // ends at None instead of Pinned.
    p.toggle();
    p.toggle();
    EXPECT_EQ(p.peek, Peek::None);
}

TEST(PaneState, SidebarToggleChords) {
    struct Case {
        const char* what;
        KeyEvent event;
        bool want;
    };
    // An extra modifier can defeat a chord: Shift+B passes with or without Command but fails with
    // Option, and Control+S fails once Shift joins it.
    const Case cases[] = {
        {"Shift+B", KeyEvent(Key::text("b"), {Modifier::Shift}), true},
        {"Command+Shift+B", KeyEvent(Key::command('b'), {Modifier::Shift | Modifier::Command}), true},
        {"Control+S", KeyEvent(Key::text("s"), {Modifier::Control}), true},
        {"Shift+Option+B", KeyEvent(Key::text("b"), {Modifier::Shift | Modifier::Alt}), false},
        {"Control+Shift+S", KeyEvent(Key::text("s"), {Modifier::Shift | Modifier::Control}), false},
        {"B", KeyEvent(Key::text("b"), {}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_sidebar_toggle(c.event), c.want) << c.what;
}

} // namespace
