// The application window host on a recording window system with a scripted runtime: launch
// states, the first-frame wait, hides kept and released, closes, the runtime's window
// requests, the services pump's decisions, skipped frames, and size and place requests.

#include <gtest/gtest.h>

#include "quarn/quarn/host/tests/recording_platform.hpp"
#include "quarn/quarn/host/window_host.hpp"
#include "quarn/quarn/window/reopen.hpp"

namespace window_host_test {

using namespace quarn;
using namespace quarn::app;
using namespace quarn::host;
using namespace quarn::host::fakes;
using namespace std::chrono_literals;
using window::StartCause;

// Keeps a host together with the fakes it drives. The host works on this same runtime and handle,
// so a test scripts the rig's `rt` and sees the effect on the host's next call. `host` is declared
// last and so is destroyed first, while the loop, runtime and handle still exist.
struct Rig {
    RecordingLoop loop;
    ScriptedRuntime rt;
    Handle shared;
    std::unique_ptr<WindowHost> host;

    // Passes no drawer of its own. A test that needs one builds the host by hand, as the
    // first-frame test does.
    explicit Rig(HostConfig c = {}) { host = std::make_unique<WindowHost>(std::move(c), rt, shared); }
    PlatformLog& log() { return *loop.system.log; }
    // Null while the host has no window. Fetch the pointer again after a hide that releases the
    // window, since the next show makes a new object.
    RecordingWindow* window() { return static_cast<RecordingWindow*>(host->native()); }
    // Plays the event loop's part: a redraw request is just logged here, so a test delivers the
    // redraw event itself when it wants a frame. Without a window it does nothing, which lets
    // tables run it on rows that have none.
    void redraw_event() {
        if (host->native())
            host->window_event(loop, host->native()->id(), {window::WindowEvent::Kind::RedrawRequested});
    }
    void turn(window::Instant at) {
        loop.clock = at;
        host->turn(loop, {StartCause::Kind::ResumeTimeReached, at, at});
    }
};

// The three switches the tables vary, in this fixed order; the rest stays at its default. For
// example `config(false, false, true)` is a plain window that `resume` doesn't create.
HostConfig config(bool launcher, bool show_at_launch, bool active) {
    HostConfig c;
    c.launcher = launcher;
    c.show_at_launch = show_at_launch;
    c.options.active = active;
    return c;
}

// Checks each launch state twice, after `resume` and after the first redraw event, because a
// launcher that is to be shown gets mapped by its first frame while a plain window is mapped at
// once.
TEST(WindowHost, LaunchStates) {
    struct Case {
        const char* name;
        bool launcher, show_at_launch, active;
        bool created, mapped_at_resume, mapped_after_first_frame, focused;
    };
    // A plain window that isn't to be shown isn't created at all, whereas a launcher is created in
    // each of its rows. An inactive launcher stays unmapped even after its first frame, unlike an
    // inactive plain window, which is mapped without focus.
    const Case cases[] = {
        {"plain shown", false, true, true, true, true, true, true},
        {"plain shown inactive", false, true, false, true, true, true, false},
        {"plain not shown", false, false, true, false, false, false, false},
        {"launcher shown", true, true, true, true, false, true, true},
        {"launcher inactive", true, true, false, true, false, false, false},
        {"launcher not shown", true, false, true, true, false, false, false},
    };
    for (const auto& c : cases) {
        Rig rig(config(c.launcher, c.show_at_launch, c.active));
        rig.host->resume(rig.loop);
        ASSERT_EQ(rig.host->native() != nullptr, c.created) << c.name;
        // The checks below read the native window, which is null on this row.
        if (!c.created)
            continue;
        EXPECT_EQ(rig.window()->mapped, c.mapped_at_resume) << c.name;
        EXPECT_EQ(rig.host->visible(), c.mapped_at_resume) << c.name;
        // The flag in the shared handle has to agree with the host's own answer, since it is what
        // holders of the handle can read.
        EXPECT_EQ(rig.shared->visible.load(), c.mapped_at_resume) << c.name;
        // A launcher is created hidden and inactive whatever it later becomes.
        if (c.launcher) {
            EXPECT_TRUE(rig.log().has("create hidden inactive")) << c.name;
        }
        rig.redraw_event();
        EXPECT_EQ(rig.window()->mapped, c.mapped_after_first_frame) << c.name;
        EXPECT_EQ(rig.host->visible(), c.mapped_after_first_frame) << c.name;
        EXPECT_EQ(rig.window()->focused, c.focused) << c.name;
    }
}

// A drawer that never gets a frame out.
struct NeverReady final : FrameDrawer {
    int draws = 0;
    void draw_frame(WindowHost&, window::EventLoop&) override { ++draws; }
};

// Walks the clock by hand through the two seconds a launcher waits for its first frame. No redraw
// event is delivered, so the host can just ask again until it gives up.
TEST(WindowHost, FirstFrameNeverReadyRetriesThenRecordsTheErrorOnce) {
    // Built without the rig because the host needs its own drawer, passed as the fourth argument.
    RecordingLoop loop;
    ScriptedRuntime rt;
    Handle shared;
    NeverReady drawer;
    WindowHost host(config(true, true, true), rt, shared, &drawer);
    const auto t0 = loop.clock;
    host.resume(loop);
    auto redraws = [&] { return loop.system.log->count("redraw"); };
    // Taken after `resume`, so redraws asked for while the window was created don't count as
    // polls.
    const int before = redraws();
    // Every 16 ms until two seconds have passed: one redraw request per poll.
    auto at = t0;
    int polls = 0;
    // Runs 124 polls: the last is at 124 × 16 = 1984 ms, since one more step would land on 2000
    // ms, which isn't below the limit. The error must still be absent at each of them.
    while (at + 16ms < t0 + 2s) {
        at += 16ms;
        loop.clock = at;
        host.turn(loop, {StartCause::Kind::ResumeTimeReached, at, at});
        ++polls;
        ASSERT_FALSE(shared->launch_error()) << "at poll " << polls;
    }
    EXPECT_EQ(redraws() - before, polls);
    // Exactly two seconds after the start is already too late: the limit itself counts as expired.
    loop.clock = t0 + 2s;
    host.turn(loop, {StartCause::Kind::ResumeTimeReached, loop.clock, loop.clock});
    EXPECT_EQ(redraws() - before, polls); // the last poll gave up instead
    // Giving up records the error but leaves the window created and unmapped, so a late first
    // frame isn't forced onto the screen.
    EXPECT_EQ(shared->launch_error(), std::optional<std::string>(FIRST_FRAME_LATE));
    EXPECT_FALSE(host.visible());
    EXPECT_FALSE(static_cast<RecordingWindow*>(host.native())->mapped);
    // Recorded once: the poll stopped.
    shared->clear_launch_error();
    // The error was cleared just before, so a second recording would show up here. The missing
    // deadline shows that the loop is no longer woken for this wait.
    loop.clock = at + 1s;
    host.turn(loop, {StartCause::Kind::ResumeTimeReached, loop.clock, loop.clock});
    EXPECT_FALSE(shared->launch_error());
    EXPECT_FALSE(host.next_deadline(loop.clock).has_value());
}

// Runs the same hide, hide, show sequence for a window that is kept and one that is released, so
// the two differ just in what depends on `release`.
TEST(WindowHost, HidesKeptAndReleased) {
    for (bool release : {false, true}) {
        // The test keeps its own copy of the handle given to the config, to check that the number
        // the host sets reaches copies held elsewhere.
        const window::WindowHandle handle("main");
        HostConfig c;
        c.release_when_hidden = release;
        c.handle = handle;
        Rig rig(std::move(c));
        rig.host->resume(rig.loop);
        const auto first_id = rig.host->native()->id();
        // The counter belongs to the whole process and other tests hide windows too, so checks are
        // relative to this value. If it is 5 here, both hides together must leave it at 6, and 6
        // is also the mark the host keeps.
        const auto before = window::HIDES.load();
        const window::WakeEvent hide{window::WakeKind::Visibility, 0,
                                     window::Visibility{window::Visibility::Kind::Hide, {}}};
        rig.host->wake(rig.loop, hide);
        rig.host->wake(rig.loop, hide);
        // Two hides raise the counter once; the mark is the first hide's.
        EXPECT_EQ(window::HIDES.load(), before + 1) << release;
        EXPECT_EQ(rig.host->last_activation(), std::optional<std::uint64_t>(before + 1)) << release;
        EXPECT_FALSE(rig.shared->visible.load());
        EXPECT_EQ(rig.host->native() == nullptr, release);
        EXPECT_EQ(rig.host->has_gpu(), !release);
        // One reset although two hides were sent: the second finds the window already released and
        // must not repeat the work.
        EXPECT_EQ(rig.rt.glyph_resets, release ? 1 : 0);
        // Number 0 stands for having no native window, so the handle must fall back to it on
        // release and keep its number otherwise.
        EXPECT_EQ(handle.window_number() == 0, release);
        // The next show brings a window back: the same one when kept, a new one when released.
        rig.host->set_visibility(rig.loop, {window::Visibility::Kind::Show, {}});
        rig.redraw_event();
        ASSERT_TRUE(rig.host->native());
        EXPECT_TRUE(rig.window()->mapped) << release;
        EXPECT_TRUE(rig.host->visible()) << release;
        // A changed id proves that the window was created anew; an equal one that the kept window
        // was mapped again.
        EXPECT_EQ(rig.host->native()->id() != first_id, release);
        EXPECT_EQ(handle.window_number(), rig.host->native()->native_number());
    }
}

// Follows the number of GPU devices set up across two hide and show rounds, the first with another
// owner of the GPU and the second without one.
TEST(WindowHost, RecreationReusesALiveSharedGpu) {
    // Another window keeps the first GPU alive: the re-created window reuses it.
    HostConfig c;
    c.release_when_hidden = true;
    Rig rig(c);
    rig.host->resume(rig.loop);
    // The window system holds the GPU weakly. This lock adds an owner besides the host, so the
    // device outlives the release in the hide below.
    auto keeper = rig.loop.system.shared_gpu.lock();
    rig.host->hide(rig.loop);
    rig.host->activate(rig.loop, std::nullopt);
    // Still the first device: the new window got a new surface on it and no second device was set
    // up.
    EXPECT_EQ(rig.log().devices, 1);
    EXPECT_TRUE(rig.log().has("surface on device 1"));
    // Nobody holds it any more: the next creation sets up a GPU of its own.
    keeper.reset();
    rig.host->hide(rig.loop);
    rig.host->activate(rig.loop, std::nullopt);
    EXPECT_EQ(rig.log().devices, 2);
}

// With this config `resume` creates nothing, so the show request has to create the window as well
// as reveal it.
TEST(WindowHost, ShowRequestOnAWindowNeverCreatedRevealsIt) {
    Rig rig(config(false, false, true));
    rig.host->resume(rig.loop);
    ASSERT_FALSE(rig.host->native());
    rig.host->wake(rig.loop,
                   {window::WakeKind::Visibility, 0, window::Visibility{window::Visibility::Kind::Show, {}}});
    ASSERT_TRUE(rig.host->native());
    // Not yet drawn: the window waits, hidden and not marked visible, for its first frame.
    EXPECT_TRUE(rig.log().has("create hidden active"));
    // The first frame is what maps the window; the host's and the handle's visible flags follow
    // it.
    rig.redraw_event();
    EXPECT_TRUE(rig.window()->mapped);
    EXPECT_TRUE(rig.host->visible());
    EXPECT_TRUE(rig.shared->visible.load());
}

// Covers what a close request turns into: a closed window, a hidden one or the end of the loop.
// The runtime's close hook runs once in each row, also where the window is hidden or already
// released.
TEST(WindowHost, Closes) {
    struct Case {
        const char* name;
        bool hide_on_close, release, quit;
        bool closed, exiting, mapped, hook;
    };
    // In the quit row the loop is exiting while the window is neither closed nor unmapped, so the
    // quit leaves the hide on close undone.
    const Case cases[] = {
        {"plain", false, false, false, true, false, false, true},
        {"hide on close", true, false, false, false, false, false, true},
        {"quit beats hide on close", true, false, true, false, true, true, true},
        {"released window still closes", false, true, false, true, false, false, true},
    };
    for (const auto& c : cases) {
        HostConfig cfg;
        cfg.hide_on_close = c.hide_on_close;
        cfg.release_when_hidden = c.release;
        Rig rig(cfg);
        rig.host->resume(rig.loop);
        // Releases the native window beforehand, so the close request reaches a host that has
        // none.
        if (c.release)
            rig.host->hide(rig.loop);
        // Queued before the close event, so the quit is already waiting when the host handles the
        // close.
        if (c.quit)
            rig.rt.request_queue.push_back(RuntimeRequest::Quit);
        // A literal id is used because the released row has no native window to ask for one.
        rig.host->window_event(rig.loop, 1, {window::WindowEvent::Kind::CloseRequested});
        EXPECT_EQ(rig.host->closed(), c.closed) << c.name;
        EXPECT_EQ(rig.loop.exiting(), c.exiting) << c.name;
        EXPECT_EQ(rig.rt.close_hooks, c.hook ? 1 : 0) << c.name;
        // The `mapped` column has no meaning once the window is gone, so it is checked just where
        // one remains.
        if (rig.host->native()) {
            EXPECT_EQ(rig.window()->mapped, c.mapped) << c.name;
        }
        if (c.closed) {
            EXPECT_FALSE(rig.shared->visible.load()) << c.name;
        }
    }
}

// A minimise request reaches the window system for a plain window and is dropped for a panel, a
// launcher or an undecorated window.
TEST(WindowHost, MinimiseRequests) {
    struct Case {
        const char* name;
        bool panel, launcher, undecorated, minimised;
    };
    const Case cases[] = {
        {"plain", false, false, false, true},
        {"panel", true, false, false, false},
        {"launcher", false, true, false, false},
        {"undecorated", false, false, true, false},
    };
    for (const auto& c : cases) {
        HostConfig cfg;
        cfg.panel = c.panel;
        cfg.launcher = c.launcher;
        cfg.options.undecorated = c.undecorated;
        Rig rig(cfg);
        rig.host->resume(rig.loop);
        // A launcher is mapped by its first frame, so without this event its row would fail the
        // visibility check below.
        rig.redraw_event();
        // Makes sure that a missing minimise call comes from the kind of window and not from its
        // being hidden.
        ASSERT_TRUE(rig.host->visible()) << c.name;
        rig.rt.minimise_always = true;
        rig.host->apply_requests(rig.loop);
        EXPECT_EQ(rig.log().has("minimise"), c.minimised) << c.name;
    }
}

// A drawer whose every frame gets out.
struct Drawn final : FrameDrawer {
    int draws = 0;
    void draw_frame(WindowHost&, window::EventLoop&) override { ++draws; }
};

// The areas go to the window when it is a panel and its mode is `Regions`; either condition alone
// isn't enough. Each case draws two frames with different areas to see that the later list
// replaces the earlier one.
TEST(WindowHost, APanelTakingClicksInRegionsTakesThemWhereEachFrameCanBePressed) {
    using window::panel::InputMode;
    using window::panel::Region;
    struct Case {
        const char* name;
        bool panel;
        InputMode mode;
        bool told; // the window hears the frame's pickable areas
    };
    const Case cases[] = {
        {"panel in regions mode", true, InputMode::Regions, true},
        {"panel taking every click", true, InputMode::All, false},
        {"panel taking none", true, InputMode::None, false},
        {"plain window", false, InputMode::Regions, false},
    };
    const std::vector<Region> first{{10, 10, 60, 40}};
    const std::vector<Region> second{{0, 0, 5, 5}, {20, 20, 30, 30}};
    for (const auto& c : cases) {
        RecordingLoop loop;
        ScriptedRuntime rt;
        Handle shared;
        Drawn drawer;
        HostConfig cfg;
        cfg.panel = c.panel;
        cfg.panel_input = c.mode;
        WindowHost host(cfg, rt, shared, &drawer);
        // Set before `resume`, so that any frame drawn while the window is created already reports
        // the first list.
        rt.hits = first;
        host.resume(loop);
        ASSERT_NE(host.native(), nullptr) << c.name;
        // The mode is handed over at creation in each row, even for the plain window, which never
        // hears of any areas afterwards.
        EXPECT_EQ(loop.system.log->last_attrs.panel_input, c.mode) << c.name;
        host.window_event(loop, host.native()->id(), {window::WindowEvent::Kind::RedrawRequested});
        rt.hits = second;
        host.window_event(loop, host.native()->id(), {window::WindowEvent::Kind::RedrawRequested});
        ASSERT_GE(drawer.draws, 2) << c.name;
        const auto& told = loop.system.log->panel_regions;
        if (!c.told) {
            // Nothing may be sent at all here; even an empty list would count as a call and fail
            // the check.
            EXPECT_TRUE(told.empty()) << c.name;
            continue;
        }
        ASSERT_GE(told.size(), 2u) << c.name;
        // Counts back from the end, since more than two frames may have been drawn. The last two
        // lists belong to the two redraw events above.
        EXPECT_EQ(told[told.size() - 2], first) << c.name;
        EXPECT_EQ(told.back(), second) << c.name << ": each frame's areas replace the last";
    }
}

// An 800 by 600 window that draws its own title buttons at (25, 25), shown and drawing.
struct TitleBarRig {
    RecordingLoop loop;
    ScriptedRuntime rt;
    Handle shared;
    Drawn drawer;
    // Has to stay below the members it is built from, since members are initialised in the order
    // of their declaration. The `config()` named here is the static one below, which hides the
    // three-argument function of the namespace.
    WindowHost host{config(), rt, shared, &drawer};
    static HostConfig config() {
        HostConfig cfg;
        cfg.title_buttons = std::pair{25.0f, 25.0f};
        // The width matters to the tests: the positions of buttons on the right are worked out
        // from the right edge at 800.
        cfg.launch_size = {800, 600};
        return cfg;
    }
    void redraw() {
        host.window_event(loop, host.native()->id(), {window::WindowEvent::Kind::RedrawRequested});
    }
};

// The buttons start at 25, 45 and 65 and each is 12 wide, so the content's inset is 65 + 12 = 77.
// In full screen it drops to 0.
TEST(WindowHost, TheContentKeepsClearOfTheTitleButtonsExceptInFullScreen) {
    TitleBarRig rig;
    rig.host.resume(rig.loop);
    ASSERT_NE(rig.host.native(), nullptr);
    auto* window = static_cast<RecordingWindow*>(rig.host.native());
    // Goes back to windowed at the end, so the inset must return and not just disappear once.
    for (const bool full : {false, true, false}) {
        // Changed on the fake window without an event: the host has to look at the state again
        // when it draws.
        window->full = full;
        rig.redraw();
        EXPECT_EQ(rig.rt.title_inset, full ? 0.0f : 77.0f) << (full ? "full screen" : "windowed");
        EXPECT_EQ(rig.rt.title_trailing, 0.0f);
    }
}

// The desktop puts the buttons on the right (or splits them): they keep the chrome's inset from
// the content's right edge, and the content keeps clear of each side's buttons.
TEST(WindowHost, TheButtonsGoWhereTheDesktopPutsThem) {
    using window::title_buttons::Button;
    using window::title_buttons::parse_layout;
    TitleBarRig rig;
    rig.host.resume(rig.loop);
    ASSERT_NE(rig.host.native(), nullptr);
    struct Case {
        const char* layout;
        std::vector<std::pair<Button, float>> discs; // left to right, by x
        float leading, trailing;
    };
    // On the right the last button ends 25 before the edge: 800 − 25 − 12 = 763, and its
    // neighbours stand 20 apart at 743 and 723. The insets reach to the outermost button, so three
    // on the right give 800 − 723 = 77 and one gives 800 − 763 = 37. The `appmenu` entry gets no
    // button and takes no room.
    const Case cases[] = {
        {":minimize,maximize,close",
         {{Button::Minimise, 723}, {Button::Zoom, 743}, {Button::Close, 763}},
         0,
         77},
        {"close:maximize", {{Button::Close, 25}, {Button::Zoom, 763}}, 37, 37},
        {"appmenu:close", {{Button::Close, 763}}, 0, 37},
        {"close,minimize,maximize:",
         {{Button::Close, 25}, {Button::Minimise, 45}, {Button::Zoom, 65}},
         77,
         0},
    };
    for (const Case& c : cases) {
        // The layout is changed on the loop and taken up by the next redraw; the window isn't
        // created again between cases.
        rig.loop.layout = parse_layout(c.layout);
        rig.redraw();
        std::vector<std::pair<Button, float>> discs;
        for (const auto& s : rig.host.title_buttons()->spots())
            discs.emplace_back(s.button, s.x);
        EXPECT_EQ(discs, c.discs) << c.layout;
        EXPECT_EQ(rig.rt.title_inset, c.leading) << c.layout;
        EXPECT_EQ(rig.rt.title_trailing, c.trailing) << c.layout;
    }
    // A click on close where it is now, on the right, closes the window; where it was, nothing.
    rig.loop.layout = parse_layout(":close");
    rig.redraw();
    // Sends a press and then a release at the same point. The height 31 is the middle of the
    // buttons, 25 + 12 / 2.
    const auto click = [&](float x) {
        window::WindowEvent e{window::WindowEvent::Kind::Button};
        e.button = 1;
        e.x = x;
        e.y = 31;
        for (const bool pressed : {true, false}) {
            e.pressed = pressed;
            rig.host.window_event(rig.loop, rig.host.native()->id(), e);
        }
    };
    // The middle of a close button on the left, 25 + 6, where the last layout of the table had it.
    // With the buttons moved, nothing may react there.
    click(31);
    EXPECT_EQ(rig.rt.close_hooks, 0);
    // The middle of close on the right, 763 + 6. The hook count rises from 0 to 1, so the first
    // click had no part in it.
    click(769);
    EXPECT_EQ(rig.rt.close_hooks, 1);
}

// A handler that asks again on each pass would keep `apply_requests` going for ever, so the host
// stops after eight passes.
TEST(WindowHost, RequestsStopAfterEightPasses) {
    Rig rig(config(false, true, true));
    rig.host->resume(rig.loop);
    rig.rt.minimise_always = true; // a handler asking again every pass
    // Drops the takes counted during `resume`, so the 8 below belongs to this single call.
    rig.rt.minimise_takes = 0;
    rig.host->apply_requests(rig.loop);
    EXPECT_EQ(rig.rt.minimise_takes, 8);
}

// Each row puts the host into a state, clears the records and calls `pump_services` once, then
// checks the one outcome it should lead to.
TEST(WindowHost, PumpDecisions) {
    enum Expect { Redraw, Park, Schedule, HiddenTimers, Exit };
    struct Case {
        const char* name;
        bool launcher, shown, parked, services_wake, post_changes, actions, quit;
        Expect expect;
    };
    // The same wake from the services has three outcomes: a shown window redraws, a parked one is
    // advanced without drawing, and a hidden one just ticks its timers. A changed post makes a
    // launcher redraw even while hidden, as it draws its frames hidden too.
    const Case cases[] = {
        {"shown window, services wake", false, true, false, true, false, false, false, Redraw},
        {"parked window, services wake", false, true, true, true, false, false, false, Park},
        {"shown window, nothing asked", false, true, false, false, false, false, false, Schedule},
        {"hidden window, services wake", false, false, false, true, false, false, false, HiddenTimers},
        {"hidden window, nothing asked", false, false, false, false, false, false, false, Schedule},
        {"shown launcher, a post changed something", true, true, false, false, true, false, false, Redraw},
        {"hidden launcher, a post changed something", true, false, false, false, true, true, false, Redraw},
        {"hidden launcher, nothing", true, false, false, false, false, false, false, Schedule},
        {"quit", false, true, false, true, false, false, true, Exit},
    };
    for (const auto& c : cases) {
        Rig rig(config(c.launcher, c.shown, true));
        rig.host->resume(rig.loop);
        rig.redraw_event();
        // `resume` made no window for such a row. Activating and then hiding gives one that exists
        // but is hidden, which is the state the row is about. A hidden launcher already has its
        // window.
        if (!c.shown && !c.launcher) {
            rig.host->activate(rig.loop, std::nullopt);
            rig.host->hide(rig.loop);
        }
        ASSERT_EQ(rig.host->visible(), c.shown) << c.name;
        // An occluded frame is what parks a window, while it still counts as visible to the host.
        if (c.parked)
            rig.host->skip_frame(rig.loop, gpu::Missed::Occluded, true);
        if (c.post_changes)
            rig.shared->push_post([](PostContext& cx) { cx.changed = true; });
        if (c.quit)
            rig.shared->request_quit();
        rig.rt.actions = c.actions;
        // Clears what the setup left behind, so that the checks see the pump's own work alone.
        rig.log().calls.clear();
        rig.rt.schedules = rig.rt.timer_ticks = 0;
        rig.rt.visible_calls.clear();
        rig.host->pump_services(rig.loop, c.services_wake);
        const bool redrawn = rig.log().has("redraw");
        switch (c.expect) {
        case Redraw:
            EXPECT_TRUE(redrawn) << c.name;
            break;
        case Park:
            // Parking hides the window from the runtime and advances it without drawing.
            EXPECT_EQ(rig.rt.visible_calls, std::vector<bool>{false}) << c.name;
            EXPECT_FALSE(redrawn) << c.name;
            break;
        case Schedule:
            EXPECT_FALSE(redrawn) << c.name;
            // With nothing to do, the runtime is still asked once for its schedule.
            EXPECT_EQ(rig.rt.schedules, 1) << c.name;
            break;
        case HiddenTimers:
            EXPECT_FALSE(redrawn) << c.name;
            EXPECT_EQ(rig.rt.timer_ticks, 1) << c.name;
            // Ticking the timers takes the place of scheduling here; the two must not both happen.
            EXPECT_EQ(rig.rt.schedules, 0) << c.name;
            break;
        case Exit:
            EXPECT_TRUE(rig.loop.exiting()) << c.name;
            EXPECT_GE(rig.rt.stops, 1) << c.name;
            break;
        }
    }
}

// Each kind of missed frame sets its own retry time, and an occluded one also parks the window.
TEST(WindowHost, SkippedFrames) {
    struct Case {
        const char* name;
        std::vector<gpu::Missed> misses;
        bool frame_ran;
        std::chrono::milliseconds retry;
        bool parked;
        int frames_advanced;
    };
    using gpu::Missed;
    // Repeated occlusion doubles the wait, from 250 ms to 500 ms. A timeout is retried after 16
    // ms, about one frame, and doesn't park the window.
    const Case cases[] = {
        {"occluded", {Missed::Occluded}, true, 250ms, true, 0},
        {"occluded twice backs off", {Missed::Occluded, Missed::Occluded}, true, 500ms, true, 0},
        {"timed out", {Missed::TimedOut}, true, 16ms, false, 0},
        {"stale", {Missed::Stale}, true, 250ms, false, 0},
        {"before the frame ran", {Missed::TimedOut}, false, 16ms, false, 0},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.host->resume(rig.loop);
        rig.rt.timer_ticks = 0;
        for (auto m : c.misses)
            rig.host->skip_frame(rig.loop, m, c.frame_ran);
        // The test doesn't move the clock between misses, so the retry is measured from the same
        // moment and the second occlusion replaces the first one's time.
        EXPECT_EQ(rig.host->retry_at(), std::optional(rig.loop.clock + c.retry)) << c.name;
        EXPECT_EQ(rig.host->parked(), c.parked) << c.name;
        // Advancing without actions only ticks the timers.
        EXPECT_EQ(rig.rt.timer_ticks, c.frame_ran ? 0 : int(c.misses.size())) << c.name;
    }
}

// Takes one host through the three ways a frame request ends: a new launch size, a frame set at
// once and an animation.
TEST(WindowHost, FrameRequests) {
    // No window: only the launch size changes, within the default minimum.
    Rig rig(config(false, false, true));
    rig.host->resume(rig.loop);
    rig.rt.frame_request = FrameRequest{window::SizePt{100, 100}, false, {}};
    rig.host->apply_requests(rig.loop);
    // Each side is raised to its minimum by itself: the width from 100 to 420 and the height from
    // 100 to 400.
    EXPECT_EQ(rig.host->launch_size(), (window::SizePt{420, 400}));
    // A centring request for a 640 × 475 frame on a 1440 × 875 area at (0, 25).
    rig.host->activate(rig.loop, std::nullopt);
    rig.rt.frame_request = FrameRequest{std::nullopt, true, {}};
    rig.host->apply_frame_request(rig.loop, false);
    // The x is (1440 − 640) / 2 = 400. The y isn't the exact middle: of the 875 − 475 = 400 to
    // spare, a quarter goes before the frame, so it is 25 + 100 = 125.
    EXPECT_TRUE(rig.log().has("frame 400,125 640x475"));
    // Animated: the frame animation heads there instead.
    rig.log().geometry.frame = {0, 25, 640, 475};
    rig.rt.frame_request =
        FrameRequest{std::nullopt, true, window::FrameSpring{window::FrameSpring::Kind::Spring, 0.3f, 0}};
    rig.host->apply_frame_request(rig.loop, true);
    ASSERT_TRUE(rig.host->frame_anim());
    // The same place as the direct request above; the animation changes how the window gets there,
    // not where it ends.
    EXPECT_EQ(rig.host->frame_anim()->target, (window::Frame4{400, 125, 640, 475}));
}

TEST(WindowHost, AUserResizeEndsTheFrameAnimation) {
    // The window heads for a new frame along a spring. A report of a size the animation put the
    // window at only sets the viewport; any other size is the user's, and the animation stops
    // there rather than drag the window back on its next step.
    struct Case {
        const char* what;
        bool user;
    };
    for (const Case c : {Case{"a size the animation set", false}, Case{"a size the user dragged to", true}}) {
        Rig rig(config(false, false, true));
        rig.host->resume(rig.loop);
        rig.host->activate(rig.loop, std::nullopt);
        rig.log().geometry.frame = {0, 25, 640, 475};
        rig.rt.frame_request =
            FrameRequest{std::nullopt, true, window::FrameSpring{window::FrameSpring::Kind::Spring, 0.3f, 0}};
        rig.host->apply_frame_request(rig.loop, true);
        ASSERT_TRUE(rig.host->frame_anim()) << c.what;
        // Two of the draw's animation steps; the first one's report comes after the second.
        for (const auto& [w, h] : {std::pair{700u, 500u}, std::pair{720u, 510u}}) {
            // Resizes the fake window and lets the host take over the size, as a drawing step of
            // the animation does. This is how the host learns which sizes are its own.
            rig.window()->resize_to(w, h);
            rig.host->set_viewport_to_window();
        }
        const int resizes = rig.rt.resizes;
        // The animation's case reports 700 × 500, its first step, although the window has since
        // been at 720 × 510. Comparing with the latest size alone would take this late report for
        // the user's.
        const std::uint32_t w = c.user ? 900 : 700, h = c.user ? 650 : 500;
        rig.window()->resize_to(w, h);
        rig.host->window_event(rig.loop, rig.host->native()->id(),
                               {window::WindowEvent::Kind::Resized, std::int32_t(w), std::int32_t(h)});
        EXPECT_EQ(rig.rt.viewport, (window::SizePt{float(w), float(h)})) << c.what;
        EXPECT_EQ(rig.host->frame_anim().has_value(), !c.user) << c.what;
        // The runtime hears of a resize just for the user's size, though the viewport follows the
        // report in both cases.
        EXPECT_EQ(rig.rt.resizes, resizes + (c.user ? 1 : 0)) << c.what;
    }
}

// A fixed position and a placement exclude each other, so setting one clears the other. Both
// orders are tried, and the position is set last so that it is the one left for the creation
// below.
TEST(WindowHost, LastOfMoveAndPlacementWins) {
    Rig rig(config(false, false, true));
    rig.host->resume(rig.loop);
    window::Placement end{{}, {window::Anchor::Kind::Aligned, window::Anchor::Align::End, false, 0, 16}};
    rig.host->set_position(rig.loop, {10, 20});
    rig.host->set_placement(rig.loop, end);
    EXPECT_FALSE(rig.host->position());
    rig.host->set_placement(rig.loop, end);
    rig.host->set_position(rig.loop, {10, 20});
    EXPECT_FALSE(rig.host->placement());
    // Both waited for the window: the position in force is the one it is created at.
    rig.host->activate(rig.loop, std::nullopt);
    // The position goes into the creation attributes, so the window starts there and needs no
    // placing afterwards.
    EXPECT_EQ(rig.log().last_attrs.position,
              (std::optional<std::pair<std::int32_t, std::int32_t>>{{10, 20}}));
    EXPECT_FALSE(rig.log().has("place"));
}

// A failed creation leaves the host usable: the error is reported and a later activation tries
// again from the start.
TEST(WindowHost, CreationFailureIsRecordedAndClearedByTheNextSuccess) {
    Rig rig(config(false, true, true));
    rig.log().fail_surface = true;
    ::testing::internal::CaptureStderr();
    rig.host->resume(rig.loop);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "quarn: could not create the window main: surface refused\n");
    // The handle gets the bare reason, while the line on stderr adds the window's name around it.
    EXPECT_EQ(rig.shared->launch_error(), std::optional<std::string>("surface refused"));
    EXPECT_FALSE(rig.host->native());
    // No window may be left over from the failed attempt, or the retry would end up with two.
    EXPECT_EQ(rig.log().live_windows, 0);
    rig.log().fail_surface = false;
    rig.host->activate(rig.loop, std::nullopt);
    EXPECT_TRUE(rig.host->native());
    EXPECT_FALSE(rig.shared->launch_error());
}

