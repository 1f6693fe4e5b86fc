// Videos over the FFmpeg backend on clips made when the tests run: the picture each headless
// pull shows, the end, sound alone on the virtual clock, seeks, failures, posters, a live run
// through the live pull, and sound alone played live on the periodic tick.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "quarn/quarn/headless/video.hpp"
#include "quarn/quarn/video/ffmpeg/backend.hpp"
#include "quarn/quarn/video/ffmpeg/tests/clips.hpp"
#include "quarn/quarn/video/ffmpeg/tests/live.hpp"
#include "quarn/quarn/video/video.hpp"
#include "quarn/quarn/window/main_queue.hpp"

namespace video_on_ffmpeg_test {

using namespace quarn::video;
using namespace quarn::video::ffmpeg::testing;
using quarn::native_surface::Frame;
using quarn::native_surface::FrameClock;
using quarn::native_surface::NativeSurface;

struct Clips {
    base::test_support::TempDir dir{"quarn-video-clips"};
};

// Made on first use and kept until the process exits, so the tests share one directory.
Clips& clips() {
    static Clips c;
    return c;
}

struct Fixture {
    std::shared_ptr<Shared> video;
    NativeSurface surface;
    int stored = 0;

    explicit Fixture(Source source, bool audio_only = false) {
        video =
            Shared::create({std::move(source), {}, audio_only, std::make_shared<ffmpeg::FfmpegBackend>()});
        // The store callback captures this fixture, so a Fixture must stay where it was built.
        surface = NativeSurface({[this] { ++stored; }, nullptr, false, video});
    }
    Pulled pull(double t) { return *surface.pull_video(FrameClock::virtual_time(t), nullptr); }
    // The counting clip's index the surface shows, read at the picture's centre.
    int shown_index() const {
        // The std::get below throws for a frame that isn't held as bytes, so this serves headless
        // pulls; the live test reads its pixel buffers with nv12_index.
        const auto latest = surface.latest_frame();
        if (!latest)
            return -1;
        const Frame& f = *latest->frame;
        const auto& px = std::get<Frame::Bytes>(f.planes).plane0;
        // Four bytes a pixel: in a 64 by 36 picture the centre is row 18, column 32, so (18 * 64 +
        // 32) * 4 = 4736.
        const std::size_t at = (std::size_t(f.height / 2) * f.width + f.width / 2) * 4;
        return index_of(px[at + 2], px[at + 1]);
    }
};

TEST(VideoOnFfmpeg, HeadlessPullsShowTheFrameOfTheirTimeAndEnd) {
    Fixture f(Source::path(counting_clip(clips().dir.path)));
    f.video->play();
    struct Step {
        double t;
        int index;
        bool animating;
    };
    // The clip runs 30 pictures a second for 2 s, so 0.4 s is index 12 and 0.999 s, at 29.97, is
    // still index 29. At 5.0 s the run is past the end: the time stops at 2.0 and the last
    // picture, 59, stays.
    const Step steps[] = {
        {0.0, 0, true}, {0.4, 12, true}, {0.999, 29, true}, {1.5, 45, true}, {5.0, 59, false}};
    for (const Step& s : steps) {
        const Pulled p = f.pull(s.t);
        EXPECT_EQ(f.shown_index(), s.index) << s.t;
        EXPECT_EQ(p.animating, s.animating) << s.t;
        const auto latest = f.surface.latest_frame();
        ASSERT_TRUE(latest) << s.t;
        EXPECT_EQ(latest->frame->width, 64u);
        EXPECT_EQ(latest->frame->height, 36u);
    }
    const PlaybackState st = f.video->state_copy();
    EXPECT_TRUE(st.ended);
    EXPECT_FALSE(st.playing);
    EXPECT_EQ(st.time, 2.0);
    // Five pulls gave five different indices, so five pictures were stored; an index already
    // decoded is not pushed again.
    EXPECT_EQ(f.stored, 5);
    // A seek past the end shows the last frame; back to 1 s shows frame 30.
    f.video->seek(9.0);
    // seek() just records the time, clamped to the known 2 s, and the pull applies it. The video
    // is no longer playing, so the pull's own time of 6.0 doesn't move it.
    f.pull(6.0);
    EXPECT_EQ(f.video->state_copy().time, 2.0);
    f.video->seek(1.0);
    f.pull(6.5);
    EXPECT_EQ(f.shown_index(), 30);
}

TEST(VideoOnFfmpeg, SoundAloneLoopsOnTheVirtualClock) {
    const std::string two_seconds = make_clip(clips().dir.path, "tone-2s.wav",
                                              "-f lavfi -i sine=frequency=440:duration=2 -c:a pcm_s16le");
    Fixture f(Source::path(two_seconds), true);
    f.video->set_looping(true);
    f.video->set_rate(2.0f);
    f.video->play();
    // At rate 2, 3.0 s of clock is 6.0 s of sound, three whole rounds of the 2 s tone, so 0.0;
    // 3.25 s gives 6.5 and leaves 0.5.
    const double at[][2] = {{0.0, 0.0}, {3.0, 0.0}, {3.25, 0.5}};
    for (const auto& [t, time] : at) {
        // No surface is pulled here; the headless frame alone has to move the time.
        quarn::video::headless_frame(t);
        EXPECT_NEAR(f.video->state_copy().time, time, 1e-9) << t;
    }
    EXPECT_EQ(f.video->snapshot().duration, 2.0);
    EXPECT_FALSE(f.video->snapshot().size);
}

TEST(VideoOnFfmpeg, WhatCantBeOpenedShowsThePlaceholderWithItsMessage) {
    struct Case {
        Source source;
        std::string error;
    };
    const std::string missing = (clips().dir.path / "missing.mp4").string();
    const Case cases[] = {
        {Source::path(missing), "no such file: " + missing},
        {Source::url("not a url"), "invalid URL: not a url"},
    };
    for (const Case& c : cases) {
        Fixture f(c.source);
        f.video->play();
        EXPECT_FALSE(f.pull(0).animating) << c.error;
        EXPECT_FALSE(f.pull(0.5).animating) << c.error;
        EXPECT_EQ(f.video->snapshot().error, c.error);
        // The placeholder is pushed once, by the first pull; the second finds it already shown.
        EXPECT_EQ(f.stored, 1) << c.error;
        EXPECT_EQ(f.surface.latest_frame()->frame->width, 32u);
    }
}

TEST(VideoOnFfmpeg, PostersFitInside1920AndGiveTheFacts) {
    Fixture f(Source::path(turned_clip(clips().dir.path)));
    // Paused without a player: the live pull asks the worker for a poster.
    auto live_pull = [&] { f.surface.pull_video(FrameClock::live(Clock::now()), nullptr); };
    // This pull starts the request; the later ones are needed too, because a finished poster
    // reaches the surface in a pull.
    live_pull();
    ASSERT_TRUE(wait_until([&] {
        live_pull();
        return f.surface.latest_frame().has_value();
    }));
    const auto latest = f.surface.latest_frame();
    EXPECT_EQ(latest->frame->width, 1080u);
    EXPECT_EQ(latest->frame->height, 1920u);
    EXPECT_EQ(f.video->snapshot().size, (Size{1080, 1920}));
    EXPECT_EQ(f.video->snapshot().status, Status::Ready);
}

TEST(VideoOnFfmpeg, ALivePullShowsRisingFramesUntilTheEnd) {
    Fixture f(Source::path(counting_clip(clips().dir.path)));
    f.video->play();
    std::vector<int> shown;
    std::uint64_t last_seq = 0;
    const bool ended = wait_until(
        [&] {
            f.surface.pull_video(FrameClock::live(Clock::now() + std::chrono::milliseconds(16)), nullptr);
            const auto latest = f.surface.latest_frame();
            // A pull may bring no new picture; comparing the sequence number keeps a repeated
            // frame from being listed twice, which would break the strict rise checked below.
            if (latest && latest->frame->seq != last_seq) {
                last_seq = latest->frame->seq;
                shown.push_back(nv12_index(*std::get<Frame::PixelBuffer>(latest->frame->planes).frame));
            }
            return f.video->snapshot().status == Status::Ended;
        },
        20);
    ASSERT_TRUE(ended) << "pictures shown: " << shown.size();
    // The bounds leave room for skipped pictures: 10 of the clip's 60 are enough if they rise and
    // the last is one of the final five. This check also keeps back() off an empty vector.
    ASSERT_GE(shown.size(), 10u);
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_GT(shown[i], shown[i - 1]) << i;
    EXPECT_GE(shown.back(), 55);
    EXPECT_NEAR(f.video->snapshot().time, 2.0, 0.05);
}

// The dummy SDL driver lets this run without a sound device, and the 0 keeps a driver already set
// in the environment. It has to be chosen before the player opens its audio.
TEST(VideoOnFfmpeg, SoundAlonePlaysOnTheTickWhichStopsWhenItIsPaused) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    const std::string two_seconds = make_clip(clips().dir.path, "tone-2s.wav",
                                              "-f lavfi -i sine=frequency=440:duration=2 -c:a pcm_s16le");
    Fixture f(Source::path(two_seconds), true);
    f.video->play();
    // The first tick asks the poster worker for the facts; its answer ticks on the main queue,
    // which makes the player; from then on the periodic tick carries it.
    EXPECT_FALSE(tick(*f.video));
    const auto& ticker = audio_ticker();
    // The ticks run as jobs on the main queue, so this thread has to drain it while waiting, or
    // the time would stand still.
    const auto pump_until = [&](auto done) {
        return wait_until([&] {
            quarn::window::run_main_queue();
            return done();
        });
    };
    ASSERT_TRUE(pump_until([&] { return f.video->state_copy().time > 0.2; }));
    EXPECT_EQ(f.video->snapshot().status, Status::Playing);
    EXPECT_TRUE(ticker->thread_running.load());
    f.video->pause();
    ASSERT_TRUE(pump_until([&] { return !ticker->thread_running.load(); }));
    // Read once the tick thread has stopped. The sleep and the extra drain give a late tick its
    // chance to move the time, which the exact comparison would show.
    const double paused_at = f.video->state_copy().time;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    quarn::window::run_main_queue();
    EXPECT_EQ(f.video->state_copy().time, paused_at);
    EXPECT_EQ(f.video->snapshot().status, Status::Ready);
}

} // namespace video_on_ffmpeg_test
