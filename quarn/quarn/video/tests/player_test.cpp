// The live player's state machine against a fake backend: readiness and its time-out, seeks
// that hold or freeze the time, loops and ends, the warm players and the main-thread rule.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "quarn/quarn/video/tests/fake_backend.hpp"
#include "quarn/quarn/video/video.hpp"

namespace player_test {

using namespace quarn::video;
using quarn::native_surface::FrameClock;
using quarn::native_surface::NativeSurface;

// Time here is the global fake_video::g_now, which a test moves with advance(). The fixture
// doesn't reset it, so tests must rely on differences and not on its absolute value.
struct Fixture {
    std::shared_ptr<fake_video::Backend> backend = std::make_shared<fake_video::Backend>();
    std::shared_ptr<Shared> video;
    NativeSurface surface;

    explicit Fixture(bool audio_only = false) {
        video = Shared::create(
            {Source::path("/clips/counting.mp4"), {}, audio_only, backend, &fake_video::fake_now});
        surface = NativeSurface({nullptr, nullptr, false, video});
    }
    // The newest player the backend made. Call it after a tick or pull has made one: back() on an
    // empty vector is undefined.
    fake_video::PlayerState& player() { return *backend->players.back(); }
    bool pull() { return surface.pull_video(FrameClock::live(fake_video::g_now), nullptr)->animating; }
    double time() { return video->state_copy().time; }

    // Playing, with a ready player that showed the picture at `shown`.
    void play_ready(double shown) {
        // The first pull makes the player, still loading; the second finds it ready and takes its
        // picture. A failed ASSERT leaves just this helper, and the calling test goes on.
        video->play();
        EXPECT_TRUE(pull());
        ASSERT_EQ(backend->players.size(), 1u);
        player().readiness = Readiness::Ready;
        player().time = shown;
        player().picture = shown;
        EXPECT_TRUE(pull());
        ASSERT_EQ(video->media.status, Player::Status::Showing);
        ASSERT_EQ(time(), shown);
    }
};

TEST(LivePlayer, APlayerBecomesReadyAndShowsItsPictures) {
    Fixture f;
    f.video->play();
    EXPECT_TRUE(f.pull());
    EXPECT_EQ(f.video->snapshot().status, Status::Loading);
    EXPECT_EQ(f.player().rate_set, 1.0f);
    f.player().readiness = Readiness::Ready;
    f.player().size = Size{36, 64};
    f.player().duration = 4.0;
    f.player().picture = 0.1;
    f.player().time = 0.1;
    EXPECT_TRUE(f.pull());
    const VideoSnapshot s = f.video->snapshot();
    EXPECT_EQ(s.status, Status::Playing);
    EXPECT_EQ(s.duration, 4.0);
    EXPECT_EQ(s.size, (Size{36, 64}));
    EXPECT_EQ(s.time, 0.1);
    const auto latest = f.surface.latest_frame();
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->frame->seq, 1u);
    EXPECT_EQ(latest->frame->kind, quarn::native_surface::FrameKind::Nv12VideoRange);
    // Mute and pause reach the player.
    f.video->set_muted(true);
    f.video->pause();
    // The controls just change the shared state; this pull passes both on, the pause as rate 0,
    // and asks for no further frame.
    EXPECT_FALSE(f.pull());
    EXPECT_TRUE(f.player().muted);
    EXPECT_EQ(f.player().rate_set, 0.0f);
}

TEST(LivePlayer, APausedSeekInsideTheShownPictureHoldsTheTimeUntilThePlayerArrives) {
    Fixture f;
    f.play_ready(0.5);
    f.video->pause();
    // Passes the pause to the player before the seek and settles the frame counter read next.
    f.pull();
    const std::uint64_t counter = f.video->state_copy().frame_counter;
    f.video->seek(0.51); // the same frame as 0.5 at 30 frames a second
    f.pull();
    EXPECT_EQ(f.player().seeks.back(), 0.51);
    // 0.5 * 30 = 15 and 0.51 * 30 = 15.3 both fall in picture 15, so the surface needs nothing
    // new: the old picture is held and no seek counts as in flight.
    EXPECT_TRUE(f.video->media.hold_frame);
    EXPECT_FALSE(f.video->media.seek_started);
    struct Step {
        double player, shown;
    };
    // The shown time keeps 0.5 until the player is very near 0.51: at 0.509, 1 ms short, it still
    // holds, while 0.5095, half a millisecond short, is taken. From then on the player's own time
    // is followed.
    const Step steps[] = {{0.5, 0.5}, {0.509, 0.5}, {0.5095, 0.5095}, {0.52, 0.52}};
    for (const Step& s : steps) {
        f.player().time = s.player;
        EXPECT_FALSE(f.pull());
        EXPECT_EQ(f.time(), s.shown) << s.player;
    }
    EXPECT_EQ(f.video->state_copy().frame_counter, counter);
    // A paused seek to another picture is a seek in flight instead.
    f.video->seek(1.5);
    // 1.5 s is picture 45, not 15, so holding the old picture would show the wrong one.
    f.pull();
    EXPECT_FALSE(f.video->media.hold_frame);
    EXPECT_TRUE(f.video->media.seek_started);
}

