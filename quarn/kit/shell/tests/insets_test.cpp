// The shell's leading edge: past the window buttons and the toggle while the sidebar is
// hidden, 12 points once it is shown, and the sidebar title bar's clearance in between.

#include <gtest/gtest.h>

#include "quarn/kit/shell/insets.hpp"

namespace insets_test {

using namespace quarn_kit::shell::split;

// The application's window root: buttons 70 wide, gap 16, toggle step 3 (28), toggle gap 4.
InsetSettings app() {
    InsetSettings s;
    s.lights_inset = 70;
    s.lights_gap = 16;
    s.bare_inset = 18;
    s.toggle_gap = 4;
    s.toggle_size = 3;
    s.toggle_follows_edge = true;
    s.pane_padding_left = 12;
    s.pane_padding_right = 8;
    return s;
}

TEST(LeadingInsets, PaddingClearanceAndToggleFollowTheReveal) {
    struct Case {
        const char* name;
        InsetSettings settings;
        bool sidebar;
        float shown;
        float padding, clearance, toggle_x;
        bool toggle;
    };
    InsetSettings inset = app();
    inset.inset = true;
    InsetSettings no_toggle = app();
    no_toggle.show_toggle = false;
    InsetSettings staying = app();
    staying.toggle_follows_edge = false;
    InsetSettings bare = app();
    bare.lights_inset = 0;
    const Case cases[] = {
        // 70 + 16 + 28 + 4 = 118 hidden; the clearance leaves out the content's 12 of padding.
        {"hidden", app(), true, 0, 118, 106, 86, true},
        {"shown", app(), true, 1, 12, 74, 86 + (240 - 8 - 28 - 86), true},
        {"half", app(), true, 0.5f, 65, 90, 86 + (240 - 8 - 28 - 86) * 0.5f, true},
        {"inset mode keeps the gutter", inset, true, 0, 110, 106, 86, true},
        {"no toggle starts from T", no_toggle, true, 0, 86, 74, 86, false},
        {"no sidebar, no toggle", app(), false, 0, 86, 74, 86, false},
        {"a toggle that stays keeps its room", staying, true, 1, 12, 106, 86, true},
        {"without window buttons", bare, true, 0, 18 + 28 + 4, 18 + 28 + 4 - 12, 18, true},
    };
    for (const Case& c : cases) {
        const LeadingInsets r = leading_insets(c.settings, c.sidebar, 240, c.shown);
        EXPECT_FLOAT_EQ(r.toolbar_padding, c.padding) << c.name;
        EXPECT_FLOAT_EQ(r.clearance, c.clearance) << c.name;
        EXPECT_FLOAT_EQ(r.toggle_x, c.toggle_x) << c.name;
        EXPECT_EQ(r.toggle, c.toggle) << c.name;
    }
}

TEST(LeadingInsets, TheKitsDefaultsAndTheToggleSteps) {
    // No window buttons, the bare 12, a 24-point toggle and 8 after it.
    const LeadingInsets r = leading_insets(InsetSettings{}, true, 200, 0);
    EXPECT_EQ(r.title, 12);
    EXPECT_EQ(r.after_lights, 0);
    EXPECT_EQ(r.leading, 12 + 24 + 8);
    EXPECT_EQ(r.clearance, 44) << "no padding, the toggle stays";
    const float sides[] = {16, 20, 24, 28, 36, 36};
    for (std::uint8_t step = 0; step < 6; ++step)
        EXPECT_EQ(toggle_side(step), sides[step]) << int(step);
    // In inset mode the padding never drops below 12 however small the room.
    InsetSettings tight;
    tight.inset = true;
    tight.show_toggle = false;
    tight.gutter = 40;
    EXPECT_EQ(leading_insets(tight, true, 200, 0).toolbar_padding, 12);
}

} // namespace insets_test