// Transparency needs the surface to offer a fitting alpha mode. Without one the window is still
// created, opaque, and a single line on stderr says so.
TEST(WindowHost, TransparencyFallsBackToOpaque) {
    for (bool offered : {false, true}) {
        HostConfig cfg;
        cfg.options.transparent = true;
        Rig rig(cfg);
        rig.log().alpha.post_multiplied = offered;
        ::testing::internal::CaptureStderr();
        rig.host->resume(rig.loop);
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The runtime has to be told the outcome and not the wish, since it is what paints the
        // background.
        EXPECT_EQ(rig.rt.transparent, offered);
        EXPECT_EQ(err.empty(), offered) << err;
        if (!offered) {
            EXPECT_EQ(err, "transparency unavailable for main; using an opaque window\n");
        }
    }
}

// The same show request creates a window once the host has resumed. Before that it must leave no
// trace in the window system, not even a hidden window.
TEST(WindowHost, WakesBeforeResumeAreDropped) {
    Rig rig;
    rig.host->wake(rig.loop,
                   {window::WakeKind::Visibility, 0, window::Visibility{window::Visibility::Kind::Show, {}}});
    EXPECT_FALSE(rig.host->native());
    EXPECT_TRUE(rig.log().calls.empty());
}

// A turn compares the runtime's wake time with the present and then chooses by window state: a
// shown window just asks for a redraw, while a hidden one is advanced on the spot.
TEST(WindowHost, TurnWhenTheRuntimeIsDue) {
    enum Expect { Nothing, Redraw, AdvancedOnly, AdvancedAndRedrawn };
    struct Case {
        const char* name;
        bool launcher, shown;
        StartCause::Kind cause;
        bool due;
        Expect expect;
    };
    using K = StartCause::Kind;
    // The second and third rows must do nothing for different reasons: the wake time is still
    // ahead, or the wait was cut short, in which case even a due runtime isn't served.
    const Case cases[] = {
        {"shown window, due", false, true, K::ResumeTimeReached, true, Redraw},
        {"shown window, not yet due", false, true, K::ResumeTimeReached, false, Nothing},
        {"a cancelled wait stops first", false, true, K::WaitCancelled, true, Nothing},
        {"hidden window advances without drawing", false, false, K::ResumeTimeReached, true, AdvancedOnly},
        {"hidden launcher redraws what changed", true, false, K::ResumeTimeReached, true, AdvancedAndRedrawn},
    };
    for (const auto& c : cases) {
        Rig rig(config(c.launcher, c.shown, true));
        rig.host->resume(rig.loop);
        rig.redraw_event();
        if (!c.shown && !c.launcher) {
            rig.host->activate(rig.loop, std::nullopt);
            rig.host->hide(rig.loop);
        }
        ASSERT_EQ(rig.host->visible(), c.shown) << c.name;
        const auto now = rig.loop.clock + 1s;
        // Due means 1 ms in the past and not due 1 s ahead, both measured from the moment the turn
        // is given.
        rig.rt.wake = c.due ? now - 1ms : now + 1s;
        rig.rt.timer_ticks = 0;
        rig.log().calls.clear();
        rig.loop.clock = now;
        rig.host->turn(rig.loop, {c.cause, now, now});
        const bool redrawn = rig.log().has("redraw");
        EXPECT_EQ(redrawn, c.expect == Redraw || c.expect == AdvancedAndRedrawn) << c.name;
        // The timer tick is the sign that the runtime was advanced within the turn itself. A shown
        // window leaves it at 0 here.
        EXPECT_EQ(rig.rt.timer_ticks, c.expect == AdvancedOnly || c.expect == AdvancedAndRedrawn ? 1 : 0)
            << c.name;
    }
}

