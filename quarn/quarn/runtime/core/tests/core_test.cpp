#include "quarn/quarn/runtime/core/core.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "quarn/quarn/headless/recorder.hpp"
#include "quarn/quarn/headless/video.hpp"

namespace quarn::runtime {
namespace {

struct CountingRecording : recorder::HeadlessRecording {
    int frames = 0;
    int resets = 0;
    void reset() override { ++resets; }
    void frame(double) override { ++frames; }
};
struct CountingVideo : video::HeadlessVideo {
    void frame(double) override {}
};

TEST(RuntimeCore, ANewRuntimeBuildsOnItsFirstFrameOnTheVirtualClock) {
    RuntimeCore rt(RuntimeCore::own_text(), 320, 200, 2);
    EXPECT_TRUE(rt.state_changed);
    EXPECT_EQ(rt.time, 0.0);
    EXPECT_EQ(rt.scene_time, 0.0);
    EXPECT_EQ(rt.time_scale, 1.0f);
    EXPECT_TRUE(rt.timers.empty());
    EXPECT_FALSE(rt.scene_wake);
    EXPECT_FALSE(rt.clock_origin);
    EXPECT_FALSE(rt.timer_wake.pending);
    EXPECT_TRUE(std::isinf(rt.last_measure_time) && rt.last_measure_time < 0);
    EXPECT_FALSE(rt.last_build.blends_srgb);
    EXPECT_EQ(rt.records.window_request, el_tx::WINDOW_NONE);
    EXPECT_EQ(rt.records.frame_request.kind, el_tx::FrameKind::None);
    EXPECT_EQ(rt.options.tooltip_delay, 0.5);
    EXPECT_EQ(rt.accents[2][3], 0.5f);
    // The scene draws at the window's scale; the text system wants "Inter" for both roles.
    EXPECT_EQ(rt.scene.pixel_scale(), 2.0f);
    EXPECT_EQ(rt.text->families(), (text::text_system::FontFamilies{"Inter", "Inter"}));
    EXPECT_EQ(rt.viewport, (std::array<float, 2>{320, 200}));
    // A wake handle is there before the window installs its own, and nothing is pending.
    ASSERT_NE(rt.live.wake, nullptr);
    EXPECT_FALSE(rt.live.wake->pending());
    EXPECT_TRUE(rt.live.enabled);
}

TEST(RuntimeCore, MakingARuntimeStartsANewHeadlessRun) {
    RuntimeCore first(RuntimeCore::own_text(), 100, 100, 1);
    auto recording = std::make_shared<CountingRecording>();
    recorder::headless_add(recording);
    video::headless_add(std::make_shared<CountingVideo>());
    recorder::headless_frame(0.5);
    EXPECT_EQ(recording->frames, 1);
    EXPECT_EQ(recorder::headless_time(), 0.5);
    // A second runtime on the thread starts a run at time 0: videos start afresh, a recording
    // its owner still holds goes on into the new run.
    RuntimeCore second(RuntimeCore::own_text(), 100, 100, 1);
    EXPECT_EQ(video::headless_count(), 0u);
    EXPECT_EQ(recorder::headless_count(), 1u);
    EXPECT_EQ(recording->resets, 1);
    EXPECT_EQ(recorder::headless_time(), 0.0);
    recorder::headless_frame(1.0);
    EXPECT_EQ(recording->frames, 2);
    // Dropped by its owner, it is gone from the thread's frames.
    recording.reset();
    EXPECT_EQ(recorder::headless_count(), 0u);
}

} // namespace
} // namespace quarn::runtime
