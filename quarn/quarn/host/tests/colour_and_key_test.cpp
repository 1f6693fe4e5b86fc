/*
 * Checks what a window needs to know before it draws: which colour to clear to, whether its size
 * really changed, and whether the next frame would show the same pixels as the last. The first two
 * run on a small runtime whose state is just the root's fill. Each test steps it with frame(),
 * since the colour and the change flag are read from the core that a frame leaves behind. The last
 * needs no runtime: it builds frame facts by hand and compares them with a recorded key.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "quarn/quarn/host/frame_key.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/runtime/frame/viewport.hpp"

namespace quarn::host {

// The state of the runtimes under test: the root's fill, or no root at all.
struct Fill {
    // Empty makes the view return a default element, which counts as having no root.
    std::optional<el::Color> fill;
};

} // namespace quarn::host

template class quarn::runtime::Runtime<quarn::host::Fill>;

namespace quarn::host {
namespace {

// One frame is run before returning, so that the core has a root to read the colour from.
std::unique_ptr<runtime::Runtime<Fill>> runtime_with(std::optional<el::Color> fill) {
    auto rt = runtime::Runtime<Fill>::make(
        Fill{fill},
        [](const Fill& f, runtime::cx::Cx&) { return f.fill ? el::el().fill(*f.fill) : el::El{}; }, 200, 100,
        1);
    rt->frame(0);
    return rt;
}

TEST(RootColour, ClearColourAndDarknessFollowTheRootsFill) {
    struct Case {
        const char* name;
        std::optional<el::Color> fill;
        bool transparent, srgb_target;
        std::array<float, 4> clear;
        // 0 is light, 1 is dark and 2 is undecided, which is the answer for a transparent window,
        // a missing root or a fill that isn't opaque.
        std::uint8_t dark;
    };
    // 1.055 * 0.5^(1/2.4) - 0.055. A target that isn't sRGB stores values as given, so the
    // encoding is done beforehand; on an sRGB target the GPU does it, and doing both would
    // brighten the grey twice.
    const float grey = 0.735356927f; // 0.5 through the sRGB transfer function
    // The last row is below the curve's threshold of about 0.0031, where the transfer function is
    // a straight line: 0.002 * 12.92 = 0.02584. Using the power curve there would give another
    // value.
    const Case cases[] = {
        {"grey on a non-sRGB target is encoded",
         el::Color{0.5f, 0.5f, 0.5f, 1},
         false,
         false,
         {grey, grey, grey, 1},
         0},
        {"grey on an sRGB target is left to the GPU",
         el::Color{0.5f, 0.5f, 0.5f, 1},
         false,
         true,
         {0.5f, 0.5f, 0.5f, 1},
         0},
        {"a transparent window clears to zeros", el::Color{0.5f, 0.5f, 0.5f, 1}, true, true, {0, 0, 0, 0}, 2},
        {"no root is opaque black", std::nullopt, false, true, {0, 0, 0, 1}, 2},
        {"a half-transparent fill is undecided, cleared opaque",
         el::Color{0.1f, 0.1f, 0.1f, 0.5f},
         false,
         true,
         {0.1f, 0.1f, 0.1f, 1},
         2},
        {"a dark fill", el::Color{0.1f, 0.1f, 0.2f, 1}, false, true, {0.1f, 0.1f, 0.2f, 1}, 1},
        {"tiny channels are scaled linearly",
         el::Color{0.002f, 0, 0, 1},
         false,
         false,
         {0.002f * 12.92f, 0, 0, 1},
         1},
    };
    for (const auto& c : cases) {
        auto rt = runtime_with(c.fill);
        const auto got = runtime::root_clear_color(rt->core(), c.transparent, c.srgb_target);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], c.clear[i], 1e-5f) << c.name << " channel " << i;
        EXPECT_EQ(runtime::root_background_is_dark(rt->core(), c.transparent), c.dark) << c.name;
    }
}

TEST(RootColour, AFillOnItsWayToANewColourClearsToWhereItIsNow) {
    auto rt = runtime_with(el::Color{1, 1, 1, 1});
    rt->set_state([](Fill& f) { f.fill = el::Color{0, 0, 0, 1}; });
    // This frame picks up the new fill without moving time on; the next one advances by 0.05,
    // which leaves the colour partway between white and black.
    rt->frame(0);
    rt->frame(0.05);
    const float mid = runtime::root_clear_color(rt->core(), false, true)[0];
    EXPECT_GT(mid, 0.05f) << "not yet the new colour";
    EXPECT_LT(mid, 0.95f) << "no longer the old colour";
    EXPECT_EQ(runtime::root_clear_color(rt->core(), false, true)[3], 1.0f);
    // 120 steps of 1/60 add up to 2, forty times the step above, so the change has settled.
    for (int i = 0; i < 120; ++i)
        rt->frame(1.0 / 60);
    EXPECT_NEAR(runtime::root_clear_color(rt->core(), false, true)[0], 0.0f, 1e-3f);
    EXPECT_EQ(runtime::root_background_is_dark(rt->core(), false), 1);
}

TEST(Viewport, ChangesOnlyWhenSizeOrScaleDiffersAndFollowsContentByHeightAlone) {
    auto rt = runtime_with(el::Color{1, 1, 1, 1});
    auto& core = rt->core();
    EXPECT_FALSE(runtime::set_viewport(core, 200, 100, 1));
    EXPECT_TRUE(runtime::set_viewport(core, 300, 100, 2));
    EXPECT_EQ(core.pixel_scale, 2);
    EXPECT_TRUE(core.state_changed);
    // The frame resets state_changed, which the call above had set; without it the check further
    // down couldn't tell whether the new height set it again.
    rt->frame(0);
    // From here a new height, 100 to 180, is stored but not reported as a change, while a new
    // width, 300 to 320, still is.
    core.options.follow_content = true;
    EXPECT_FALSE(runtime::set_viewport(core, 300, 180, 2)) << "a content-fitted window's own height";
    EXPECT_EQ(core.viewport[1], 180);
    EXPECT_FALSE(core.state_changed);
    EXPECT_TRUE(runtime::set_viewport(core, 320, 180, 2));
}

// A red 10 by 10 box that varies in x alone. The rest is zeroed, so two boxes with the same x are
// equal.
render::Instance box(float x) {
    render::Instance i{};
    i.rect = {x, 0, 10, 10};
    i.fill = {1, 0, 0, 1};
    return i;
}

TEST(FrameKey, RecordsAnIdleFrameAndMatchesOnlyTheSamePixels) {
    const std::vector<render::Instance> list{box(0), box(20)};
    const gpu::SurfaceConfig config{gpu::Format::Bgra8Srgb, 400, 300};
    FrameFacts facts;
    // The facts only view the instances, so the vector behind them has to outlive them; `shifted`
    // below is a named variable for the same reason.
    facts.instances = list;
    facts.clear = {0.5f, 0.5f, 0.5f, 1};

    std::optional<FrameKey> key;
    // The result says whether the frame was idle, and the key is filled separately. The two can
    // differ, as the calls near the end show.
    ASSERT_TRUE(FrameKey::record(key, facts, config, false, std::nullopt, true, false));
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->matches(facts, config, false, std::nullopt));

    const window::Instant tick = window::Clock::now();
    struct Case {
        const char* name;
        FrameFacts facts;
        gpu::SurfaceConfig config;
        bool animating = false;
    };
    FrameFacts moved = facts;
    const std::vector<render::Instance> shifted{box(0), box(21)};
    moved.instances = shifted;
    FrameFacts shorter = facts;
    // A prefix of the recorded list: each instance it has is equal, so the comparison must also
    // look at the length.
    shorter.instances = std::span(list).first(1);
    FrameFacts cleared = facts;
    cleared.clear[0] = 0.6f;
    FrameFacts busy = facts;
    busy.busy = true;
    FrameFacts due = facts;
    // Equal to the tick handed to matches() below, which is already enough to refuse the match.
    due.next_deadline = tick;
    FrameFacts scaled = facts;
    scaled.pixel_scale = 2;
    FrameFacts video = facts;
    video.surfaces = 7;
    FrameFacts uploads = facts;
    uploads.uncomparable = true;
    gpu::SurfaceConfig bigger = config;
    bigger.width = 401;
    const Case differ[] = {
        {"an instance moved a pixel", moved, config},
        {"one instance fewer", shorter, config},
        {"another clear colour", cleared, config},
        {"work pending", busy, config},
        {"a deadline before the next tick", due, config},
        {"another pixel scale", scaled, config},
        {"a native surface that shows something else", video, config},
        {"image rows not uploaded yet", uploads, config},
        {"a wider surface", facts, bigger},
        {"an animation", facts, config, true},
    };
    for (const auto& c : differ)
        EXPECT_FALSE(key->matches(c.facts, c.config, c.animating, tick)) << c.name;
    // Work still to do, a deadline or an animation: the same pixels, but not idle.
    for (const auto& c : differ)
        EXPECT_EQ(key->same(c.facts, c.config), c.facts.busy || c.facts.next_deadline || c.animating)
            << c.name;

    // Busy or forced frames keep their key and are not idle; a frame limit counts as idle but
    // keeps none.
    EXPECT_FALSE(FrameKey::record(key, busy, config, false, std::nullopt, true, false));
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->same(facts, config));
    EXPECT_FALSE(FrameKey::record(key, facts, config, true, std::nullopt, true, false));
    EXPECT_TRUE(key);
    // The sixth argument is false here: the result is still idle, yet the key held until now is
    // emptied.
    EXPECT_TRUE(FrameKey::record(key, facts, config, false, std::nullopt, false, false));
    EXPECT_FALSE(key);
    // A key recorded over the last one holds only the new frame.
    ASSERT_TRUE(FrameKey::record(key, facts, config, false, std::nullopt, true, false));
    ASSERT_TRUE(FrameKey::record(key, shorter, bigger, false, std::nullopt, true, false));
    EXPECT_TRUE(key->matches(shorter, bigger, false, std::nullopt));
    EXPECT_FALSE(key->matches(facts, config, false, std::nullopt));
    // The same instances at width 400 instead of the recorded 401, so the surface is compared as
    // well.
    EXPECT_FALSE(key->matches(shorter, config, false, std::nullopt));
    // A frame sink's frame keeps no instances and never matches.
    ASSERT_TRUE(FrameKey::record(key, facts, config, false, std::nullopt, true, true));
    // The key exists but is empty of instances, and it refuses even the facts it was recorded
    // from.
    EXPECT_TRUE(key->instances.empty());
    EXPECT_FALSE(key->matches(facts, config, false, std::nullopt));
}

} // namespace
} // namespace quarn::host