// A window fitted to its content may have an outdated size after being hidden, so showing it first
// runs one frame and applies the size that frame asks for.
TEST(WindowHost, SettleRunsOneFrameBeforeAHiddenFittedWindowShows) {
    Rig rig;
    rig.host->resume(rig.loop);
    rig.host->hide(rig.loop);
    rig.rt.fits = true;
    rig.rt.frame_count = 1;
    rig.rt.settle_pending = true;
    // Larger than the minimum of 420 × 400 on both sides, so the launch size is taken as asked.
    rig.rt.frame_request = FrameRequest{window::SizePt{500, 700}, false, {}};
    rig.rt.frames_run = 0;
    rig.host->set_visibility(rig.loop, {window::Visibility::Kind::Show, {}});
    // One frame at time zero, and the size it asked for applied before the window maps.
    EXPECT_EQ(rig.rt.frames_run, 1);
    EXPECT_EQ(rig.host->launch_size(), (window::SizePt{500, 700}));
    // No redraw event was sent: a window that was kept is mapped within the show call itself.
    EXPECT_TRUE(rig.window()->mapped);
    // Nothing pending: no frame.
    rig.host->hide(rig.loop);
    rig.rt.settle_pending = false;
    rig.host->set_visibility(rig.loop, {window::Visibility::Kind::Show, {}});
    EXPECT_EQ(rig.rt.frames_run, 1);
}

