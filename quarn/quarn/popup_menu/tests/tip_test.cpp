// A tool tip's picture, light and dark, against reviewed PNGs; a long text wraps within the
// tip's width.

#include <gtest/gtest.h>

#include "quarn/quarn/popup_menu/tip.hpp"
#include "quarn/quarn/testing/golden.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace {

using quarn::popup_menu::paint_tip;

struct Tip : ::testing::Test {
    quarn::text::text_system::TextSystem ts{{}, {"Inter", "DejaVu Sans Mono"}};
};

// At scale 2, with a one-line text on light and one long enough to wrap on dark, so the two cases
// cover both palettes and both shapes.
TEST_F(Tip, Goldens) {
    struct Case {
        const char* name;
        const char* text;
        bool dark;
    } cases[] = {
        {"tip_light", "Saves the card", false},
        {"tip_dark_wrapped",
         "Moves the card to another deck; its reviews and schedule go with it, and the old deck's counts "
         "drop at once.",
         true},
    };
    for (const Case& c : cases) {
        const auto pic = paint_tip(ts, c.text, c.dark, 2.0f);
        quarn::testing::ImageView view{pic.width, pic.height, quarn::testing::Channels::Rgba, pic.rgba, 0};
        quarn::testing::expect_matches_golden(c.name, view, {GOLDEN_DIR, ACTUAL_DIR, 8, 10});
    }
}

TEST_F(Tip, ALongTextWrapsAndAShortOneKeepsOneLine) {
    const auto one = paint_tip(ts, "Saves the card", false, 1.0f);
    std::string words;
    // 210 characters with spaces to break at, too long for one line of 300 points at this text
    // size.
    for (int i = 0; i < 30; ++i)
        words += "review ";
    const auto long_one = paint_tip(ts, words, false, 1.0f);
    EXPECT_LT(one.width, 120u);
    EXPECT_LE(long_one.width, 300u + 14 + 1) << "wrapped at 300 points plus the sides";
    // Each height includes 4 points above and 4 below. If one line is 15 high, one tip is 23 and
    // two lines make 38, which is 2 * 23 - 8.
    EXPECT_GE(long_one.height, 2 * one.height - 8) << "two lines at least";
    // Four bytes per pixel, with no padding between rows.
    EXPECT_EQ(one.rgba.size(), std::size_t{one.width} * one.height * 4);
}

} // namespace
