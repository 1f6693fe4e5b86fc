// The window host turning native window events into runtime calls: resizes (a zero side
// suspends the window, a size the host asked for only sets the viewport), focus on a window
// still waiting for its first frame, and input with its conversions (points, wheel lines,
// Control-click, window drags), and a title bar's own buttons taking their presses.

#include <gtest/gtest.h>

#include <algorithm>

#include "quarn/quarn/host/tests/recording_platform.hpp"
#include "quarn/quarn/host/window_host.hpp"

namespace window_events_test {

using namespace quarn;
using namespace quarn::app;
using namespace quarn::host;
using namespace quarn::host::fakes;
using K = window::WindowEvent::Kind;

struct Rig {
    RecordingLoop loop;
    ScriptedRuntime rt;
    Handle shared;
    std::unique_ptr<WindowHost> host;

    explicit Rig(HostConfig c = {}, float scale = 1) {
        loop.system.log->scale = scale;
        host = std::make_unique<WindowHost>(std::move(c), rt, shared);
        host->resume(loop);
    }
    PlatformLog& log() { return *loop.system.log; }
    void send(const window::WindowEvent& e) { host->window_event(loop, host->native()->id(), e); }
    void resize(int w, int h) { send({K::Resized, w, h}); }
};

TEST(WindowEvents, AZeroSizedWindowIsSuspendedAndANonEmptyOneLiveAgain) {
    Rig rig;
    ASSERT_TRUE(rig.host->live_visible());
    rig.host->win()->present_with_transaction(true);
    rig.resize(0, 480);
    EXPECT_FALSE(rig.host->live_visible());
    EXPECT_TRUE(rig.host->suspended());
    EXPECT_EQ(rig.rt.secure_offs, 1);
    EXPECT_EQ(rig.rt.visible_calls.back(), false);
    EXPECT_EQ(rig.host->win()->pacing_state(false).mode, display_link::Pacing::Mode::Idle);
    rig.resize(700, 480);
    EXPECT_TRUE(rig.host->live_visible());
    EXPECT_EQ(rig.rt.visible_calls.back(), true);
    EXPECT_EQ(rig.host->win()->surface->config().width, 700u);
}

TEST(WindowEvents, ASizeTheHostAskedForOnlySetsTheViewport) {
    struct Case {
        const char* name;
        int width, height;
        int resizes; // full resize handling by the runtime
    };
    const Case cases[] = {
        {"exactly the asked size", 600, 450, 0},
        {"within a point", 601, 449, 0},
        {"more than a point off", 602, 450, 1},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.rt.frame_request = FrameRequest{window::SizePt{600, 450}};
        rig.host->apply_frame_request(rig.loop, false);
        rig.rt.viewport.reset();
        rig.resize(c.width, c.height);
        EXPECT_EQ(rig.rt.resizes, c.resizes) << c.name;
        ASSERT_TRUE(rig.rt.viewport) << c.name;
        EXPECT_EQ(rig.rt.viewport->first, float(c.width)) << c.name;
        // The asked size is used once: the next resize is the user's.
        rig.resize(c.width + 40, c.height);
        EXPECT_EQ(rig.rt.resizes, c.resizes + 1) << c.name;
    }
}

TEST(WindowEvents, ALauncherIgnoresFocusUntilItsFirstFrameIsReady) {
    HostConfig c;
    c.launcher = true;
    Rig rig(c);
    ASSERT_TRUE(rig.host->native());
    rig.rt.input.clear();
    rig.send({K::Focused});
    EXPECT_TRUE(rig.rt.input.empty());
    rig.host->first_frame_presented(rig.loop);
    rig.send({K::Focused});
    EXPECT_EQ(rig.rt.input, std::vector<std::string>{"active"});
}

window::WindowEvent at(K kind, float x, float y) {
    window::WindowEvent e(kind);
    e.x = x;
    e.y = y;
    return e;
}

window::WindowEvent button(std::uint8_t b, bool pressed) {
    window::WindowEvent e = at(K::Button, 100, 50);
    e.button = b;
    e.pressed = pressed;
    return e;
}

TEST(WindowEvents, InputReachesTheRuntimeInPoints) {
    Rig rig({}, 2);
    rig.rt.input.clear();
    rig.send(at(K::PointerMoved, 100, 50));
    window::WindowEvent lines = at(K::Wheel, 0, 0);
    lines.dy = 3;
    rig.send(lines);
    window::WindowEvent pixels = lines;
    pixels.dy = 30;
    pixels.pixel_delta = true;
    rig.send(pixels);
    // Super held: Control after the swap, and a Control-click is the secondary click.
    window::WindowEvent mods(K::ModifiersChanged);
    mods.modifiers.set(keys::Modifier::Control);
    rig.send(mods);
    rig.send(button(1, true));
    mods.modifiers.set(keys::Modifier::Control, false);
    rig.send(mods);
    rig.send(button(1, false));
    // A press whose handler asked to drag the window, then one that asked for the title bar's
    // double-click action.
    rig.rt.window_drag = WindowDrag::Move;
    rig.send(button(1, true));
    rig.send(button(1, false));
    rig.rt.window_drag = WindowDrag::TitleBarAction;
    rig.send(button(1, true));
    rig.send(button(3, true));
    rig.send(button(2, true));
    window::WindowEvent typed(K::Key);
    auto key = std::make_shared<keys::KeyInput>();
    key->logical = keys::LogicalKey::character("x");
    key->pressed = true;
    typed.key = key;
    typed.synthetic = true;
    rig.send(typed);
    typed.synthetic = false;
    typed.time_ms = 1234;
    rig.send(typed);
    // A touchpad pinch and turn at the pointer; its phase as the platform gave it.
    window::WindowEvent pinch = at(K::Pinch, 100, 50);
    pinch.dx = 0.25f;
    pinch.a = 1;
    rig.send(pinch);
    window::WindowEvent turn = at(K::Rotation, 100, 50);
    turn.dx = -3;
    turn.a = 2;
    rig.send(turn);
    rig.send(window::WindowEvent(K::PointerLeft));
    rig.send(button(1, true)); // outside: nothing
    rig.send(pinch);

    const std::vector<std::string> want{
        "move 50,25",
        "wheel 0,120 phase 1",
        "wheel 0,15 px phase 1",
        "modifiers control",
        "secondary down 50,25",
        "modifiers",
        "secondary up 50,25",
        "primary down 50,25",
        "primary up 50,25",
        "primary down 50,25",
        "secondary down 50,25",
        "button 2 down",
        "key down x",
        "pinch 0.25 at 50,25 phase 1",
        "rotation -3 at 50,25 phase 2",
        "left",
    };
    EXPECT_EQ(rig.rt.input, want);
    EXPECT_EQ(rig.log().count("drag"), 1);
    EXPECT_EQ(rig.log().count("title-bar action"), 1);
    EXPECT_EQ(rig.rt.input_times.back(), 0u);
    EXPECT_NE(std::find(rig.rt.input_times.begin(), rig.rt.input_times.end(), 1234u),
              rig.rt.input_times.end());
}

TEST(WindowEvents, TheTitleButtonsTakeTheirPressesAndActOnARelease) {
    struct Case {
        const char* name;
        float press_x, release_x; // points, at y 24: the discs' centres are x 26, 46 and 66
        const char* call;         // the window call the click makes, if any
        bool closed;
        std::vector<std::string> runtime; // the presses the content hears
        bool full_screen = false;
    };
    const Case cases[] = {
        {"close", 26, 26, nullptr, true, {}},
        {"minimise", 46, 46, "minimise", false, {}},
        {"zoom", 66, 66, "zoom", false, {}},
        {"dragged off a disc", 46, 120, nullptr, false, {}},
        {"beside the discs", 120, 120, nullptr, false, {"primary down 120,24", "primary up 120,24"}},
        {"close in full screen: no title bar",
         26,
         26,
         nullptr,
         false,
         {"primary down 26,24", "primary up 26,24"},
         true},
    };
    for (const Case& c : cases) {
        HostConfig cfg;
        cfg.title_buttons = std::pair{20.0f, 18.0f};
        Rig rig(cfg, 2);
        static_cast<RecordingWindow*>(rig.host->native())->full = c.full_screen;
        rig.send(at(K::PointerMoved, c.press_x * 2, 48));
        rig.rt.input.clear();
        window::WindowEvent press = at(K::Button, c.press_x * 2, 48);
        press.button = 1;
        press.pressed = true;
        rig.send(press);
        rig.send(at(K::PointerMoved, c.release_x * 2, 48));
        window::WindowEvent release = at(K::Button, c.release_x * 2, 48);
        release.button = 1;
        rig.send(release);
        std::erase_if(rig.rt.input, [](const std::string& s) { return s.starts_with("move"); });
        EXPECT_EQ(rig.rt.input, c.runtime) << c.name;
        for (const char* call : {"minimise", "zoom"})
            EXPECT_EQ(rig.log().count(call), c.call && std::string_view(c.call) == call ? 1 : 0)
                << c.name << ": " << call;
        EXPECT_EQ(rig.rt.close_hooks, c.closed ? 1 : 0) << c.name;
        EXPECT_EQ(rig.host->closed(), c.closed) << c.name;
    }
}

} // namespace window_events_test