// A hidden window draws no frames that would run its actions, so the step runs a frame for the
// urgent ones. The other rows each take away one condition and expect the step to leave the
// actions alone.
TEST(WindowHost, TheStepRunsUrgentActionsOfAHiddenWindow) {
    struct Case {
        const char* name;
        bool launcher, shown, urgent, closed;
        bool ran;
    };
    const Case cases[] = {
        {"hidden window, a key press waits", false, false, true, false, true},
        {"hidden window, only other actions", false, false, false, false, false},
        {"shown window draws them instead", false, true, true, false, false},
        {"hidden launcher takes them in its own frames", true, false, true, false, false},
        {"closed window", false, false, true, true, false},
    };
    for (const auto& c : cases) {
        Rig rig(config(c.launcher, c.shown, true));
        rig.host->resume(rig.loop);
        rig.redraw_event();
        if (!c.shown && !c.launcher) {
            rig.host->activate(rig.loop, std::nullopt);
            rig.host->hide(rig.loop);
        }
        // Done after the hide. The window was kept, so it still has an id to close by.
        if (c.closed)
            rig.host->window_event(rig.loop, rig.host->native()->id(),
                                   {window::WindowEvent::Kind::CloseRequested});
        ASSERT_EQ(rig.host->visible(), c.shown) << c.name;
        rig.rt.actions = true;
        rig.rt.urgent = c.urgent;
        rig.rt.frames_run = 0;
        // A request the frame leaves behind. Seeing it in the log shows that the step also applied
        // the requests and didn't just run the frame.
        rig.rt.title = "after the step";
        rig.log().calls.clear();
        EXPECT_FALSE(rig.host->step(rig.loop)) << c.name;
        EXPECT_EQ(rig.rt.frames_run, c.ran ? 1 : 0) << c.name;
        // The frame's window requests are applied with it.
        EXPECT_EQ(rig.log().has("title after the step"), c.ran) << c.name;
        EXPECT_FALSE(rig.log().has("redraw")) << c.name << ": nothing is drawn";
    }
}

