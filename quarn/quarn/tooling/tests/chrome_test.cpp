/*
 * Checks where a window's traffic lights sit, how they are painted into an RGBA frame and which
 * elements they cover. The tests build a Chrome value, pass its button rectangles to
 * paint_traffic_lights and read single pixels back through Frame, or hand it to chrome_report with
 * a list of elements. Rectangles are in points and pixels are points times the scale, so a button
 * at (7, 6) starts at pixel (14, 12) at scale 2.
 */
#include <gtest/gtest.h>

#include "quarn/quarn/tooling/chrome.hpp"

using namespace quarn::tooling;

namespace {

Chrome standard() {
    Chrome c;
    c.custom_titlebar = true;
    return c;
}

struct Px {
    std::uint8_t r, g, b, a;
    friend bool operator==(const Px&, const Px&) = default;
};

// gtest prints a failed comparison through this. The casts matter because a std::uint8_t streams
// as a character: 95 would show as an underscore.
std::ostream& operator<<(std::ostream& os, const Px& p) {
    return os << "(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a) << ")";
}

struct Frame {
    std::uint32_t w, h;
    std::vector<std::uint8_t> rgba;
    Frame(std::uint32_t w_, std::uint32_t h_, std::uint8_t fill = 255)
        : w(w_), h(h_), rgba(std::size_t(w_) * h_ * 4, fill) {}
    // Needs x < w and y < h, as the index is not checked.
    Px at(std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t* p = &rgba[(std::size_t(y) * w + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

} // namespace

TEST(Chrome, InsetsAndButtons) {
    EXPECT_EQ(standard().titlebar_inset(), 67);
    Chrome placed;
    placed.traffic_lights = {{20, 10}};
    // The inset is the third button's right edge: 20 + 2 * 23 + 14 = 80.
    EXPECT_EQ(placed.titlebar_inset(), 80);
    Chrome both = placed;
    both.custom_titlebar = true;
    both.traffic_lights = {{25, 25}};
    // A given position wins over the title bar's standard one: 25 + 46 + 14 = 85, not 67.
    EXPECT_EQ(both.titlebar_inset(), 85);
    EXPECT_EQ(Chrome{}.titlebar_inset(), 0);
    EXPECT_FALSE(Chrome{}.traffic_light_rects());

    auto s = standard().traffic_light_rects();
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)[0], (ButtonRect{7, 6, 14, 14}));
    EXPECT_EQ((*s)[1], (ButtonRect{30, 6, 14, 14}));
    EXPECT_EQ((*s)[2], (ButtonRect{53, 6, 14, 14}));
    auto p = placed.traffic_light_rects();
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)[0], (ButtonRect{20, 10, 14, 14}));
    EXPECT_EQ((*p)[1], (ButtonRect{43, 10, 14, 14}));
    EXPECT_EQ((*p)[2], (ButtonRect{66, 10, 14, 14}));
}

TEST(Chrome, PaintsButtonsAndOutlineAtScaleTwo) {
    Frame f(200, 80);
    paint_traffic_lights(f.rgba, f.w, f.h, *standard().traffic_light_rects(), 2);
    EXPECT_EQ(f.at(28, 26), (Px{255, 95, 87, 255}));   // the close button's centre
    EXPECT_EQ(f.at(74, 26), (Px{254, 188, 46, 255}));  // minimise
    EXPECT_EQ(f.at(120, 26), (Px{40, 200, 64, 255}));  // zoom
    // The outline's colour is (0, 200, 255) at 80 %. Over white, green becomes 160 + 51 = 211; a
    // second coat at a corner gives 160 + 42 = 202.
    EXPECT_EQ(f.at(50, 4), (Px{51, 211, 255, 255}));   // the outline's top row
    EXPECT_EQ(f.at(6, 30), (Px{51, 211, 255, 255}));   // its left column
    // The outline runs 4 points outside the buttons, x from 3 to 71 and y from 2 to 24, so its
    // last column is pixel 142 and its last row 48.
    EXPECT_EQ(f.at(142, 48), (Px{10, 202, 255, 255})); // a corner, blended twice
    EXPECT_EQ(f.at(6, 4), (Px{10, 202, 255, 255}));
    EXPECT_EQ(f.at(143, 48), (Px{255, 255, 255, 255}));
    EXPECT_EQ(f.at(5, 4), (Px{255, 255, 255, 255}));
    EXPECT_EQ(f.at(142, 49), (Px{255, 255, 255, 255}));
    // The disc's edge is antialiased: between the colour and white.
    Px edge = f.at(28, 12);
    EXPECT_GT(edge.g, 95);
    EXPECT_LT(edge.g, 255);
}

