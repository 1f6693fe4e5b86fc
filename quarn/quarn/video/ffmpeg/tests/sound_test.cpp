// Sound through the process's one device, written to a file by SDL's disk driver: the tone's
// frequency comes out, muted players write silence, and rate 2 plays the tone in half the time
// at the same pitch (atempo).

#include <cmath>

#include <gtest/gtest.h>

#include "quarn/quarn/video/ffmpeg/player.hpp"
#include "quarn/quarn/video/ffmpeg/sound_path.hpp"
#include "quarn/quarn/video/ffmpeg/tests/live.hpp"

namespace quarn::video::ffmpeg {
namespace {

using base::test_support::TempDir;

using testing::Heard;
using testing::listen;

Heard play_tone(float rate, bool muted) {
    testing::disk_sound();
    TempDir dir("quarn-sound");
    const std::string tone = testing::tone(dir.path);
    const auto from = testing::sound_written();
    auto p = Player::start(Source::path(tone), {}, true);
    p->set_muted(muted);
    p->set_rate(rate);
    EXPECT_TRUE(testing::wait_until([&] { return p->readiness() == Readiness::Ready; })) << p->failure();
    EXPECT_TRUE(testing::wait_until([&] { return p->rate() == 0.0f; }));
    EXPECT_NEAR(p->time(), 1.0, 0.03);
    p.reset();
    // The device writes on in real time: let it write past what the player gave it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<float> left = testing::left_samples_since(from);
    EXPECT_GT(left.size(), std::size_t(48000 / 2 / rate));
    return listen(left);
}

TEST(PlayerSound, TheToneComesOutAtItsFrequency) {
    const Heard h = play_tone(1, false);
    EXPECT_NEAR(h.frequency, 440, 8);
    EXPECT_NEAR(h.seconds, 1.0, 0.1);
    EXPECT_GT(h.loudest, 0.05f); // a sine at an eighth of full scale, mono spread over two channels
}

TEST(PlayerSound, MutedWritesSilence) {
    const Heard h = play_tone(1, true);
    EXPECT_EQ(h.loudest, 0.0f);
}

TEST(PlayerSound, RateTwoPlaysInHalfTheTimeAtTheSamePitch) {
    const Heard h = play_tone(2, false);
    EXPECT_NEAR(h.frequency, 440, 15);
    EXPECT_NEAR(h.seconds, 0.5, 0.1);
}

// A stream may change its channels midway (broadcasts do): stereo then mono plays to the end.
TEST(PlayerSound, ChannelsChangingMidwayPlayOn) {
    testing::disk_sound();
    TempDir dir("quarn-sound");
    const std::string stereo = testing::make_clip(
        dir.path, "stereo.ts", "-f lavfi -i sine=frequency=440:duration=0.5 -ac 2 -c:a mp2 -f mpegts");
    const std::string mono = testing::make_clip(
        dir.path, "mono.ts", "-f lavfi -i sine=frequency=440:duration=0.5 -ac 1 -c:a mp2 -f mpegts");
    const std::string both =
        testing::make_clip(dir.path, "both.ts", "-i 'concat:" + stereo + "|" + mono + "' -c copy -f mpegts");
    for (float rate : {1.0f, 2.0f}) {
        auto p = Player::start(Source::path(both), {}, true);
        p->set_rate(rate);
        ASSERT_TRUE(testing::wait_until([&] { return p->readiness() != Readiness::Unknown; }));
        ASSERT_EQ(p->readiness(), Readiness::Ready) << p->failure();
        EXPECT_TRUE(
            testing::wait_until([&] { return p->rate() == 0.0f || p->readiness() == Readiness::Failed; }));
        EXPECT_EQ(p->readiness(), Readiness::Ready) << rate << ": " << p->failure();
        EXPECT_NEAR(p->time(), 1.0, 0.1) << rate;
    }
}

TEST(PlayerSound, TempoStepsStayWithinAtempoBlending) {
    struct Case {
        double rate;
        std::vector<double> steps;
    };
    const Case cases[] = {{1, {}},        {2, {2}},           {3, {2, 1.5}}, {4, {2, 2}},
                          {0.75, {0.75}}, {0.25, {0.5, 0.5}}, {0, {}}};
    for (const Case& c : cases)
        EXPECT_EQ(tempo_steps(c.rate), c.steps) << c.rate;
}

} // namespace
} // namespace quarn::video::ffmpeg