TEST(LivePlayer, ASeekWhilePlayingFreezesTheTimeUntilThePlayerIsNearOrTwoSecondsPass) {
    struct Case {
        const char* name;
        double player_at; // where the player reports itself after the seek
        double wait;      // seconds that pass before the last tick
        double frozen_at; // the time the ticks before then report
    };
    // The seek goes to 1.5. A player at 1.3 is 0.2 s short and counts as there, while the 1.2
    // tried first, 0.3 s short, does not. At 0.6 it is far off, but 2.5 s exceed the 2 s limit, so
    // its time is taken as it is.
    const Case cases[] = {
        {"arrives", 1.3, 0.1, 1.0},
        {"given up", 0.6, 2.5, 1.0},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.play_ready(1.0);
        f.video->seek(1.5);
        EXPECT_TRUE(tick(*f.video)) << c.name;
        EXPECT_EQ(f.player().seeks.back(), 1.5);
        f.player().time = 1.2; // 0.3 s short: not there yet
        EXPECT_TRUE(tick(*f.video));
        // The time stays at the 1.0 shown before the seek; it neither jumps to the target nor
        // follows the player.
        EXPECT_EQ(f.time(), c.frozen_at) << c.name;
        f.player().time = c.player_at;
        fake_video::advance(c.wait);
        // After two ticks the check holds whether the player's time is taken in the tick that ends
        // the seek or in the one after.
        tick(*f.video);
        tick(*f.video);
        EXPECT_EQ(f.time(), c.player_at) << c.name;
        EXPECT_FALSE(f.video->media.seek_started) << c.name;
    }
}

TEST(LivePlayer, AtTheEndALoopingVideoRestartsAndAnotherEndsWithOneVersionStep) {
    for (const bool looping : {true, false}) {
        Fixture f;
        f.video->set_looping(looping);
        f.play_ready(1.9);
        f.player().time = 2.0;
        f.player().rate_now = 0.0f; // the player stopped at the end
        const std::size_t seeks = f.player().seeks.size();
        // An end can change time, playing and ended together, yet it must count as a single step
        // of the version.
        const std::uint64_t before = f.video->version();
        const bool keep = tick(*f.video);
        const PlaybackState st = f.video->state_copy();
        EXPECT_EQ(st.version, before + 1) << looping;
        EXPECT_EQ(st.playing, looping);
        EXPECT_EQ(st.ended, !looping);
        EXPECT_EQ(keep, looping);
        if (looping) {
            EXPECT_EQ(st.time, 0.0);
            ASSERT_EQ(f.player().seeks.size(), seeks + 1);
            EXPECT_EQ(f.player().seeks.back(), 0.0);
            // The player had stopped by itself, so a seek alone would leave it standing at 0; it
            // has to be started again as well.
            EXPECT_EQ(f.player().rate_now, 1.0f);
        } else {
            EXPECT_EQ(st.time, 2.0);
            EXPECT_EQ(f.video->snapshot().status, Status::Ended);
        }
    }
}

TEST(LivePlayer, AStreamWithoutADurationPlaysOn) {
    Fixture f;
    f.video->play();
    f.pull();
    f.player().readiness = Readiness::Ready;
    // A duration of 0 stands for none known. It must not be compared with the time, or the tick at
    // 0.5 would already be the end.
    f.player().duration = 0.0;
    for (double t : {0.5, 3.0, 60.0}) {
        f.player().time = t;
        EXPECT_TRUE(tick(*f.video)) << t;
        EXPECT_EQ(f.time(), t);
        EXPECT_TRUE(f.video->state_copy().playing);
    }
    // Its player stopping is still its end.
    f.player().rate_now = 0.0f;
    EXPECT_FALSE(tick(*f.video));
    EXPECT_TRUE(f.video->state_copy().ended);
}

