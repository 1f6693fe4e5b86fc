// Where a placement puts a window, and which window a reopen brings back.

#include <gtest/gtest.h>

#include <vector>

#include "quarn/quarn/testing/death.hpp"
#include "quarn/quarn/window/display.hpp"
#include "quarn/quarn/window/options.hpp"
#include "quarn/quarn/window/placement.hpp"
#include "quarn/quarn/window/reopen.hpp"

namespace {

using namespace quarn::window;

// Two screens side by side: 1440×900 numbered 1 at the origin, 1920×1080 numbered 2 to its right.
const std::vector<Screen> SCREENS{{1, {0, 0, 1440, 900}}, {2, {1440, 0, 1920, 1080}}};

// The vertical margin comes before the horizontal one, as in Anchor. The first screen is used
// unless another is chosen.
Placement aligned(Anchor::Align h, bool from_bottom, float vertical, float horizontal,
                  ScreenChoice screen = {ScreenChoice::Kind::First, 0}) {
    return Placement{screen, Anchor{Anchor::Kind::Aligned, h, from_bottom, vertical, horizontal}};
}

TEST(Placement, AlignsWithinTheChosenScreen) {
    struct Case {
        const char* what;
        Placement p;
        float w, h;
        Rect out;
    };
    // On the first screen, end alignment gives x = 1440 - 400 - 16 = 1024, from the bottom y = 900
    // - 300 - 16 = 584, and centring (1440 - 440) / 2 = 500. On screen 2 the offsets start from
    // its own origin, so 30 becomes 1470. An anchor at a position brings its own size and ignores
    // the 9 by 9 passed in, with a zero width raised to 1, and fill takes the whole screen.
    const Case cases[] = {
        {"end, 16-point margins", aligned(Anchor::Align::End, false, 16, 16), 400, 300, {1024, 16, 400, 300}},
        {"end, from bottom", aligned(Anchor::Align::End, true, 16, 16), 400, 300, {1024, 584, 400, 300}},
        {"start", aligned(Anchor::Align::Start, false, 8, 24), 400, 300, {24, 8, 400, 300}},
        {"centre", aligned(Anchor::Align::Centre, false, 0, 0), 440, 300, {500, 0, 440, 300}},
        {"zero size is 1 by 1", aligned(Anchor::Align::Start, false, 0, 0), 0, 0, {0, 0, 1, 1}},
        {"default: centred at the top", Placement{}, 400, 300, {520, 0, 400, 300}},
        {"numbered screen",
         aligned(Anchor::Align::Start, false, 10, 10, {ScreenChoice::Kind::Numbered, 2}),
         100,
         100,
         {1450, 10, 100, 100}},
        {"unknown number: first screen",
         aligned(Anchor::Align::Start, false, 0, 0, {ScreenChoice::Kind::Monitor, 7}),
         100,
         100,
         {0, 0, 100, 100}},
        {"at a position",
         Placement{{ScreenChoice::Kind::Numbered, 2}, {Anchor::Kind::At, {}, false, 30, 40, 0, 500}},
         9,
         9,
         {1470, 40, 1, 500}},
        {"fill",
         Placement{{ScreenChoice::Kind::Numbered, 2}, {Anchor::Kind::Fill}},
         9,
         9,
         {1440, 0, 1920, 1080}},
    };
    for (const auto& c : cases) {
        auto r = place_frame(SCREENS, {}, c.p, c.w, c.h);
        // Has to stop the test on failure, because the next line dereferences the result.
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(*r, c.out) << c.what;
    }
    // Without a screen there is no frame to give, not even a default one.
    EXPECT_FALSE(place_frame({}, {}, Placement{}, 10, 10));
}

// Counting only the left and top edges as inside gives a point on the shared border, x = 1440, to
// exactly one of the two screens.
TEST(Placement, ThePointersScreenOwnsItsLeftAndTopEdgesNotItsRightAndBottom) {
    struct Case {
        Point pointer;
        float x;                            // the placed window's left edge tells the screen
        std::optional<std::uint32_t> under; // the screen that holds the pointer
    };
    const Case cases[] = {
        {{1440, 10}, 1440, 2},   // left edge of screen 2
        {{1439.5f, 10}, 0, 1},   // just inside screen 1
        {{100, 0}, 0, 1},        // top edge of screen 1
        {{100, 900}, 0, {}},     // bottom edge of screen 1: no screen holds it, the first is taken
        {{1500, 1079}, 1440, 2}, // inside screen 2's bottom row
        {{5000, 5000}, 0, {}},   // nowhere: the first screen
    };
    for (const auto& c : cases) {
        // Aligned to the start with no margins, the window lands on the screen's own left edge, so
        // x is 0 or 1440.
        auto r =
            place_frame(SCREENS, c.pointer,
                        aligned(Anchor::Align::Start, false, 0, 0, {ScreenChoice::Kind::Pointer}), 10, 10);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->x, c.x) << c.pointer.x << "," << c.pointer.y;
        // Here the two differ: screen_at says that no screen holds the pointer, where place_frame
        // falls back to the first.
        EXPECT_EQ(screen_at(SCREENS, c.pointer), c.under) << c.pointer.x << "," << c.pointer.y;
    }
}