TEST(Chrome, AlphaIsLeftAlone) {
    Frame f(160, 60, 0);
    paint_traffic_lights(f.rgba, f.w, f.h, *standard().traffic_light_rects(), 2);
    EXPECT_EQ(f.at(28, 26), (Px{255, 95, 87, 0}));
    // Over black the same 80 % blend leaves 160 and 204, and alpha keeps its 0.
    EXPECT_EQ(f.at(50, 4), (Px{0, 160, 204, 0}));
}

TEST(Chrome, AFrameSmallerThanTheOutlineIsPaintedWhereItFalls) {
    Frame small(40, 20);
    paint_traffic_lights(small.rgba, small.w, small.h, *standard().traffic_light_rects(), 2);
    // Row 19 is the frame's last, while the disc goes on to row 40.
    EXPECT_EQ(small.at(28, 19), (Px{255, 95, 87, 255}));
    EXPECT_EQ(small.at(20, 4), (Px{51, 211, 255, 255}));
    Frame empty(0, 0);
    paint_traffic_lights(empty.rgba, 0, 0, *standard().traffic_light_rects(), 2);
    // Far off the frame: nothing painted, nothing touched out of bounds.
    Frame f(10, 10);
    paint_traffic_lights(f.rgba, f.w, f.h, *standard().traffic_light_rects(), -3);
    for (std::uint32_t y = 0; y < 10; ++y)
        for (std::uint32_t x = 0; x < 10; ++x)
            EXPECT_EQ(f.at(x, y), (Px{255, 255, 255, 255}));
}

TEST(Chrome, ReportListsOverlappingElements) {
    // Elements are tested against the outline's box, not the buttons: root/icon ends at x = 6,
    // left of the first button, yet counts because 6 > 3 and 23.999 < 24. root/below starts at 24
    // and merely touches.
    std::vector<ChromeElement> els = {
        {"root/title", true, "", 1, 10, 8, 100.123f, 20},
        {"root/back", false, "button", 1, 60, 0, 10, 10},
        {"root/edge", true, "", 1, 71, 0, 10, 10}, // at x = R: touches, no overlap
        {"root/faded", true, "", 0.01f, 10, 10, 10, 10},
        {"root/plain", false, "group", 1, 10, 10, 10, 10},
        {"root/empty", true, "", 1, 10, 10, 0, 10},
        {"root/below", true, "", 1, 10, 24, 10, 10},
        {"root/icon", false, "icon", 0.5f, 2, 23.999f, 4, 4},
    };
    auto lines = chrome_report(standard(), els);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "quarn: chrome: root/title overlaps the traffic lights at [10.0, 8.0, 100.12, 20.0]",
                         "quarn: chrome: root/back overlaps the traffic lights at [60.0, 0.0, 10.0, 10.0]",
                         "quarn: chrome: root/icon overlaps the traffic lights at [2.0, 24.0, 4.0, 4.0]",
                         "quarn: chrome: traffic lights at [7.0, 6.0, 14.0, 14.0], 3 overlapping elements",
                     }));
    EXPECT_TRUE(chrome_report(Chrome{}, els).empty());
}
