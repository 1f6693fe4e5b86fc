// The playground's column widths: set within their ranges at whole points, and fitted into a
// window with the side column first.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quarn/quarn/playground_controls/controls.hpp"

namespace width_rules_test {

using namespace quarn::playground_controls;

constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

TEST(Widths, SettingKeepsRangesWholePointsAndSkipsWhatIsNoWidth) {
    struct Case {
        float sidebar, side;
        float want_sidebar, want_side;
    };
    const Case cases[] = {
        {100, 1000, 150, 560},      {NOT_A_NUMBER, 300.4f, 222, 300},
        {200.5f, 263.5f, 201, 264}, {0, -5, 222, 333},
        {INF, -INF, 222, 333},      {519.6f, 180.2f, 520, 180},
    };
    for (const Case& c : cases) {
        Controls controls;
        controls.sidebar_width = 222;
        controls.side_width = 333;
        controls.set_widths(c.sidebar, c.side);
        EXPECT_EQ(controls.sidebar_width, c.want_sidebar) << c.sidebar << ", " << c.side;
        EXPECT_EQ(controls.side_width, c.want_side) << c.sidebar << ", " << c.side;
    }
}

TEST(Widths, FittingGivesWayWithTheNavigatorFirst) {
    struct Case {
        float sidebar, side, total;
        float want_sidebar, want_side;
    };
    const Case cases[] = {
        {300, 400, 900, 298, 400},  // the side keeps 400; the navigator takes what is left
        {200, 264, 500, 150, 180},  // too narrow for both at their least: they overflow
        {200, 264, 1400, 200, 264}, // room for both
        {600, 600, 2000, 520, 560}, // each within its range
        {100, 100, 1200, 150, 180}, // raised to the least
        {520, 560, 1000, 238, 560}, // side max 648 → 560; navigator 1000 − 560 − 202
    };
    for (const Case& c : cases) {
        const widths::Pair p = widths::clamp_pair(c.sidebar, c.side, c.total);
        EXPECT_EQ(p.sidebar, c.want_sidebar) << c.sidebar << ", " << c.side << " in " << c.total;
        EXPECT_EQ(p.side, c.want_side) << c.sidebar << ", " << c.side << " in " << c.total;
    }
}

} // namespace width_rules_test