TEST(Reopen, ChoosesTheWindowToBringBack) {
    struct Case {
        const char* what;
        std::vector<HostStatus> statuses;
        std::optional<std::size_t> chosen;
    };
    // In order, the fields are an optional mark, false for a panel, on screen, miniaturised, and
    // keeps the loop alive. A window on screen means nothing is reopened. After that a
    // miniaturised window wins, then the largest mark with ties going to the later, then the first
    // that keeps the loop alive.
    const Case cases[] = {
        {"one on screen: none",
         {{{}, true, false, false, true}, {{}, true, true, false, true}},
         std::nullopt},
        {"miniaturised beats a mark", {{9, true, false, false, true}, {{}, true, false, true, true}}, 1},
        {"the larger mark", {{4, true, false, false, true}, {9, true, false, false, true}}, 1},
        {"equal marks: the later", {{4, true, false, false, true}, {4, true, false, false, true}}, 1},
        {"no marks: the first that keeps the loop alive",
         {{{}, true, false, false, false}, {{}, true, false, false, true}},
         1},
        {"panels don't count",
         {{{}, false, true, false, true}, {{}, false, false, true, true}},
         std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_reopen(c.statuses), c.chosen) << c.what;
}

TEST(Display, ScalesAndRoundsTheOriginAndMarksThePrimary) {
    // The origin is scaled and then rounded with halves away from zero: 1440.25 * 2 = 2880.5 gives
    // 2881, and -0.25 * 2 = -0.5 gives -1. The size passes through unscaled. The display is
    // primary because its number matches the 3 given.
    DisplayDescriptor d = describe_display({"DP-1", 3, 1440.25, -0.25, 3840, 2160, 2.0}, 3u);
    EXPECT_EQ(d, (DisplayDescriptor{"DP-1", 3, 2881, -1, 3840, 2160, 2.0, true}));
    EXPECT_FALSE(describe_display({"HDMI", 4, 0, 0, 1, 1, 1.0}, 3u).primary);
    // With no primary number known, the display is not marked, rather than one being guessed.
    EXPECT_FALSE(describe_display({"HDMI", 4, 0, 0, 1, 1, 1.0}, std::nullopt).primary);
    // A scale of zero ends the process, so it is tried in a child and recognised by the check
    // named in its error output.
    Death bad = run_child([] { (void)describe_display({"x", 1, 0, 0, 1, 1, 0.0}, std::nullopt); });
    EXPECT_NE(bad.err.find("validate_scale_factor"), std::string::npos) << bad.err;
}

TEST(WindowOptions, TheMinimumSizeComesFromTheOptionsTheAppOrTheDefault) {
    WindowOptions o;
    EXPECT_EQ(min_inner_size(o, std::nullopt), (std::pair<float, float>{420, 400}));
    EXPECT_EQ(min_inner_size(o, std::pair<float, float>{560, 480}), (std::pair<float, float>{560, 480}));
    // The window's own minimum wins over the app's 560 by 480, which in turn wins over the default
    // of 420 by 400.
    o.min_size = {{300, 200}};
    EXPECT_EQ(min_inner_size(o, std::pair<float, float>{560, 480}), (std::pair<float, float>{300, 200}));
    // The maximum limits the minimum on each axis separately: 300 comes down to 250, while 200
    // already fits under 500. This keeps the minimum from exceeding the maximum.
    o.max_size = {{250, 500}};
    EXPECT_EQ(min_inner_size(o, std::nullopt), (std::pair<float, float>{250, 200}));
}

} // namespace