TEST(LivePlayer, FailuresBecomeTheFirstErrorAndDropThePlayer) {
    struct Case {
        const char* name;
        void (*fail)(Fixture&);
        const char* error;
    };
    // When fail runs, 29 s have passed. The first case adds 1.5 for 30.5, over the limit of 30;
    // the others fail inside it, so their error is the player's message or the fallback text.
    const Case cases[] = {
        {"still loading after 30 s", [](Fixture&) { fake_video::advance(1.5); },
         "timed out loading after 30 s"},
        {"failed with a message",
         [](Fixture& f) {
             f.player().readiness = Readiness::Failed;
             f.player().failure = "Connection refused";
         },
         "Connection refused"},
        {"failed without one", [](Fixture& f) { f.player().readiness = Readiness::Failed; },
         "playback failed"},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.video->play();
        EXPECT_TRUE(tick(*f.video)) << c.name;
        fake_video::advance(29.0);
        EXPECT_TRUE(tick(*f.video)) << c.name; // still unknown: keep ticking
        c.fail(f);
        EXPECT_FALSE(tick(*f.video)) << c.name;
        EXPECT_EQ(f.video->snapshot().error, c.error) << c.name;
        // The fake keeps a player's record after the player itself is dropped, so alive can still
        // be read here.
        EXPECT_FALSE(f.player().alive) << c.name;
        EXPECT_EQ(f.video->media.status, Player::Status::Absent);
        // The surface shows the placeholder.
        EXPECT_FALSE(f.pull());
        EXPECT_EQ(f.surface.latest_frame()->frame->width, 32u);
    }
    // A player that can't be made at all.
    Fixture f;
    // The backend refuses to make a player, so the very first tick fails and player() must not be
    // called.
    f.backend->player_error = "no such file: /clips/counting.mp4";
    f.video->play();
    EXPECT_FALSE(tick(*f.video));
    EXPECT_EQ(f.video->snapshot().error, "no such file: /clips/counting.mp4");
}

TEST(LivePlayer, AFifthIdleVideoTakesTheOldestOnesPlayer) {
    std::vector<std::unique_ptr<Fixture>> videos;
    // The fixtures have separate backends, yet the fifth idle player costs the first video its
    // own: the list of warm players, four long, is shared between videos.
    for (int i = 0; i < 5; ++i) {
        auto f = std::make_unique<Fixture>();
        f->video->play();
        EXPECT_TRUE(tick(*f->video));
        f->player().readiness = Readiness::Ready;
        f->video->pause();
        EXPECT_FALSE(tick(*f->video)); // idle and ready: warm
        videos.push_back(std::move(f));
    }
    Fixture& oldest = *videos[0];
    EXPECT_FALSE(oldest.player().alive);
    EXPECT_EQ(oldest.video->media.status, Player::Status::Absent);
    for (int i = 1; i < 5; ++i)
        EXPECT_TRUE(videos[i]->player().alive) << i;
    // It never showed a picture: its next pull asks for a poster again.
    EXPECT_FALSE(oldest.video->media.poster_requested);
    EXPECT_FALSE(oldest.pull());
    EXPECT_TRUE(oldest.video->media.poster_requested);
    EXPECT_TRUE(oldest.backend->wait_for_decodes(1));
    // A playing video leaves the warm list; the others stay warm.
    videos[1]->video->play();
    tick(*videos[1]->video);
    // With video 1 out of the list, 2, 3 and 4 are left and the sixth makes four again, so no
    // player has to go.
    auto sixth = std::make_unique<Fixture>();
    sixth->video->play();
    tick(*sixth->video);
    sixth->player().readiness = Readiness::Ready;
    sixth->video->pause();
    tick(*sixth->video);
    for (int i = 1; i < 5; ++i)
        EXPECT_TRUE(videos[i]->player().alive) << i;
}

TEST(LivePlayer, CallsOffTheMainThreadAnswerFalseAndChangeNothing) {
    Fixture f;
    f.video->play();
    // Both start as true, so a false afterwards must come from the calls themselves.
    bool ticked = true, pulled = true;
    std::thread([&] {
        ticked = tick(*f.video);
        pulled = pull_live(*f.video, f.surface, fake_video::g_now);
    }).join();
    EXPECT_FALSE(ticked);
    EXPECT_FALSE(pulled);
    EXPECT_TRUE(f.backend->players.empty());
    EXPECT_EQ(f.video->media.status, Player::Status::Absent);
}

TEST(LivePlayer, APausedVideoWithoutAPlayerShowsAPosterOfWhereItIs) {
    Fixture f;
    EXPECT_FALSE(f.pull());
    ASSERT_TRUE(f.backend->wait_for_decodes(1));
    EXPECT_EQ(f.backend->decodes()[0].max_side, POSTER_SIDE);
    // The worker wakes the window; its next pull applies the poster.
    for (int i = 0; i < 500 && !f.surface.latest_frame(); ++i) {
        f.pull();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(f.surface.latest_frame());
    EXPECT_EQ(f.video->snapshot().status, Status::Ready);
    EXPECT_EQ(f.video->snapshot().duration, 2.0);
    EXPECT_TRUE(f.backend->players.empty());
    // A seek asks for the picture there.
    f.video->seek(1.0);
    f.pull();
    EXPECT_EQ(f.time(), 1.0);
    ASSERT_TRUE(f.backend->wait_for_decodes(2));
    // The decode aims at the middle of picture 30, (30 + 0.5) / 30, which keeps rounding from
    // slipping into a neighbour.
    EXPECT_DOUBLE_EQ(f.backend->decodes()[1].t, 30.5 / 30.0);
}

} // namespace player_test
