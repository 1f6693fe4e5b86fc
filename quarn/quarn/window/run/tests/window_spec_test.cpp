// A runtime's window as its spec asks: the program's key hook before the runtime's queue, the
// launch flags of a window that waits to be asked for (shown later, hidden on close, the
// reopen hook), and requests on the shared handle waking the window.

#include <gtest/gtest.h>

#include "quarn/quarn/app/tests/recording_platform.hpp"
#include "quarn/quarn/runtime/frame/step/runtime_impl.hpp"
#include "quarn/quarn/window/run/run.hpp"

namespace quarn::window::run::spec_test {
struct Keys {
    std::vector<std::string> used;
};
} // namespace quarn::window::run::spec_test

template class quarn::runtime::Runtime<quarn::window::run::spec_test::Keys>;

namespace quarn::window::run::spec_test {
namespace {

el::El view(const Keys&, runtime::cx::Cx&) { return el::el().fill({1, 1, 1, 1}); }

keys::KeyInput key(std::string_view text, bool pressed, bool control = false) {
    keys::KeyInput k;
    k.logical = keys::LogicalKey::character(text);
    k.unmodified = k.logical;
    k.pressed = pressed;
    k.modifiers.super = control; // arrives swapped: Control acts as Command
    return k;
}

TEST(WindowSpec, TheKeyHookSeesPressesBeforeTheRuntime) {
    struct Case {
        const char* name;
        keys::KeyInput input;
        bool hooked;
        std::vector<std::string> used; // what the hook took
        std::size_t queued;            // what reached the runtime's queue
        bool rebuilds;
    };
    const Case cases[] = {
        {"a used press goes no further", key("b", true, true), true, {"b"}, 0, true},
        {"an unused press is queued and rebuilds nothing", key("x", true), true, {}, 1, false},
        // Nothing listens for releases here, so the runtime drops it too.
        {"a release never reaches the hook", key("b", false, true), true, {}, 0, false},
        {"without a hook every press is queued", key("b", true, true), false, {}, 1, false},
    };
    for (const auto& c : cases) {
        auto rt = runtime::Runtime<Keys>::make(Keys{}, view, 0, 320, 200, 1);
        rt->frame(0);
        ASSERT_FALSE(rt->core().state_changed) << c.name;
        Hooks<Keys> hooks;
        if (c.hooked)
            hooks.on_key = [](Keys& s, const edit::keys::KeyEvent& e, el_tx::Tx&) {
                if (!e.cmd)
                    return false;
                s.used.push_back(std::string(1, static_cast<char>(e.key.command_char())));
                return true;
            };
        RuntimeHost<Keys> adapter(*rt, std::move(hooks));
        EXPECT_EQ(adapter.key(c.input), !c.used.empty() || c.queued > 0) << c.name;
        EXPECT_EQ(rt->state().used, c.used) << c.name;
        EXPECT_EQ(rt->core().actions.take().size(), c.queued) << c.name;
        EXPECT_EQ(rt->core().state_changed, c.rebuilds) << c.name;
    }
}

struct Rig {
    app::fakes::RecordingLoop loop;
    std::shared_ptr<WakeChannel> channel = std::make_shared<WakeChannel>();
    app::Handle shared;
    std::vector<bool> reopens; // what the reopen hook was asked
    std::unique_ptr<RuntimeWindow<Keys>> window;

    explicit Rig(bool background) {
        loop.system.log->acquire_ok = true;
        WindowSpec<Keys> spec;
        spec.title = "Keys";
        spec.view = view;
        spec.shared = shared;
        if (background) {
            spec.show_at_launch = false;
            spec.hide_on_close = true;
            spec.on_reopen = [this](bool shown) {
                reopens.push_back(shown);
                return !shown;
            };
        }
        CreateContext cx{WakeProxy(channel)};
        window = std::make_unique<RuntimeWindow<Keys>>(std::move(spec), cx);
        channel->drain();
        window->resume(loop);
    }
    app::WindowHost& host() { return window->host(); }
    void close() { host().window_event(loop, host().native()->id(), {WindowEvent::Kind::CloseRequested}); }
};

TEST(WindowSpec, AWindowInTheBackgroundWaitsToBeAsked) {
    Rig rig(true);
    EXPECT_EQ(rig.host().native(), nullptr);
    // The user reopens the program: the hook is asked with nothing shown, and answers.
    EXPECT_TRUE(rig.window->reopen_hook(rig.loop, false));
    EXPECT_EQ(rig.reopens, std::vector<bool>{false});
    rig.host().set_visibility(rig.loop, {Visibility::Kind::Activate, {}});
    ASSERT_NE(rig.host().native(), nullptr);
    EXPECT_TRUE(rig.host().visible());
    // Closing hides it; the window stays for the next time.
    rig.close();
    EXPECT_FALSE(rig.window->closed());
    EXPECT_FALSE(rig.host().visible());
}

TEST(WindowSpec, APlainWindowShowsAtLaunchAndClosesForGood) {
    Rig rig(false);
    ASSERT_NE(rig.host().native(), nullptr);
    EXPECT_TRUE(rig.host().visible());
    EXPECT_FALSE(rig.window->reopen_hook(rig.loop, true));
    EXPECT_TRUE(rig.reopens.empty());
    rig.close();
    EXPECT_TRUE(rig.window->closed());
}

TEST(WindowSpec, RequestsOnTheHandleWakeTheWindow) {
    Rig rig(false);
    rig.channel->drain();
    rig.shared.request_quit();
    const auto woken = rig.channel->drain();
    ASSERT_EQ(woken.size(), 1u);
    EXPECT_EQ(woken[0].kind, WakeKind::Services);
    // A released window no longer wakes anything.
    rig.window.reset();
    rig.shared.request_redraw();
    EXPECT_TRUE(rig.channel->drain().empty());
}

TEST(WindowSpec, LiveDataWakesTheWindowThatShowsIt) {
    Rig rig(false);
    live::Source source;
    const auto& wake = rig.window->runtime().core().live.wake;
    ASSERT_TRUE(wake) << "the window's runtime has a wake for its live sources";
    const auto subscription = source.subscribe(wake);
    rig.channel->drain();
    source.notify();
    const auto woken = rig.channel->drain();
    ASSERT_EQ(woken.size(), 1u);
    EXPECT_EQ(woken[0].kind, WakeKind::LiveData);
}

} // namespace
} // namespace quarn::window::run::spec_test
