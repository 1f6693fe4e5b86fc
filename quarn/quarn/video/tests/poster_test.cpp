// Posters on their worker: requests made while a picture decodes coalesce into one more decode
// at the newest time; sound alone is probed there and then ticked on the main queue, which
// keeps the periodic tick running until nothing needs it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "quarn/quarn/headless/video.hpp"
#include "quarn/quarn/video/poster.hpp"
#include "quarn/quarn/video/tests/fake_backend.hpp"
#include "quarn/quarn/video/video.hpp"
#include "quarn/quarn/window/main_queue.hpp"

namespace poster_test {

using namespace quarn::video;
using namespace std::chrono_literals;
using quarn::native_surface::FrameClock;
using quarn::native_surface::NativeSurface;

struct Fixture {
    std::shared_ptr<fake_video::Backend> backend = std::make_shared<fake_video::Backend>();
    std::shared_ptr<Shared> video;
    NativeSurface surface;

    explicit Fixture(bool audio_only = false) {
        video = Shared::create(
            {Source::path("/clips/counting.mp4"), {}, audio_only, backend, &fake_video::fake_now});
        surface = NativeSurface({nullptr, nullptr, false, video});
    }
    void pull() { surface.pull_video(FrameClock::live(fake_video::g_now), nullptr); }
    bool worker_running() {
        std::lock_guard lock(video->media.poster->mutex);
        return video->media.poster->worker_running;
    }
    // Runs the main queue until `done` holds (or 5 s pass).
    template <class F>
    bool pump_until(F done) {
        for (int i = 0; i < 1000; ++i) {
            quarn::window::run_main_queue();
            if (done())
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
};

TEST(PosterWorker, RequestsDuringADecodeLeadToOneMoreDecodeAtTheLastTime) {
    Fixture f;
    f.backend->close_gate();
    f.pull(); // a poster at 0
    ASSERT_TRUE(f.backend->wait_for_decodes(1));
    for (double t : {0.5, 1.0, 1.5}) {
        f.video->seek(t);
        f.pull();
    }
    f.backend->open_gate();
    ASSERT_TRUE(f.pump_until([&] { return !f.worker_running(); }));
    const auto decodes = f.backend->decodes();
    ASSERT_EQ(decodes.size(), 2u);
    EXPECT_DOUBLE_EQ(decodes[0].t, 0.5 / 30.0);
    EXPECT_DOUBLE_EQ(decodes[1].t, 45.5 / 30.0);
    for (const auto& d : decodes)
        EXPECT_EQ(d.max_side, POSTER_SIDE);
    // One probe served both.
    EXPECT_EQ(f.backend->probes(), 1);
    // The newest picture reaches the surface.
    ASSERT_TRUE(f.pump_until([&] {
        f.pull();
        return f.video->state_copy().frame_counter == 1;
    }));
    const auto& px =
        std::get<quarn::native_surface::Frame::Bytes>(f.surface.latest_frame()->frame->planes).plane0;
    EXPECT_EQ(px[0], 45);
}

TEST(PosterWorker, AFailedProbeIsTheVideosErrorAndTheNextRequestProbesAgain) {
    Fixture f;
    f.backend->probe_error = "invalid URL: ht tp://x";
    f.pull();
    ASSERT_TRUE(f.pump_until([&] {
        f.pull();
        return f.video->snapshot().status == Status::Failed;
    }));
    EXPECT_EQ(f.video->snapshot().error, "invalid URL: ht tp://x");
    EXPECT_EQ(f.surface.latest_frame()->frame->width, 32u); // the placeholder

    Fixture g;
    g.backend->probe_error = "Connection timed out";
    {
        std::lock_guard media(g.video->media_mutex);
        request_poster(*g.video, g.video->media, 0.0);
    }
    ASSERT_TRUE(g.pump_until([&] { return !g.worker_running(); }));
    g.backend->probe_error.reset();
    {
        std::lock_guard media(g.video->media_mutex);
        request_poster(*g.video, g.video->media, 0.0);
    }
    ASSERT_TRUE(g.backend->wait_for_decodes(1));
    EXPECT_EQ(g.backend->probes(), 2);
}

TEST(PosterWorker, SoundAloneIsProbedThenTickedUntilNothingNeedsTicks) {
    Fixture f(true);
    f.video->play();
    // Its player waits for the facts: the tick asks the worker for them.
    EXPECT_FALSE(tick(*f.video));
    EXPECT_TRUE(f.video->media.poster_requested);
    // The worker posts the tick to the main queue, which makes the player.
    ASSERT_TRUE(f.pump_until([&] { return !f.backend->players.empty(); }));
    EXPECT_TRUE(f.backend->decodes().empty());
    EXPECT_EQ(f.video->snapshot().duration, 2.0);
    EXPECT_FALSE(f.video->snapshot().size);

    // Loading, then playing: the periodic tick runs.
    const auto& ticker = audio_ticker();
    ASSERT_TRUE(f.pump_until([&] { return ticker->thread_running.load(); }));
    f.backend->players.back()->readiness = Readiness::Ready;
    f.backend->players.back()->time = 0.25;
    ASSERT_TRUE(f.pump_until([&] { return f.video->state_copy().time == 0.25; }));
    EXPECT_TRUE(ticker->ticking.load());
    EXPECT_EQ(f.backend->players.back()->rate_set, 1.0f);

    // Paused, it stops needing ticks and the thread ends.
    f.video->pause();
    ASSERT_TRUE(f.pump_until([&] { return !ticker->thread_running.load(); }));
    EXPECT_FALSE(ticker->ticking.load());
    EXPECT_EQ(f.backend->players.back()->rate_set, 0.0f);
    // A video that needs ticks again starts it again.
    f.video->play();
    tick_and_schedule(f.video);
    EXPECT_TRUE(ticker->thread_running.load());
    f.video->pause();
    ASSERT_TRUE(f.pump_until([&] { return !ticker->thread_running.load(); }));
}

// Real playback is process-wide and can't be turned off again: each case runs in a child.
TEST(PlaybackStart, TheFirstWindowAsksForPostersAndTicksEveryVideo) {
    const auto run = [] {
        Fixture f;
        Fixture sound(true);
        f.video->play();
        sound.video->play();
        enable_playback();
        // Each video asked for its poster at 0 and has a tick waiting on the main queue.
        bool ok = f.video->media.poster_requested && sound.video->media.poster_requested;
        ok = ok && f.pump_until(
                       [&] { return f.backend->players.size() == 1 && sound.backend->players.size() == 1; });
        // A video made later waits for its first pull; a second start does nothing.
        Fixture later;
        enable_playback();
        ok = ok && !later.video->media.poster_requested;
        // Headless frames leave sound alone to its player now.
        const double before = sound.video->state_copy().time;
        quarn::video::headless_frame(5.0);
        ok = ok && sound.video->state_copy().time == before;
        // Without static destructors, which threads still posting to the main queue would race.
        std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

} // namespace poster_test
