// The draw of a runtime's window on the recording window system: occluded windows presumed
// shown, the frame animation against moves from outside, frame limits, the fallback tick and
// live-resize draws.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "quarn/motion/spring.hpp"
#include "quarn/quarn/host/run.hpp"
#include "quarn/quarn/host/tests/recording_platform.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"

namespace quarn::host {
// The state behind each window here. The views read n to decide what they paint, so a test changes
// the picture by setting n through set_state.
struct Plain {
    int n = 0;
};
} // namespace quarn::host

// An explicit instantiation has to stand in a namespace that encloses the template, and
// quarn::host does not enclose quarn::runtime. That is why the namespace is closed around this
// line and Plain is declared before it, outside the unnamed namespace.
template class quarn::runtime::Runtime<quarn::host::Plain>;

namespace quarn::host {
namespace {

using namespace std::chrono_literals;

// Takes the GPU's place in the Drawer and only counts calls. The counts are reached by pointer
// because the Drawer takes ownership of this object while the test goes on reading them, so the
// counters must outlive it.
struct CountingGpu final : FrameGpu {
    int* renders;
    // Null means the waits go uncounted.
    int* waits = nullptr;
    bool throws = false;
    explicit CountingGpu(int* r) : renders(r) {}
    bool render(gpu::Surface&, const gpu::SurfaceImage&, runtime::RuntimeCore&,
                std::array<float, 4>) override {
        // Throws before counting, so a failed render never shows up in renders.
        if (throws)
            throw std::runtime_error("device lost");
        ++*renders;
        return true;
    }
    bool finished() override { return true; }
    void wait_presented(gpu::Surface&) override {
        if (waits)
            ++*waits;
    }
};

// A whole window over the recording platform. Members are declared in the order they depend on
// each other: host is built on adapter and drawer, and those on runtime, so destruction in reverse
// order takes host away first. A Rig must stay where it was built, because the GPU holds the
// address of renders and the default on_frame holds this.
struct Rig {
    host::fakes::RecordingLoop loop;
    std::unique_ptr<runtime::Runtime<Plain>> runtime;
    std::unique_ptr<RuntimeAdapter<Plain>> adapter;
    std::unique_ptr<Drawer> drawer;
    app::Handle shared;
    std::unique_ptr<host::WindowHost> host;
    int renders = 0;
    std::vector<FrameOutcome> reports;

