// The application window host driven through its table with a fake loop and window system.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/app/app_icon.hpp"
#include "quarn/quarn/host/launch.hpp"
#include "quarn/quarn/window/tests/fake_loop.hpp"
#include "quarn/quarn/window/windows.hpp"

namespace app_host_cases {

using namespace quarn::app;
using namespace quarn::host;
using namespace quarn::window;
using quarn::window::testing::FakeLoop;

// The program state the spec is built on. Close counts are kept in `g_closes` instead, because the
// state goes out of the tests' reach once the host runs.
struct Notes {
    int closes = 0;
};

Notes init(std::optional<std::string_view>) { return {}; }

// Runs of the close hook. It is a global so that the captureless `on_close` can reach it, and the
// `Rig` constructor sets it back to 0, so a count never carries over from the rig before.
int g_closes = 0;

// One application host on a fake loop. `windows` is declared last and so destroyed first, while
// the loop and the channel it works with still exist.
struct Rig {
    FakeLoop loop;
    // The channel's callback does nothing, so a queued wake reaches the host only when a test
    // calls `deliver()`.
    std::shared_ptr<WakeChannel> channel = std::make_shared<WakeChannel>([] {});
    Handle handle;
    std::unique_ptr<Windows> windows;

    // `tweak` runs after the defaults are set and can override each of them. It is a plain
    // function pointer, so a lambda passed here can't capture; what it shares with a test has to
    // be a global.
    explicit Rig(void (*tweak)(AppSpec<Notes>&) = nullptr) {
        AppSpec<Notes> spec;
        spec.name = "Notes ✓";
        spec.init = init;
        spec.size = {640, 400};
        spec.on_close = [](Notes&) { ++g_closes; };
        if (tweak)
            tweak(spec);
        // Copied out before the spec is moved into the launcher below; afterwards the spec can't
        // be read for it.
        handle = spec.shared;
        windows = std::make_unique<Windows>(quarn::window::RunOptions{},
                                            std::make_unique<SpecLauncher<Notes>>(std::move(spec)),
                                            WakeProxy(channel));
        g_closes = 0;
    }
    std::vector<std::string>& calls() { return loop.system.log->calls; }
    // What the loop does with the wake channel every turn.
    void deliver() {
        for (auto& e : channel->drain())
            windows->user_event(loop, std::move(e));
    }
};

TEST(AppHost, ShowsTheWindowWithItsTitleAndClearColourAtLaunch) {
    Rig rig;
    rig.windows->resumed(rig.loop);
    // The whole list is compared, so an extra call or another order fails too: the window is shown
    // before its first fill and raised last.
    EXPECT_EQ(rig.calls(),
              (std::vector<std::string>{"create Notes ✓ 640x400", "show", "fill 236,239,244", "raise"}));
    EXPECT_TRUE(rig.handle->visible.load());
}

TEST(AppHost, NothingIsShownAtLaunchWhenTheSpecSaysSoUntilAShowRequest) {
    Rig rig([](AppSpec<Notes>& s) { s.show_at_launch = false; });
    rig.windows->resumed(rig.loop);
    // An empty log means the window isn't even created, as opposed to created and kept hidden.
    EXPECT_TRUE(rig.calls().empty());
    rig.handle->request_window({Visibility::Kind::Show, {}});
    rig.deliver();
    EXPECT_EQ(rig.calls().front(), "create Notes ✓ 640x400");
    EXPECT_TRUE(rig.handle->visible.load());
}

TEST(AppHost, PostsMadeBeforeTheWindowRunAtTheFirstResume) {
    Rig rig;
    int ran = 0;
    rig.handle.post([&] { ++ran; });
    rig.deliver(); // the wake from installing the waker arrives before the resume: ignored
    EXPECT_EQ(ran, 0);
    rig.windows->resumed(rig.loop);
    EXPECT_EQ(ran, 1);
    // A second delivery must not run the post again: the count stays at 1.
    rig.deliver();
    EXPECT_EQ(ran, 1);
}

TEST(AppHost, AQuitRequestFromAThreadEndsTheLoopWithoutTheCloseHook) {
    Rig rig;
    rig.windows->resumed(rig.loop);
    // The thread holds its own copy of the handle. Joining it first means the request has been
    // made by the time `deliver()` drains the channel.
    std::thread([h = rig.handle] { h.request_quit(); }).join();
    rig.deliver();
    EXPECT_TRUE(rig.loop.exit_asked);
    // The exit step that runs the close hook in the next test; after a quit request it must leave
    // the count at 0.
    rig.windows->loop_exiting(rig.loop);
    EXPECT_EQ(g_closes, 0);
}

TEST(AppHost, AnExitTheSystemStartsRunsTheCloseHookOnce) {
    Rig rig;
    rig.windows->resumed(rig.loop);
    // No close or quit request came before, so this call alone takes the count from 0 to 1.
    rig.windows->loop_exiting(rig.loop);
    EXPECT_EQ(g_closes, 1);
}

TEST(AppHost, ClosingTheWindowRunsTheHookAndEndsTheLoop) {
    Rig rig;
    rig.windows->resumed(rig.loop);
    rig.windows->window_event(rig.loop, 1, WindowEvent{WindowEvent::Kind::CloseRequested});
    EXPECT_EQ(g_closes, 1);
    EXPECT_TRUE(rig.loop.exit_asked);
    EXPECT_EQ(rig.loop.system.log->live, 0u);
    EXPECT_FALSE(rig.handle->visible.load());
    // The hook already ran for the close request, so the exit that follows must leave the count at
    // 1.
    rig.windows->loop_exiting(rig.loop);
    EXPECT_EQ(g_closes, 1);
}

TEST(AppHost, HideOnCloseHidesAndKeepsRunning) {
    Rig rig([](AppSpec<Notes>& s) { s.hide_on_close = true; });
    rig.windows->resumed(rig.loop);
    rig.windows->window_event(rig.loop, 1, WindowEvent{WindowEvent::Kind::CloseRequested});
    EXPECT_EQ(rig.calls().back(), "hide");
    EXPECT_EQ(g_closes, 0);
    EXPECT_FALSE(rig.loop.exit_asked);
    EXPECT_FALSE(rig.handle->visible.load());
    // `drivers()` gives const access while `status()` needs a mutable host, hence the cast.
    HostStatus s = const_cast<AnyHost&>(rig.windows->drivers()[0]).status();
    EXPECT_TRUE(s.last_activation);
    // A hidden window isn't closed at a system exit: its close hook doesn't run.
    rig.windows->loop_exiting(rig.loop);
    EXPECT_EQ(g_closes, 0);
}

TEST(AppHost, TheWindowIsMadeAsTheOptionsAndTheOverlayAsk) {
    // A change to the spec and the window attributes expected from it. The last two fields have
    // defaults, so rows that aren't about panels leave them out.
    struct Case {
        void (*tweak)(AppSpec<Notes>&);
        bool click_through;
        std::int8_t level;
        bool active;
        float radius;
        bool circular;
        bool panel = false;
        quarn::window::panel::InputMode input = quarn::window::panel::InputMode::Legacy;
    };
    const Case cases[] = {
        // The overlay's corners win over the options' own.
        {[](AppSpec<Notes>& s) {
             // Both radii are set, 4 here and 12 on the overlay, and the row expects 12 with
             // circular corners.
             s.window_options = {.transparent = true,
                                 .undecorated = true,
                                 .click_through = true,
                                 .level = 1,
                                 .active = false,
                                 .corner_radius = 4.0f};
             s.overlay.corner_radius = 12.0f;
             s.overlay.circular_corners = true;
         },
         true, 1, false, 12.0f, true},
        // Without them the options' stand.
        {[](AppSpec<Notes>& s) {
             // With no overlay radius the options' 4 is expected, and the overlay's circular flag
             // has no effect: the row expects false. Level and activation are left unset and come
             // out as 0 and true.
             s.window_options = {.transparent = true, .undecorated = true, .corner_radius = 4.0f};
             s.overlay.circular_corners = true;
         },
         false, 0, true, 4.0f, false},
        // A panel taking clicks only in its regions.
        {[](AppSpec<Notes>& s) {
             s.window_options = {.transparent = true, .undecorated = true};
             s.overlay.panel = true;
             s.overlay.input_mode = quarn::window::panel::InputMode::Regions;
         },
         false, 0, true, 0, false, true, quarn::window::panel::InputMode::Regions},
    };
    for (const Case& c : cases) {
        // A fresh rig for each row, so `last_attrs` can only come from this row's window.
        Rig rig(c.tweak);
        rig.windows->resumed(rig.loop);
        const WindowAttrs& a = rig.loop.system.log->last_attrs;
        EXPECT_TRUE(a.transparent);
        EXPECT_TRUE(a.undecorated);
        EXPECT_FALSE(a.vulkan) << "the app-spec host fills its window on the CPU";
        EXPECT_EQ(a.click_through, c.click_through);
        EXPECT_EQ(a.level, c.level);
        EXPECT_EQ(a.active, c.active);
        // An unset radius reads as 0 here, which is what the panel row expects.
        EXPECT_EQ(a.corner_radius.value_or(0), c.radius);
        EXPECT_EQ(a.circular_corners, c.circular);
        EXPECT_EQ(a.panel, c.panel);
        EXPECT_EQ(a.panel_input, c.input);
    }
}

TEST(AppHost, AWindowThatCantBeMadeIsReported) {
    Rig rig;
    // Set before the resume, since that is when the window gets created.
    rig.loop.system.fail = true;
    ::testing::internal::CaptureStderr();
    rig.windows->resumed(rig.loop);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "quarn: could not create the window main: no more windows\n");
    EXPECT_FALSE(rig.handle->visible.load());
}

} // namespace app_host_cases

