// Sound alone through the whole video layer on FFmpeg, as a live window plays it: the periodic
// tick creates its player and keeps it reporting, the tone comes out, and the tick stops about
// 50 ms after the video stopped needing it.

#include <gtest/gtest.h>

#include "quarn/quarn/video/ffmpeg/backend.hpp"
#include "quarn/quarn/video/ffmpeg/tests/live.hpp"
#include "quarn/quarn/video/player.hpp"
#include "quarn/quarn/video/video.hpp"
#include "quarn/quarn/window/main_queue.hpp"

namespace quarn::video::ffmpeg {
namespace {

using base::test_support::TempDir;

TEST(FfmpegTick, SoundAlonePlaysOnTheTickWhichStopsAfterIt) {
    testing::disk_sound();
    TempDir dir("quarn-tick");
    const std::string tone = testing::tone(dir.path);
    const auto written = testing::sound_written();
    auto video = Shared::create({Source::path(tone), {}, true, std::make_shared<FfmpegBackend>()});
    video->play();
    enable_playback();
    const auto& ticker = audio_ticker();
    Clock::time_point ended{};
    // The event loop's part: the main queue runs what the tick thread and the worker post.
    const bool stopped = testing::wait_until([&] {
        window::run_main_queue();
        if (ended == Clock::time_point{} && video->snapshot().status == Status::Ended)
            ended = Clock::now();
        return ended != Clock::time_point{} && !ticker->thread_running.load();
    });
    ASSERT_TRUE(stopped) << "status " << int(video->snapshot().status) << ": " << video->snapshot().error;
    const auto after = Clock::now() - ended;
    EXPECT_GE(ticker->threads_started.load(), 1u);
    // One period to notice, one to end; a loaded machine may add some.
    EXPECT_LT(after, std::chrono::milliseconds(400));
    EXPECT_NEAR(video->snapshot().time, 1.0, 0.05);

    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const testing::Heard heard = testing::listen(testing::left_samples_since(written));
    EXPECT_NEAR(heard.frequency, 440, 8);
    EXPECT_NEAR(heard.seconds, 1.0, 0.1);
}

} // namespace
} // namespace quarn::video::ffmpeg
