// What a desktop run reports of its windows: the tree's "windows" entries, the first-pixels
// line and the closing line.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "placed_window.hpp"
#include "quarn/quarn/desktop/report.hpp"

namespace {

using namespace quarn;
using desktop::Rect;
using desktop_fixture::Placed;

// The palette is hidden by its last argument. The inspector comes last in the list and is visible,
// so the stack's constructor makes it key, at index 2; the tests below rely on that index.
desktop::WindowStack three_windows() {
    std::vector<std::unique_ptr<desktop::DesktopWindow>> list;
    list.push_back(std::make_unique<Placed>("main", Rect{100, 50, 400, 300}));
    list.push_back(std::make_unique<Placed>("palette", Rect{80.25f, 30, 120, 90}, false));
    list.push_back(std::make_unique<Placed>("inspector", Rect{600, 50, 200, 300}));
    // The output starts at the primary display's origin, here right of and below zero.
    return desktop::WindowStack(std::move(list), {100, 25}, 2);
}

TEST(DesktopReport, TheTreeListsEveryWindowInListOrderInOutputPoints) {
    desktop::WindowStack stack = three_windows();
    ASSERT_EQ(stack.key, 2u) << "the topmost window that can be key";
    struct Case {
        const char* what;
        bool active;
        std::vector<bool> focused;
    };
    // The key window stays the inspector in both cases. Only the active flag changes, which shows
    // that focus needs both.
    for (const Case& c :
         {Case{"active", true, {false, false, true}}, Case{"inactive", false, {false, false, false}}}) {
        stack.active = c.active;
        const std::vector<tooling::TreeWindow> listed = desktop::tree_windows(stack);
        ASSERT_EQ(listed.size(), 3u) << c.what;
        EXPECT_EQ(listed[0].key, "main");
        EXPECT_EQ(listed[1].key, "palette");
        EXPECT_EQ(listed[2].key, "inspector");
        EXPECT_EQ(listed[0].frame, (std::array<float, 4>{0, 25, 400, 300}));
        // The output origin is taken off and nothing more: 80.25 - 100 = -19.75. Snapped at scale
        // 2 it would be -39.5 pixels, rounded to -40, and so -20.
        EXPECT_EQ(listed[1].frame, (std::array<float, 4>{-19.75f, 5, 120, 90})) << "not snapped to pixels";
        EXPECT_EQ(listed[2].frame, (std::array<float, 4>{500, 25, 200, 300}));
        EXPECT_FALSE(listed[1].visible) << "hidden windows are listed too";
        EXPECT_TRUE(listed[0].visible && listed[2].visible);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(listed[i].focused, c.focused[i]) << c.what << " " << i;
    }
}

// While the application is active, a known background of the key window wins over the theme, even
// an opposite one. An unknown background or an inactive application falls back to the theme, where
// an empty name gives dark caps.
TEST(DesktopReport, KeyCapsFollowTheKeyWindowsBackgroundElseTheTheme) {
    struct Case {
        std::optional<bool> dark;
        bool active;
        const char* theme;
        bool caps_dark;
    };
    for (const Case& c : {Case{false, true, "dark", false}, Case{true, true, "light", true},
                          Case{std::nullopt, true, "light", false}, Case{std::nullopt, true, "", true},
                          Case{false, false, "", true}, Case{false, false, "light", false}}) {
        desktop::WindowStack stack = three_windows();
        // The cast holds because three_windows() puts only Placed windows in the list; index 2 is
        // the key window.
        static_cast<Placed&>(stack.at(2)).dark = c.dark;
        stack.active = c.active;
        EXPECT_EQ(desktop::caps_dark(stack, c.theme), c.caps_dark)
            << (c.dark ? (*c.dark ? "dark" : "light") : "unknown") << " background, active " << c.active
            << ", theme " << c.theme;
    }
}

// The expected texts pin the rounding: 40 is written as 40.0 in the JSON line, while the closing
// line cuts 1.2345 s to 1.23, 40.06 ms to 40.1 and 0.4567 ms to 0.457.
TEST(DesktopReport, FirstPixelsAndClosingLines) {
    EXPECT_EQ(desktop::first_pixels_line({2.5, 40, 120.125, 2880ull * 1800 * 4}),
              "quarn-first-pixels {\"frame_cpu_ms\":2.5,\"gpu_init_ms\":40.0,\"headless_ms\":120.125,"
              "\"pixel_bytes\":20736000}");
    EXPECT_EQ(
        desktop::closing_line({3, 61, 1.2345, 40.06, 0.4567}),
        "quarn: desktop of 3 windows, 61 frames in 1.23 s wall, gpu init 40.1 ms, frame cpu mean 0.457 ms");
}

} // namespace