// A file dialog needs a window on screen. The step fails it with a message when none is there or
// on its way, so the request doesn't wait without an answer.
TEST(WindowHost, TheStepFailsAFileDialogTheWindowCantShow) {
    struct Case {
        const char* name;
        bool launcher, show_at_launch, shown;
        bool failed;
    };
    // Both launchers are hidden, yet just one fails the dialog: the other will be shown with its
    // first frame, so its dialog can wait for that.
    const Case cases[] = {
        {"shown window", false, true, true, false},
        {"hidden window", false, true, false, true},
        {"no window", false, false, false, true},
        {"launcher waiting for its first frame to show", true, true, false, false},
        {"launcher never asked to show", true, false, false, true},
    };
    for (const auto& c : cases) {
        Rig rig(config(c.launcher, c.show_at_launch, true));
        rig.host->resume(rig.loop);
        // A launcher gets no first frame here, as that frame would show it and end the wait the
        // row is about.
        if (!c.launcher)
            rig.redraw_event();
        if (c.show_at_launch && !c.shown && !c.launcher)
            rig.host->hide(rig.loop);
        ASSERT_EQ(rig.host->visible(), c.shown) << c.name;
        rig.rt.dialog = true;
        rig.host->step(rig.loop);
        EXPECT_EQ(rig.rt.failed_dialogs,
                  c.failed ? std::vector<std::string>{HIDDEN_DIALOG} : std::vector<std::string>{})
            << c.name;
    }
}