namespace app_host_cases {

// What the reopen hook returns, and below it the `shown` argument of each call. Both are globals
// because the hook is set inside a captureless lambda.
bool g_reopen_answer = false;
std::vector<bool> g_reopen_calls;

TEST(AppHost, AReopenAsksTheProgramsHookFirst) {
    for (bool answer : {true, false}) {
        g_reopen_answer = answer;
        // The record outlives each rig, so without this the second round would also see the first
        // round's call.
        g_reopen_calls.clear();
        Rig rig([](AppSpec<Notes>& s) {
            s.hide_on_close = true;
            s.on_reopen = [](bool shown) {
                g_reopen_calls.push_back(shown);
                return g_reopen_answer;
            };
        });
        rig.windows->resumed(rig.loop);
        rig.windows->window_event(rig.loop, 1, WindowEvent{WindowEvent::Kind::CloseRequested}); // hidden
        // Drops the launch and hide entries, leaving only what the reopen causes for the
        // comparison below.
        rig.calls().clear();
        rig.windows->user_event(rig.loop, WakeEvent::reopen());
        // Exactly one call, with false because the window is hidden at that point.
        EXPECT_EQ(g_reopen_calls, (std::vector<bool>{false})) << answer;
        // Handled: nothing more. Unhandled: the hidden window comes back.
        const std::vector<std::string> shown_again{"show", "fill 236,239,244", "raise", "raise"};
        EXPECT_EQ(rig.calls(), answer ? std::vector<std::string>{} : shown_again) << answer;
        // With the answer true the window stays hidden; with false the host shows it again.
        EXPECT_EQ(rig.handle->visible.load(), !answer);
    }
}

} // namespace app_host_cases
