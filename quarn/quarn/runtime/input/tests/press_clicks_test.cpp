/*
 * Checks the press counter for elements: a press continues the series when it hits the same path,
 * within 4 points on each axis and within the interval, both limits included.
 */
#include "quarn/quarn/runtime/input/press_clicks.hpp"

#include <gtest/gtest.h>

namespace quarn::runtime::press_clicks {

TEST(PressClicks, SeriesRules) {
    struct Case {
        const char* name;
        const char* path;
        double time;
        float x, y;
        std::uint32_t want;
    };
    // Each case presses after a first press on "a" at t = 1, (10, 10).
    const Case cases[] = {
        {"4 points apart continues", "a", 1.2, 14.0f, 6.0f, 2},
        {"4.5 points apart starts anew", "a", 1.2, 14.5f, 10.0f, 1},
        {"another element", "b", 1.2, 10.0f, 10.0f, 1},
        {"at the interval", "a", 1.5, 10.0f, 10.0f, 2},
        {"past the interval", "a", 1.51, 10.0f, 10.0f, 1},
    };
    for (const auto& c : cases) {
        PressClicks p;
        // A fresh counter per case, so each want depends on one earlier press only.
        EXPECT_EQ(p.press("a", 1.0, 10.0f, 10.0f, 0.5), 1u);
        EXPECT_EQ(p.press(c.path, c.time, c.x, c.y, 0.5), c.want) << c.name;
    }
}

TEST(PressClicks, ThirdPressCountsThreeAndClearEndsTheSeries) {
    PressClicks p;
    p.press("a", 0.0, 0, 0, 0.5);
    p.press("a", 0.2, 1, 1, 0.5);
    EXPECT_EQ(p.press("a", 0.4, 2, 2, 0.5), 3u);
    p.clear();
    // Same place and 0.1 later, so only clear can have brought the count back to 1.
    EXPECT_EQ(p.press("a", 0.5, 2, 2, 0.5), 1u);
}

} // namespace quarn::runtime::press_clicks