TEST(WindowHost, AFirstFrameNeverReadySignalsReadinessAtItsDeadline) {
    // A launcher-style window drawn hidden whose first frame never comes.
    HostConfig cfg = config(true, false, true);
    // Declared before the rig because the callback holds a reference to it and so must not outlive
    // it.
    int readies = 0;
    cfg.on_ready = [&readies](const WindowCreated& w) {
        ++readies;
        EXPECT_EQ(w.key, "main");
    };
    Rig rig(std::move(cfg));
    const auto t0 = rig.loop.clock;
    rig.host->resume(rig.loop);
    const auto deadline = t0 + window::win::READY_DEADLINE;
    // The deadline wakes the loop, so the step runs at it.
    EXPECT_EQ(rig.host->next_deadline(t0), std::optional(deadline));
    // One millisecond early must not signal yet, while the deadline itself does.
    rig.loop.clock = deadline - 1ms;
    rig.host->step(rig.loop);
    EXPECT_EQ(readies, 0);
    rig.loop.clock = deadline;
    rig.host->step(rig.loop);
    EXPECT_EQ(readies, 1);
    EXPECT_FALSE(rig.host->visible()) << "signalled, not shown";
    EXPECT_EQ(rig.host->next_deadline(deadline), std::nullopt) << "nothing left to wake for";
    // Steps go on after the deadline, so the host has to remember that it has signalled.
    rig.loop.clock += 100ms;
    rig.host->step(rig.loop);
    EXPECT_EQ(readies, 1) << "once";
}

