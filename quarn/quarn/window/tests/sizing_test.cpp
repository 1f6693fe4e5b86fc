// Worked sizes and frames of the window host, the surface format it picks, and the
// translucency rules.

#include <gtest/gtest.h>

#include "quarn/quarn/window/sizing.hpp"
#include "quarn/quarn/window/surface_choice.hpp"
#include "quarn/quarn/window/translucency.hpp"

namespace sizing_test {

using namespace quarn::window;
using quarn::gpu::Format;

// Limits come from the window options first: their minimum of 200 × 150 replaces the application's
// 560 × 480 even though it is smaller, and 420 × 400 serves when neither gives one.
TEST(Sizing, ContentSizeRequests) {
    struct Case {
        const char* name;
        SizePt request;
        std::optional<SizePt> options_min, options_max, app_min;
        SizePt expect;
    };
    // The maximum outranks the minimum, axis by axis. In the fourth row the application's 560 ×
    // 480 is cut to 300 × 480 by the 300 × 500 maximum, and the 100 × 100 request is then raised
    // to that.
    const Case cases[] = {
        {"default minimum", {100, 100}, {}, {}, {}, {420, 400}},
        {"application minimum", {100, 100}, {}, {}, SizePt{560, 480}, {560, 480}},
        {"options minimum wins", {100, 100}, SizePt{200, 150}, {}, SizePt{560, 480}, {200, 150}},
        {"minimum lowered to the maximum", {100, 100}, {}, SizePt{300, 500}, SizePt{560, 480}, {300, 480}},
        {"request above the maximum", {2000, 2000}, {}, SizePt{900, 700}, {}, {900, 700}},
        {"request inside", {640, 480}, {}, {}, {}, {640, 480}},
    };
    for (const auto& c : cases) {
        WindowOptions o;
        o.min_size = c.options_min;
        o.max_size = c.options_max;
        EXPECT_EQ(clamp_content_size(c.request, o, c.app_min), c.expect) << c.name;
    }
    WindowOptions none;
    EXPECT_EQ(min_inner_size(none, std::nullopt), (SizePt{420, 400}));
}

// A missing outer size keeps the frame's own. Centring splits the spare width evenly, (1440 - 640)
// / 2 = 400, but puts only 100 of the 400 spare points above the window, so y is 25 + 100 = 125. A
// window larger than the area starts at the area's origin with its size uncut.
TEST(Sizing, RequestFrames) {
    struct Case {
        const char* name;
        Rect frame;
        std::optional<SizePt> outer;
        bool centre;
        Rect expect;
    };
    // The right limit is the further of the visible edge and the old frame's right edge. Growing
    // from x 1000 to 600 wide would end at 1600, so x becomes 1440 - 600 = 840; a frame that
    // already ended at 1600 keeps that edge, 1600 - 400 = 1200.
    const Rect visible{0, 25, 1440, 875};
    const Case cases[] = {
        {"centred", {10, 40, 640, 475}, {}, true, {400, 125, 640, 475}},
        {"centred, larger than the area", {10, 40, 640, 475}, SizePt{2000, 1000}, true, {0, 25, 2000, 1000}},
        {"grown past the right edge moves left",
         {1000, 100, 300, 300},
         SizePt{600, 300},
         false,
         {840, 100, 600, 300}},
        {"an old frame further right stays",
         {1300, 100, 300, 300},
         SizePt{400, 300},
         false,
         {1200, 100, 400, 300}},
        {"grown in place", {100, 100, 300, 300}, SizePt{500, 400}, false, {100, 100, 500, 400}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(request_frame(c.frame, visible, c.outer, c.centre), c.expect) << c.name;
}

TEST(Sizing, ContentFitAndHeadlessSize) {
    WindowOptions o;
    // The width is raised to the default minimum of 420, but the fitted height of 120 stays below
    // the minimum of 400. The maximum still applies to it: 900 becomes 500.
    EXPECT_EQ(fit_content({300, 600}, 120, o, std::nullopt), (SizePt{420, 120}));
    o.max_size = SizePt{600, 500};
    EXPECT_EQ(fit_content({480, 600}, 900, o, std::nullopt), (SizePt{480, 500}));

    // A size given in pixels is divided by the scale, and a missing scale counts as 2: 1600 × 1200
    // gives 800 × 600.
    WindowOptions px;
    px.size = std::pair<std::uint32_t, std::uint32_t>{1600, 1200};
    EXPECT_EQ(headless_size(px, std::nullopt), (SizePt{800, 600}));
    EXPECT_EQ(headless_size(px, 1.0f), (SizePt{1600, 1200}));
    EXPECT_EQ(headless_size(WindowOptions{}, std::nullopt), std::nullopt);
}

// Without the colour flag the first sRGB format offered is taken. With it, the linear twin is
// chosen if offered; otherwise the sRGB format stays and the twin is listed beside it.
TEST(SurfaceChoice, FormatsAndTheColourFlag) {
    struct Case {
        const char* name;
        std::vector<Format> offered;
        bool colour;
        std::optional<SurfaceChoice> expect;
    };
    const Case cases[] = {
        {"first sRGB format",
         {Format::Bgra8Unorm, Format::Bgra8Srgb, Format::Rgba8Srgb},
         false,
         SurfaceChoice{Format::Bgra8Srgb, {}}},
        {"linear formats only keep the default",
         {Format::Rgba8Unorm, Format::Bgra8Unorm},
         false,
         SurfaceChoice{Format::Rgba8Unorm, {}}},
        {"linear only, colour flag",
         {Format::Rgba8Unorm, Format::Bgra8Unorm},
         true,
         SurfaceChoice{Format::Rgba8Unorm, {}}},
        {"colour flag takes the offered twin",
         {Format::Bgra8Srgb, Format::Bgra8Unorm},
         true,
         SurfaceChoice{Format::Bgra8Unorm, {}}},
        {"colour flag without the twin views it",
         {Format::Rgba8Srgb},
         true,
         SurfaceChoice{Format::Rgba8Srgb, {Format::Rgba8Unorm}}},
        {"nothing offered", {}, false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_surface_format(c.offered, c.colour), c.expect) << c.name;
}

TEST(Translucency, AlphaModesVotesAndRadii) {
    using translucency::AlphaMode;
    using translucency::AlphaOffer;
    EXPECT_EQ(translucency::alpha_mode({true, true, true}), AlphaMode::Premultiplied);
    EXPECT_EQ(translucency::alpha_mode({false, true, true}), AlphaMode::PostMultiplied);
    EXPECT_EQ(translucency::alpha_mode({false, false, true}), AlphaMode::Inherit);
    EXPECT_EQ(translucency::alpha_mode(AlphaOffer{}), std::nullopt);

    // A vote is reported only when the combined result changes, so a second reason for the same
    // answer yields nothing, and false comes once both are withdrawn.
    translucency::PresentVotes v;
    v.materials = true;
    EXPECT_EQ(v.recompute(), std::optional(true));
    v.live_resize = true;
    EXPECT_EQ(v.recompute(), std::nullopt); // already applied
    v.materials = v.live_resize = false;
    EXPECT_EQ(v.recompute(), std::optional(false));

    // The limit is half the shorter side: 30 is cut to 40 / 2 = 20. Negative radii give 0.
    EXPECT_EQ(translucency::clamp_radius(4, 30, 2, 0, 40, 100), 20);
    EXPECT_EQ(translucency::clamp_radius(-5, -1, -2, -3, 40, 100), 0);
    EXPECT_EQ(translucency::clamp_radius(8, 0, 0, 0, 40, 100), 8);
}

} // namespace sizing_test
