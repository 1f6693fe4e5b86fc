// The application icon: only PNG images are taken, the last one set before it is applied
// wins, and windows pick up each newly applied icon.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quarn/quarn/app/app_icon.hpp"
#include "quarn/quarn/host/launch.hpp"
#include "quarn/quarn/testing/png_image.hpp"
#include "quarn/quarn/window/main_queue.hpp"
#include "quarn/quarn/window/tests/fake_loop.hpp"
#include "quarn/quarn/window/windows.hpp"

namespace {

using namespace quarn::app;
using namespace quarn::host;

std::vector<std::uint8_t> png_of(std::uint32_t w, std::uint32_t h) {
    const std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4, 0x80);
    return quarn::testing::png_bytes({w, h, quarn::testing::Channels::Rgba, pixels}).value();
}

// A PNG whose header claims a zero width.
std::vector<std::uint8_t> zero_width_png() {
    auto p = png_of(2, 2);
    p[16] = p[17] = p[18] = p[19] = 0;
    return p;
}

TEST(AppIcon, RefusesBytesThatArentAPngImage) {
    const std::vector<std::vector<std::uint8_t>> cases = {
        {},
        {'G', 'I', 'F', '8', '9', 'a'},
        zero_width_png(),
        [] {
            auto p = png_of(4, 4);
            p.resize(p.size() / 2); // truncated pixels
            return p;
        }(),
    };
    for (const auto& bytes : cases) {
        auto r = set_app_icon(bytes);
        ASSERT_FALSE(r) << bytes.size();
        EXPECT_EQ(r.error().message, "set_app_icon: the bytes aren't a PNG image");
    }
}

TEST(AppIcon, TheLastIconSetBeforeLaunchIsAppliedAndWindowsFollowLaterOnes) {
    ASSERT_FALSE(LAUNCHED.load());
    ASSERT_TRUE(set_app_icon(png_of(16, 16)));
    ASSERT_TRUE(set_app_icon(png_of(32, 32)));
    EXPECT_FALSE(set_app_icon(zero_width_png())); // a failure leaves the pending icon as it was
    std::uint64_t before = app_icon_generation();
    apply_app_icon();
    EXPECT_EQ(app_icon_generation(), before + 1);
    ASSERT_TRUE(current_app_icon());
    EXPECT_EQ(current_app_icon()->width, 32u);
    apply_app_icon(); // nothing pending: nothing changes
    EXPECT_EQ(app_icon_generation(), before + 1);

    // A window made now shows it; one set after launch reaches it through the main queue.
    struct S {};
    AppSpec<S> spec;
    spec.init = [](std::optional<std::string_view>) { return S{}; };
    quarn::window::testing::FakeLoop loop;
    quarn::window::Windows w({}, std::make_unique<SpecLauncher<S>>(std::move(spec)), {});
    w.resumed(loop);
    EXPECT_EQ(loop.system.log->icon_width, 32u);

    LAUNCHED = true;
    quarn::window::run_main_queue();
    ASSERT_TRUE(set_app_icon(png_of(48, 48)));
    EXPECT_EQ(current_app_icon()->width, 32u); // not before the main queue runs
    quarn::window::run_main_queue();
    w.new_events(loop, {});
    EXPECT_EQ(loop.system.log->icon_width, 48u);
    LAUNCHED = false;
}

} // namespace
