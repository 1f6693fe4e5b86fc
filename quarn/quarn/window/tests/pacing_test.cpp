// A window's pacing rules on a fake clock and a fake surface: acquisition and its misses, the
// retry table, the first frame, hidden redraws, the launch drawable count and the surface's
// size and tick.

#include <gtest/gtest.h>

#include <deque>

#include "quarn/quarn/window/win.hpp"

namespace {

using namespace quarn;
using namespace quarn::window;
using namespace std::chrono_literals;
using gpu::Missed;

// The base of the fake clock, from which the tests below count their offsets. It is not zero, so
// it differs from a default instant.
const pacing::Instant T0 = pacing::Instant(100s);

// A surface that plays back scripted answers and counts the calls made to it. Each acquire uses up
// one answer, and a reconfigure is kept in cfg so tests can read the size that was asked for.
struct FakeSurface final : gpu::Surface {
    gpu::SurfaceConfig cfg;
    std::deque<std::optional<Missed>> answers; // none: an image
    int asked = 0, configured = 0;
    const gpu::SurfaceConfig& config() const override { return cfg; }
    void configure(const gpu::SurfaceConfig& c) override {
        cfg = c;
        ++configured;
    }
    bool acquire(gpu::SurfaceImage& image, Missed& missed) override {
        ++asked;
        // An empty script means an image, so a test lists misses only where it wants them. The
        // answer is copied because the pop that follows destroys the element.
        auto a = answers.empty() ? std::nullopt : answers.front();
        if (!answers.empty())
            answers.pop_front();
        if (a) {
            missed = *a;
            return false;
        }
        image.index = 0;
        return true;
    }
    void set_hook(std::shared_ptr<gpu::PresentHook>) override {}
};

struct Meter {
    // Has to be declared before m, whose initialiser reads it: members are initialised in the
    // order of their declaration.
    std::shared_ptr<surface_stats::SurfaceStats> shared = std::make_shared<surface_stats::SurfaceStats>();
    surface_stats::SurfaceMeter m{"w", shared, T0};
};

// A stale surface is configured again and asked once more. If the second answer is stale too, it
// is configured again but not asked a third time, which bounds the work in one frame at two
// requests.
TEST(Acquire, OccludedWindowsAreNeverAskedAndStaleSurfacesAreRebuilt) {
    struct Case {
        const char* name;
        bool occluded;
        std::deque<std::optional<Missed>> answers;
        std::optional<Missed> want; // none: an image
        int asked, configured;
        // Written by position: an occluded skip moves the fourth count, a time-out the sixth, and
        // each stale answer the seventh, so stale twice gives 2 there.
        surface_stats::Counts counted; // the meter's counts that moved
    };
    using surface_stats::Counts;
    const Case cases[] = {
        {"an image", false, {std::nullopt}, std::nullopt, 1, 0, {}},
        {"occluded: a skipped frame, the surface not asked",
         true,
         {},
         Missed::Occluded,
         0,
         0,
         Counts{0, 0, 0, 1, 0, 0, 0, 0, 0}},
        {"timed out", false, {Missed::TimedOut}, Missed::TimedOut, 1, 0, Counts{0, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"stale, then an image after one rebuild",
         false,
         {Missed::Stale, std::nullopt},
         std::nullopt,
         2,
         1,
         Counts{0, 0, 0, 0, 0, 0, 1, 0, 0}},
        {"stale twice: rebuilt twice, stale",
         false,
         {Missed::Stale, Missed::Stale},
         Missed::Stale,
         2,
         2,
         Counts{0, 0, 0, 0, 0, 0, 2, 0, 0}},
    };
    for (const auto& c : cases) {
        FakeSurface s;
        s.answers = c.answers;
        Meter meter;
        auto got = pacing::acquire(s, c.occluded, meter.m, T0);
        // std::get throws if an image came back instead, so an unexpected image fails the test
        // here as well.
        if (c.want)
            EXPECT_EQ(std::get<Missed>(got), *c.want) << c.name;
        else
            EXPECT_TRUE(std::holds_alternative<gpu::SurfaceImage>(got)) << c.name;
        EXPECT_EQ(s.asked, c.asked) << c.name;
        EXPECT_EQ(s.configured, c.configured) << c.name;
        EXPECT_EQ(meter.m.counts(), c.counted) << c.name;
    }
}

TEST(Retry, EachKindOfMissWaitsItsOwnTime) {
    // Passed to each call and advanced by occluded misses: the wait doubles from 250 ms to 2000 ms
    // and then stays there.
    pacing::Duration backoff = win::MISS_BACKOFF;
    std::vector<pacing::Duration> waits;
    for (int i = 0; i < 5; ++i)
        waits.push_back(*pacing::retry(Missed::Occluded, false, T0, backoff) - T0);
    EXPECT_EQ(waits, (std::vector<pacing::Duration>{250ms, 500ms, 1000ms, 2000ms, 2000ms}));

    // Stale and timed-out misses have fixed waits and must leave the backoff as it was, which the
    // last check confirms.
    pacing::Duration unused = win::MISS_BACKOFF;
    EXPECT_EQ(pacing::retry(Missed::Stale, true, T0, unused), T0 + 250ms);
    EXPECT_EQ(pacing::retry(Missed::TimedOut, false, T0, unused), T0 + 16ms);
    EXPECT_EQ(pacing::retry(Missed::TimedOut, true, T0, unused), std::nullopt); // the link wakes it
    EXPECT_EQ(unused, win::MISS_BACKOFF);
}

TEST(FirstFrame, MissesBackOffUnlessTheRevealTimerPolls) {
    win::FirstFrame f;
    f.opened(T0);
    // Advanced by each miss, so the waits double: 16, 32, 64 ms.
    pacing::Duration interval = win::FIRST_FRAME_RETRY;
    std::vector<pacing::Duration> waits;
    for (int i = 0; i < 3; ++i)
        waits.push_back(*f.missed(T0, interval) - T0);
    EXPECT_EQ(waits, (std::vector<pacing::Duration>{16ms, 32ms, 64ms}));

    win::FirstFrame hidden;
    hidden.opened(T0);
    // Preparing a hidden window starts the reveal timer, with two seconds until it gives up. From
    // then on a miss schedules no retry of its own, since the timer polls anyway. It only clears
    // ready and leaves the interval untouched.
    EXPECT_EQ(hidden.prepare(T0), T0 + 2s);
    hidden.ready = true;
    pacing::Duration i2 = win::FIRST_FRAME_RETRY;
    EXPECT_EQ(hidden.missed(T0, i2), std::nullopt);
    EXPECT_FALSE(hidden.ready);
    EXPECT_EQ(i2, win::FIRST_FRAME_RETRY);
}

TEST(FirstFrame, TheReadyDeadlineOnlyMovesEarlierAndRevealWaitsForAFrame) {
    win::FirstFrame f;
    f.opened(T0);
    // Asking for five seconds cannot push the deadline past one second after opening, while 300 ms
    // pulls it in.
    f.skipped(T0 + 5s);
    EXPECT_EQ(f.ready_deadline_now(), T0 + 1s);
    f.skipped(T0 + 300ms);
    EXPECT_EQ(f.ready_deadline_now(), T0 + 300ms);
    EXPECT_FALSE(f.ready_due(T0 + 299ms));
    EXPECT_TRUE(f.ready_due(T0 + 300ms));
    // Once the window is revealed there is nothing to wait for, so even a skip that is due at once
    // sets no deadline.
    f.revealed = true;
    f.skipped(T0);
    EXPECT_EQ(f.ready_deadline_now(), std::nullopt);

    win::FirstFrame r;
    r.opened(T0);
    EXPECT_TRUE(r.request_reveal(true, true, T0)); // already visible
    // Nothing is ready yet, so the answer is no, but the request is remembered and given two
    // seconds before it is given up.
    EXPECT_FALSE(r.request_reveal(false, false, T0));
    EXPECT_TRUE(r.reveal_requested);
    EXPECT_EQ(r.give_up_at, T0 + 2s);
    r.ready = true;
    EXPECT_TRUE(r.request_reveal(false, false, T0));
    EXPECT_FALSE(r.request_reveal(true, false, T0)); // pending work: wait for the next frame
}

TEST(HiddenPace, ASecondChangeWithin250MsWaitsForTheDeadline) {
    pacing::HiddenPace h;
    EXPECT_TRUE(h.changed(T0));
    // Stands for a redraw made at T0. The change 100 ms later is put off to last + 250 ms, not
    // lost.
    h.last = T0;
    EXPECT_FALSE(h.changed(T0 + 100ms));
    EXPECT_EQ(h.deadline(), T0 + 250ms);
    EXPECT_FALSE(h.take_due(T0 + 249ms));
    EXPECT_TRUE(h.take_due(T0 + 250ms));
    // Taking the due redraw uses up the deadline, so one delayed change gives one redraw.
    EXPECT_FALSE(h.take_due(T0 + 250ms));
    EXPECT_EQ(h.deadline(), std::nullopt);
}

TEST(LaunchDrawables, SettlesOnceAfterASecondOrWhenForced) {
    LaunchDrawables d;
    d.steady_count = 2;
    // Too early at T0 and at 400 ms. At 1200 ms the second has passed and the steady count comes
    // out, once: later calls get nothing, even when forced.
    EXPECT_EQ(d.settle(false, T0), std::nullopt);
    EXPECT_EQ(d.settle(false, T0 + 400ms), std::nullopt);
    EXPECT_EQ(d.settle(false, T0 + 1200ms), 2u);
    EXPECT_EQ(d.settle(false, T0 + 5s), std::nullopt);
    EXPECT_EQ(d.settle(true, T0 + 6s), std::nullopt);

    LaunchDrawables forced;
    forced.steady_count = 3;
    // Forcing skips the wait, even on the very first call.
    EXPECT_EQ(forced.settle(true, T0), 3u);
}

// A display that starts without trouble and reports a period of 8,333,333 ns, which is 120 Hz.
struct FakeSource final : display_link::Source {
    std::uint64_t period = 8'333'333;
    bool start(int*) override { return true; }
    void stop() override {}
    std::uint64_t take() override { return 0; }
    std::uint64_t period_ns() const override { return period; }
    std::optional<std::uint32_t> current_display() override { return 1; }
    void bind(std::uint32_t) override {}
};

TEST(Win, ResizesTheSurfaceOnlyForANewSizeAndTicksOnlyWithARunningLink) {
    auto surface = std::make_unique<FakeSurface>();
    // Taken before the move, since the unique_ptr is null afterwards. It is good only as long as w
    // keeps the surface alive.
    FakeSurface* s = surface.get();
    s->cfg.width = 640;
    s->cfg.height = 400;
    win::Win w(win::Win::Kind::Plain, std::move(surface), nullptr);
    EXPECT_FALSE(w.resize_surface(640, 400));
    EXPECT_EQ(s->configured, 0);
    // Zero is raised to 1 by 1 before it is compared with the current size. That is why 1 by 0
    // below counts as no change and does not configure again.
    EXPECT_TRUE(w.resize_surface(0, 0));
    EXPECT_EQ(s->cfg.width, 1u);
    EXPECT_EQ(s->cfg.height, 1u);
    EXPECT_FALSE(w.resize_surface(1, 0));

    EXPECT_EQ(w.next_tick(T0), std::nullopt);
    // The factory returns either a source or an int. Creating the link does not start it, so there
    // is still no tick to wait for.
    w.link = display_link::DisplayLink::create(
        [] {
            return std::variant<std::unique_ptr<display_link::Source>, int>(std::make_unique<FakeSource>());
        },
        [](std::uint32_t) { return true; });  // a 120 Hz display under the low-power cap
    EXPECT_EQ(w.next_tick(T0), std::nullopt); // not running yet
    ASSERT_TRUE(w.link->start());
    // Under the cap only every second refresh counts: 2 * 8,333,333 = 16,666,666 ns, about 60 Hz.
    EXPECT_EQ(w.next_tick(T0), T0 + 16'666'666ns);
    w.stop_pacing();
    EXPECT_EQ(w.next_tick(T0), std::nullopt);
    EXPECT_EQ(w.pacing_state(true).text(), "unpaced");
}

} // namespace
