// The live player on real clips: readiness and facts, pictures rising with the clock until the
// end, exact seeks, failures as values, and teardown while playing.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "quarn/quarn/video/ffmpeg/player.hpp"
#include "quarn/quarn/video/ffmpeg/tests/live.hpp"

namespace quarn::video::ffmpeg {
namespace {

using base::test_support::TempDir;
using namespace std::chrono_literals;

std::unique_ptr<Player> ready_player(const std::string& path) {
    auto p = Player::start(Source::path(path), {}, false);
    EXPECT_TRUE(testing::wait_until([&] { return p->readiness() != Readiness::Unknown; })) << path;
    EXPECT_EQ(p->readiness(), Readiness::Ready) << p->failure();
    return p;
}

// What a window's paint does every frame: the picture due at the frame's on-screen instant.
TEST(FfmpegPlayer, PicturesRiseWithTheClockUntilTheEnd) {
    testing::disk_sound();
    TempDir dir("quarn-player");
    for (const std::string& clip :
         {testing::counting_clip(dir.path), testing::counting_with_sound(dir.path)}) {
        auto p = ready_player(clip);
        EXPECT_EQ(p->size(), (Size{64, 36}));
        EXPECT_NEAR(p->duration(), 2.0, 0.03);
        EXPECT_EQ(p->orientation(), native_surface::IDENTITY);
        EXPECT_EQ(p->time(), 0.0);
        p->set_rate(1);
        std::vector<int> shown;
        const auto pull = [&] {
            if (auto picture = p->take_picture(p->time_at(Clock::now() + 16ms))) {
                ASSERT_EQ(picture->frame->format, AV_PIX_FMT_NV12);
                shown.push_back(testing::nv12_index(*picture->frame));
            }
        };
        EXPECT_TRUE(testing::wait_until([&] {
            pull();
            return p->rate() == 0.0f;
        })) << clip;
        EXPECT_NEAR(p->time(), 2.0, 0.03) << clip;
        // The last picture, however late it was decoded.
        testing::wait_until([&] {
            pull();
            return !shown.empty() && shown.back() == 59;
        });
        ASSERT_GT(shown.size(), 10u) << clip;
        EXPECT_TRUE(std::adjacent_find(shown.begin(), shown.end(), std::greater_equal<int>()) == shown.end())
            << clip << ": pictures must rise";
        EXPECT_EQ(shown.back(), 59) << clip;
        EXPECT_FALSE(p->needs_tick());
    }
}

// The item time of one instant stays put however often the clock is read in between, and a
// later instant is later by the rate.
TEST(FfmpegPlayer, TheClockIsOneLineThroughItsInstants) {
    testing::disk_sound();
    TempDir dir("quarn-player");
    auto p = ready_player(testing::counting_clip(dir.path));
    p->set_rate(0.5f);
    const auto at = Clock::now() + 10ms;
    const double first = p->time_at(at);
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(5ms);
        (void)p->time();
    }
    EXPECT_NEAR(p->time_at(at), first, 1e-9);
    EXPECT_NEAR(p->time_at(at + 100ms), first + 0.05, 1e-9);
}

TEST(FfmpegPlayer, SeeksShowTheFrameAtTheTarget) {
    testing::disk_sound();
    TempDir dir("quarn-player");
    struct Case {
        double t;
        int index;
    };
    // With sound the clock after a seek runs on the samples from the target on.
    for (const std::string& clip :
         {testing::counting_clip(dir.path), testing::counting_with_sound(dir.path)}) {
        auto p = ready_player(clip);
        // Paused: each seek shows exactly the frame at its target and holds the time there.
        for (const Case c :
             {Case{1.0, 30}, Case{0.4, 12}, Case{0.39, 11}, Case{1.99, 59}, Case{0.0, 0}, Case{0.7, 21}}) {
            p->seek(c.t);
            std::optional<Picture> picture;
            ASSERT_TRUE(testing::wait_until([&] { return (picture = p->take_picture(c.t)).has_value(); }))
                << clip << " " << c.t;
            EXPECT_EQ(testing::nv12_index(*picture->frame), c.index) << clip << ": seek to " << c.t;
            EXPECT_DOUBLE_EQ(p->time(), c.t) << clip;
        }
        // Playing: the time holds at the target until its picture is there, then runs on from
        // it. On a loaded machine the picture may already be there at the first reading, so each
        // reading is only bounded: never before the target, never far past it.
        p->set_rate(1);
        p->seek(1.0);
        const double held = p->time();
        EXPECT_GE(held, 1.0) << clip;
        EXPECT_LT(held, 1.5) << clip;
        double after = 0;
        ASSERT_TRUE(testing::wait_until([&] { return (after = p->time()) > 1.0; })) << clip;
        EXPECT_LT(after, 1.5) << clip;
    }
}

TEST(FfmpegPlayer, FailuresAreValues) {
    testing::disk_sound();
    TempDir dir("quarn-player");
    const std::string garbage = (dir.path / "garbage.mp4").string();
    std::ofstream(garbage) << std::string(4096, '\x5a');
    struct Case {
        std::string path;
        bool audio_only;
        std::string message;
    };
    const Case cases[] = {
        {(dir.path / "missing.mp4").string(), false, "no such file: " + (dir.path / "missing.mp4").string()},
        {garbage, false, "can't open the media: Invalid data found when processing input"},
        {testing::tone(dir.path), false, "no playable video track"},
        {testing::make_clip(dir.path, "wide.mov", "-f lavfi -i color=c=red:s=16400x16:r=5:d=0.2 -c:v png"),
         false, "decoded a frame of 16400 × 16 pixels"},
    };
    for (const Case& c : cases) {
        auto p = Player::start(Source::path(c.path), {}, c.audio_only);
        ASSERT_TRUE(testing::wait_until([&] { return p->readiness() != Readiness::Unknown; }));
        EXPECT_EQ(p->readiness(), Readiness::Failed);
        EXPECT_EQ(p->failure(), c.message);
        p->set_rate(1);
        EXPECT_FALSE(p->take_picture(10.0).has_value());
    }
}

// Damaged media are outside input: played through, they end or fail, never crash.
TEST(FfmpegPlayer, DamagedMediaEndOrFail) {
    testing::disk_sound();
    TempDir dir("quarn-player");
    std::string bytes =
        base::test_support::run_shell("cat '" + testing::counting_with_sound(dir.path) + "'").out;
    for (std::size_t i = bytes.size() / 4; i < bytes.size() * 3 / 4; i += 5)
        bytes[i] = char(i * 37);
    const std::string damaged = (dir.path / "damaged.mp4").string();
    std::ofstream(damaged, std::ios::binary) << bytes;
    auto p = Player::start(Source::path(damaged), {}, false);
    p->set_rate(4);
    EXPECT_TRUE(testing::wait_until([&] {
        (void)p->take_picture(p->time());
        return p->readiness() == Readiness::Failed ||
               (p->readiness() == Readiness::Ready && p->rate() == 0.0f);
    }));
}

// Dropping a playing player ends its thread and frees its decoders; nothing waits long.
TEST(FfmpegPlayer, TeardownWhilePlaying) {
    testing::disk_sound();
    TempDir dir("quarn-player");
    const std::string clip = testing::counting_with_sound(dir.path);
    for (int i = 0; i < 5; ++i) {
        auto p = Player::start(Source::path(clip), {}, false);
        if (i % 2 == 1)
            testing::wait_until([&] { return p->readiness() != Readiness::Unknown; });
        p->set_rate(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * i));
        const auto before = Clock::now();
        p.reset();
        EXPECT_LT(Clock::now() - before, 1s);
    }
}

// A server that takes the connection and never answers leaves the player loading; dropping it
// then ends its thread at once instead of waiting on the network.
TEST(FfmpegPlayer, TeardownIsNotHeldByASilentServer) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/clip.mp4";
    auto p = Player::start(Source::url(url), {}, false);
    p->set_rate(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(p->readiness(), Readiness::Unknown);
    const auto before = Clock::now();
    p.reset();
    EXPECT_LT(Clock::now() - before, 1s);
    ::close(listener);
}

} // namespace
} // namespace quarn::video::ffmpeg