// Readiness belongs to the first showing. Hiding and showing the window again maps it once more
// but must not call the callback a second time.
TEST(WindowHost, AWindowShownWithItsFirstFrameSignalsReadinessOnce) {
    HostConfig cfg = config(false, true, true);
    int readies = 0;
    cfg.on_ready = [&readies](const WindowCreated&) { ++readies; };
    Rig rig(std::move(cfg));
    rig.host->resume(rig.loop);
    rig.redraw_event();
    EXPECT_EQ(readies, 1);
    rig.host->hide(rig.loop);
    rig.host->set_visibility(rig.loop, {window::Visibility::Kind::Show, {}});
    rig.redraw_event();
    EXPECT_EQ(readies, 1);
}

// The first step, with no change of fonts, is the control: it shows that a step doesn't ask for a
// redraw by itself.
TEST(WindowHost, ChangedFontsRedrawTheWindow) {
    Rig rig;
    rig.host->resume(rig.loop);
    rig.redraw_event();
    rig.log().calls.clear();
    rig.host->step(rig.loop);
    EXPECT_FALSE(rig.log().has("redraw"));
    rig.rt.fonts_changed = true;
    rig.host->step(rig.loop);
    EXPECT_TRUE(rig.log().has("redraw"));
}

// The result is the later of the wake time and the frame time plus 16.667 ms. A wake 1 ms after
// the frame is put off to 16.667 ms, and one at 40 ms stays. Without a wake time there is no
// deadline, and without a frame time the wake is taken as it is.
TEST(FrameDeadline, NoSoonerThanASixtiethAfterTheFrameTime) {
    const auto t = window::Instant(10s);
    EXPECT_EQ(frame_deadline(std::nullopt, t), std::nullopt);
    EXPECT_EQ(frame_deadline(t, std::nullopt), std::optional(t));
    EXPECT_EQ(frame_deadline(t + 1ms, t), std::optional(t + 16'667'000ns));
    EXPECT_EQ(frame_deadline(t + 40ms, t), std::optional(t + 40ms));
}

} // namespace window_host_test