    explicit Rig(
        bool occluded = false, std::optional<std::uint64_t> limit = std::nullopt,
        runtime::Runtime<Plain>::View view =
            [](const Plain&, runtime::cx::Cx&) {
                return el::el().fill({1, 1, 1, 1});
            },
        const std::function<void(DrawOptions&, CountingGpu&)>& adjust = {}, host::HostConfig config = {},
        bool alpha_offered = false) {
        // The platform's answers have to be set before resume at the end of this constructor,
        // since creating the window already draws a first frame with them.
        loop.system.log->acquire_ok = true;
        loop.system.log->alpha.premultiplied = alpha_offered;
        loop.system.log->occluded = occluded;
        runtime = runtime::Runtime<Plain>::make(Plain{}, std::move(view), 640, 480, 1);
        runtime->core().clock_origin = loop.clock;
        // Gives the runtime one fixed instant, so real time cannot enter a test through this
        // clock. The draws below advance loop.clock instead.
        runtime->core().now = [] { return std::chrono::steady_clock::time_point(std::chrono::seconds(100)); };
        adapter = std::make_unique<RuntimeAdapter<Plain>>(*runtime, Hooks<Plain>{});
        DrawOptions o;
        o.frame_limit = limit;
        o.on_frame = [this](const FrameReport& r) { reports.push_back(r.kind); };
        // The adjustment runs after the defaults are in place and before the Drawer takes both
        // objects, so it can replace any option. A test that replaces on_frame leaves reports
        // empty.
        auto gpu = std::make_unique<CountingGpu>(&renders);
        if (adjust)
            adjust(o, *gpu);
        drawer = std::make_unique<Drawer>(runtime->core(), std::move(o), std::move(gpu));
        host = std::make_unique<host::WindowHost>(std::move(config), *adapter, shared, drawer.get());
        // Creates the window and draws it once, so for a window that can be drawn renders is
        // already 1 when the constructor returns.
        host->resume(loop);
    }
    host::fakes::PlatformLog& log() { return *loop.system.log; }
    // A later draw that nothing asked for: the frame runs and is drawn.
    void draw() {
        // 20 ms is longer than the fallback tick of 16.667 ms, so a retry instant left by the
        // previous draw has passed by this one.
        loop.clock += 20ms;
        // Taking the flag is what sets this apart from redraw(): with no request of the window's
        // own pending, draw_frame presents even a frame that did not change.
        host->take_needs_draw();
        drawer->draw_frame(*host, loop);
    }
    // The display link's tick, while the window paces itself: it may find the frame unchanged.
    void tick() {
        loop.clock += 20ms;
        // Goes through the host's wake handling instead of calling the drawer, so a pending retry
        // instant and the pacing play their part as they do in a running window.
        host->wake(loop, window::WakeEvent::to(0, window::WakeKind::Draw));
    }
    // A draw the window asked for, as after input: it may find the frame unchanged.
    void redraw() {
        loop.clock += 20ms;
        host->request_redraw();
        drawer->draw_frame(*host, loop);
    }
};

TEST(Draw, AnOccludedNewWindowIsDrawnTwiceThenSkipped) {
    Rig rig(true);
    // The first draw ran at creation.
    EXPECT_EQ(rig.renders, 1);
    rig.draw();
    EXPECT_EQ(rig.renders, 2);
    // Without a retry instant to wait for, only the occlusion can be the reason the next draw is
    // skipped.
    rig.host->set_retry_at(std::nullopt);
    rig.draw();
    EXPECT_EQ(rig.renders, 2) << "the third occluded draw is skipped";
    EXPECT_EQ(rig.reports.back(), FrameOutcome::Missed);
    EXPECT_TRUE(rig.host->parked());

    // A draw that finds the window seen drops the count: a later occlusion skips at once.
    Rig seen;
    EXPECT_EQ(seen.drawer->presumed_shown(), 0);
    seen.log().occluded = true;
    seen.draw();
    // Still only the draw at creation. The two presumed draws belong to a new window that has not
    // yet been seen, so here the very first occluded draw is skipped.
    EXPECT_EQ(seen.renders, 1);
}

TEST(Draw, TheFrameAnimationFollowsMovesFromOutsideOfMoreThanHalfAPoint) {
    // The two moves lie on either side of the half-point threshold.
    for (const float move : {0.4f, 0.6f}) {
        Rig rig;
        // Held by reference, so anim shows whatever the draws leave in the slot, including nothing
        // once an animation ends.
        auto& anim = rig.host->frame_anim_slot();
        anim = window::FrameAnim::retarget(nullptr, {window::FrameSpring::Kind::Spring, 10, 0},
                                           {0, 25, 640, 475}, {200, 125, 640, 475}, 0);
        // An idle window's draw only wakes it; the next one moves the frame.
        rig.draw();
        rig.draw();
        ASSERT_TRUE(anim) << move;
        const window::Frame4 target = anim->target;
        // Changing the recorded geometry directly plays a move that the animation did not make
        // itself.
        rig.log().geometry.frame.x += move;
        rig.draw();
        ASSERT_TRUE(anim) << move;
        // The target's x starts at 200. A move of 0.6 carries it along to 200.6, while 0.4 is
        // taken as no move and leaves it at 200.
        EXPECT_EQ(anim->target[0], move > 0.5f ? target[0] + move : target[0]) << move;
    }
}

TEST(Draw, AnAnimationWithoutASpringJumpsOnceAndEnds) {
    Rig rig;
    // Drops the calls made while the window was created, so the counts below cover the animation
    // alone.
    rig.log().calls.clear();
    rig.host->frame_anim_slot() = window::FrameAnim::retarget(
        nullptr, {window::FrameSpring::Kind::None, 0, 0}, {0, 25, 640, 475}, {200, 125, 640, 475}, 0);
    rig.draw();
    EXPECT_EQ(rig.log().count("frame 200,125 640x475"), 0) << "an idle window's draw only wakes it";
    rig.draw();
    EXPECT_FALSE(rig.host->frame_anim_slot());
    EXPECT_EQ(rig.log().count("frame 200,125 640x475"), 1);
    rig.draw();
    // The count stays at 1 because the slot is empty: a finished jump must not keep writing the
    // frame and pull back a window that is moved later.
    EXPECT_EQ(rig.log().count("frame 200,125 640x475"), 1);
}

TEST(Draw, AFrameLimitClosesTheWindowAfterItsLastPresent) {
    // The limit includes the frame drawn at creation, so two more draws reach 3. After the first
    // of them the window has 2 frames and must still be open.
    Rig rig(false, 3);
    EXPECT_EQ(rig.renders, 1);
    rig.draw();
    EXPECT_FALSE(rig.host->closed());
    rig.draw();
    EXPECT_EQ(rig.renders, 3);
    EXPECT_TRUE(rig.host->closed());
}

TEST(Draw, ATracedWindowNamesEachImageByItsPresentLogAndAwaitsTheLastPresents) {
    for (const bool traced : {true, false}) {
        auto log = traced ? std::make_shared<present_time::Log>(false) : nullptr;
        // Declared before the Rig, like waits, because the hooks below write to them by reference
        // for as long as the Rig lives.
        std::vector<std::optional<std::uint64_t>> drawables;
        int waits = 0;
        Rig rig(
            false, 3,
            [](const Plain&, runtime::cx::Cx&) {
                return el::el().fill({1, 1, 1, 1});
            },
            [&](DrawOptions& o, CountingGpu& g) {
                o.present_log = log;
                // This takes the place of the Rig's own report hook before the window exists, so
                // the frame drawn at creation is recorded too. That gives three entries from two
                // calls to draw().
                o.on_frame = [&](const FrameReport& r) {
                    if (r.kind == FrameOutcome::Presented)
                        drawables.push_back(r.drawable);
                };
                g.waits = &waits;
            });
        rig.draw();
        rig.draw();
        ASSERT_TRUE(rig.host->closed()) << traced;
        using D = std::optional<std::uint64_t>;
        // The parentheses matter: they make three empty optionals, one for each untraced frame,
        // where braces would make a single element holding 3.
        const std::vector<D> want = traced ? std::vector<D>{1, 2, 3} : std::vector<D>(3);
        EXPECT_EQ(drawables, want) << traced;
        // Only the window's last frame waits for the GPU: closing must not lose its present.
        EXPECT_EQ(waits, traced ? 1 : 0) << traced;
    }
}

TEST(Draw, WithoutADisplayLinkABusyWindowRetriesAfterTheFallbackTick) {
    Rig rig;
    rig.host->frame_anim_slot() = window::FrameAnim::retarget(
        nullptr, {window::FrameSpring::Kind::Spring, 10, 0}, {0, 25, 640, 475}, {200, 125, 640, 475}, 0);
    rig.draw();
    ASSERT_TRUE(rig.host->retry_at());
    // The retry counts from the instant of the draw itself, as draw() moves the clock before
    // drawing and nothing moves it afterwards.
    EXPECT_EQ(*rig.host->retry_at() - rig.loop.clock, std::chrono::nanoseconds(16'667'000));
    EXPECT_FALSE(rig.drawer->idle());
}

TEST(Draw, ALiveResizeDrawIgnoresTheRetryInstant) {
    Rig rig;
    // One second is far beyond the 20 ms that draw() adds, so the instant is still 980 ms away
    // when the ordinary draw runs.
    rig.host->set_retry_at(rig.loop.clock + 1s);
    rig.draw();
    EXPECT_EQ(rig.renders, 1) << "an ordinary draw waits for the retry instant";
    rig.host->take_needs_draw();
    // The clock has not moved since the draw that was held back, so the last argument, which marks
    // a live resize, is what lets this one through.
    rig.drawer->draw(*rig.host, rig.loop, true);
    EXPECT_EQ(rig.renders, 2);
}

TEST(Draw, ARedrawPresentsOnlyWhenThePaintedFrameChanged) {
    // The fill stays; only a label's text follows the state.
    Rig rig(false, std::nullopt, [](const Plain& s, runtime::cx::Cx&) {
        return el::el().fill({1, 1, 1, 1}).child(el::text(s.n ? "two" : "one"));
    });
    // Draws until the window settles. The bound of 200 draws, 4 s of the loop's clock, keeps a
    // window that never goes idle from hanging the test, and the assertion after it reports that
    // case.
    for (int i = 0; i < 200 && !rig.drawer->idle(); ++i)
        rig.draw();
    ASSERT_TRUE(rig.drawer->idle());
    // With nothing painted, two frames would be equal whatever the text says, and the checks below
    // would prove nothing.
    ASSERT_FALSE(rig.runtime->core().paint.instances.empty());
    const int drawn = rig.renders;

    rig.redraw();
    EXPECT_EQ(rig.reports.back(), FrameOutcome::Unchanged) << "the same frame is not presented again";
    EXPECT_EQ(rig.renders, drawn);

    rig.runtime->set_state([](Plain& s) { s.n = 1; });
    rig.redraw();
    EXPECT_EQ(rig.reports.back(), FrameOutcome::Presented) << "other glyphs are a different frame";
    EXPECT_EQ(rig.renders, drawn + 1);
}

TEST(Draw, ABusyFrameThatDrawsTheSamePixelsIsNotPresentedAndPacingGoesOn) {
    // From n = 1 an element that paints nothing widens over a second: the window animates while
    // its pixels stay; from n = 2 the fill changes.
    Rig rig(false, std::nullopt, [](const Plain& s, runtime::cx::Cx&) {
        return el::el()
            .fill({1, 1, 1, s.n >= 2 ? 0.5f : 1.0f})
            .child(el::el()
                       .key("ghost")
                       .width(s.n >= 1 ? 300.0f : 20.0f)
                       .height(10)
                       .animate(quarn_motion::spring::Spring::smooth(1.0f, 0.0f)));
    });
    for (int i = 0; i < 200 && !rig.drawer->idle(); ++i)
        rig.draw();
    ASSERT_TRUE(rig.drawer->idle());
    // Starts the ghost widening from 20 to 300. The five ticks below cover only 100 ms of its
    // second, so the window is still animating at the last of them.
    rig.runtime->set_state([](Plain& s) { s.n = 1; });
    rig.redraw();
    const int drawn = rig.renders;
    for (int i = 0; i < 5; ++i) {
        // Each busy tick sets a new retry instant. Clearing it beforehand keeps the next tick from
        // being held back and makes the check after it see a newly set one.
        rig.host->set_retry_at(std::nullopt);
        rig.tick();
        EXPECT_EQ(rig.reports.back(), FrameOutcome::Unchanged) << i;
        EXPECT_FALSE(rig.drawer->idle()) << i;
        EXPECT_TRUE(rig.host->retry_at()) << "the window paces on: " << i;
    }
    EXPECT_EQ(rig.renders, drawn);

    // A redraw the window system asks for presents the same frame.
    rig.host->set_retry_at(std::nullopt);
    rig.draw();
    EXPECT_EQ(rig.reports.back(), FrameOutcome::Presented);
    EXPECT_EQ(rig.renders, drawn + 1);

    rig.runtime->set_state([](Plain& s) { s.n = 2; });
    rig.host->set_retry_at(std::nullopt);
    rig.tick();
    EXPECT_EQ(rig.reports.back(), FrameOutcome::Presented) << "a change is presented";
}

TEST(Draw, MaterialSurfacesBecomeTheBlurBehindRegionOfATransparentWindowAndLeaveWithIt) {
    // A 100 × 40 material panel below a 20-point gap while the state says so.
    const auto view = [](const Plain& s, runtime::cx::Cx&) {
        el::El root = el::col().child(el::el().width(100).height(20));
        if (s.n == 0)
            root = std::move(root).child(el::el().width(100).height(40).surface_material(1));
        return root;
    };
    struct Case {
        bool transparent, alpha_offered, shows;
    };
    // Only a window that asked for transparency and got an alpha surface shows materials.
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        host::HostConfig config;
        config.options.transparent = c.transparent;
        Rig rig(false, std::nullopt, view, {}, config, c.alpha_offered);
        rig.draw();
        rig.draw();
        const auto& log = rig.log();
        const window::win::Win& win = *rig.host->win();
        if (!c.shows) {
            // Neither call may appear: a window that shows no materials has no region to set and
            // none to clear.
            EXPECT_EQ(log.count("blur 1") + log.count("blur 0"), 0) << c.transparent;
            EXPECT_FALSE(win.transaction.materials);
            continue;
        }
        // Three draws have run by now, the one at creation and two here, yet the region was
        // written once.
        EXPECT_EQ(log.count("blur 1"), 1) << "an unchanged region is not written again";
        EXPECT_EQ(log.blur, (std::vector<system_material::Span>{{0, 20, 100, 40}}));
        EXPECT_TRUE(win.transaction.materials) << "the materials vote for presenting with the window";
        EXPECT_TRUE(rig.runtime->core().options.surface_materials);

        // The panel leaves (fading out first, its region with it).
        rig.runtime->set_state([](Plain& s) { s.n = 1; });
        // 100 draws are 2 s of the loop's clock, which leaves the fade time to finish. log is a
        // reference, so the counts below include these draws.
        for (int i = 0; i < 100; ++i)
            rig.draw();
        EXPECT_EQ(log.count("blur 0"), 1) << "the region leaves with the last material";
        EXPECT_TRUE(log.blur.empty());
        EXPECT_FALSE(win.transaction.materials);
        EXPECT_FALSE(rig.runtime->core().options.surface_materials);
    }
}

TEST(DrawDeathTest, AFailingHookEndsTheProcessNamingIt) {
    // This style runs the test binary afresh for each death check instead of going on in a forked
    // copy, which matters when the process may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* message;
        std::function<void(DrawOptions&, CountingGpu&)> adjust;
    };
    // Each message is looked for in what the dying process writes to stderr. It names the hook and
    // then the exception's text; the thrown 7 carries no text, so it is reported as an unknown
    // exception.
    const Case cases[] = {
        {"quarn: frame report failed: report sink closed",
         [](DrawOptions& o, CountingGpu&) {
             o.on_frame = [](const FrameReport&) { throw std::runtime_error("report sink closed"); };
         }},
        {"quarn: after-present hook failed: recorder full",
         [](DrawOptions& o, CountingGpu&) {
             o.after_present = [] { throw std::runtime_error("recorder full"); };
         }},
        {"quarn: after-present hook failed: unknown exception",
         [](DrawOptions& o, CountingGpu&) { o.after_present = [] { throw 7; }; }},
        {"quarn: frame draw failed: device lost", [](DrawOptions&, CountingGpu& g) { g.throws = true; }},
    };
    const auto fill = [](const Plain&, runtime::cx::Cx&) { return el::el().fill({1, 1, 1, 1}); };
    // The Rig is built inside the checked statement because creating the window already draws, so
    // a hook can end the process before draw() is reached.
    for (const Case& c : cases)
        EXPECT_DEATH(
            {
                Rig rig(false, std::nullopt, fill, c.adjust);
                rig.draw();
            },
            c.message);
}

} // namespace
} // namespace quarn::host
