// A runtime's window as its spec asks: the program's key hook before the runtime's queue, the
// launch flags of a window that waits to be asked for (shown later, hidden on close, the
// reopen hook), and requests on the shared handle waking the window.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"
#include "quarn/quarn/host/run.hpp"
#include "quarn/quarn/host/tests/recording_platform.hpp"
#include "quarn/quarn/portal/bus.hpp"
#include "quarn/quarn/preferences/preferences.hpp"
#include "quarn/quarn/runtime/frame/requests.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/testing/private_bus.hpp"

namespace quarn::host::spec_test {
// Runs a small program, whose state is a list of words, inside either a bare RuntimeAdapter or a
// whole RuntimeWindow on a recording platform, and checks what reaches that state, the runtime's
// action queue and the platform. Handlers and hooks write what they heard into the list, so a test
// reads the outcome straight from the state. A dialog request passes from a transaction to the
// core, then through the adapter to a chooser, and its handler hears the answer in a later frame.
// The dialog and settings tests steer the host through process-wide environment variables, put
// back when their guards are destroyed.
struct Keys {
    std::vector<std::string> used;
};
} // namespace quarn::host::spec_test

// Explicit instantiation compiles the runtime's member functions for this state type here. It has
// to stand in a namespace that encloses the template's own, which the test namespace doesn't,
// hence the closing and reopening around it.
template class quarn::runtime::Runtime<quarn::host::spec_test::Keys>;

namespace quarn::host::spec_test {
namespace {

// Draws the same filled element whatever the state holds, so tests using it judge by the state and
// the core, not by layout.
el::El view(const Keys&, runtime::cx::Cx&) { return el::el().fill({1, 1, 1, 1}); }

// Builds a key event whose logical and unmodified keys are the same text, as when no modifier has
// altered the character.
keys::KeyInput key(std::string_view text, bool pressed, bool control = false) {
    keys::KeyInput k;
    k.logical = keys::LogicalKey::character(text);
    k.unmodified = k.logical;
    k.pressed = pressed;
    // Arrives swapped: Control acts as Command.
    if (control)
        k.modifiers = keys::Modifier::Command | keys::Modifier::Logo;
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
    // The rows separate the ways a key can end: used by the hook, queued for the runtime, or
    // dropped. In the first row the hook records "b", nothing is queued, and the changed state
    // asks for a rebuild.
    const Case cases[] = {
        {"a used press goes no further", key("b", true, true), true, {"b"}, 0, true},
        {"an unused press is queued and rebuilds nothing", key("x", true), true, {}, 1, false},
        // Nothing listens for releases here, so the runtime drops it too.
        {"a release never reaches the hook", key("b", false, true), true, {}, 0, false},
        {"without a hook every press is queued", key("b", true, true), false, {}, 1, false},
    };
    for (const auto& c : cases) {
        auto rt = runtime::Runtime<Keys>::make(Keys{}, view, 320, 200, 1);
        // The first frame settles the new runtime. The assertion after it makes sure that a set
        // `state_changed` later on comes from the key alone.
        rt->frame(0);
        ASSERT_FALSE(rt->core().state_changed) << c.name;
        Hooks<Keys> hooks;
        if (c.hooked)
            hooks.on_key = [](Keys& s, const keys::KeyEvent& e, el_tx::Tx&) {
                // Without Command the hook declines by returning false, which is what lets the
                // plain "x" go on to the runtime's queue.
                if (!e.mods.command())
                    return false;
                s.used.push_back(std::string(1, static_cast<char>(e.key.command_char())));
                return true;
            };
        RuntimeAdapter<Keys> adapter(*rt, std::move(hooks));
        // The adapter reports a key as taken if either the hook used it or the runtime queued it.
        // The release row has neither, so false is expected there.
        EXPECT_EQ(adapter.key(c.input), !c.used.empty() || c.queued > 0) << c.name;
        EXPECT_EQ(rt->state().used, c.used) << c.name;
        // `take()` empties the queue as it returns it, so it can be asked just once per case.
        EXPECT_EQ(rt->core().actions.take().size(), c.queued) << c.name;
        EXPECT_EQ(rt->core().state_changed, c.rebuilds) << c.name;
    }
}

// PATH holds only `dir` while the value lives: which chooser the host finds is the test's.
struct OnlyOnPath {
    // Member initialisers run before the constructor's body, so the old value is read before
    // `setenv` replaces it. It is kept as a copy because the pointer from `getenv` may not survive
    // a later change to the environment.
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    explicit OnlyOnPath(const std::filesystem::path& dir) { ::setenv("PATH", dir.c_str(), 1); }
    ~OnlyOnPath() { ::setenv("PATH", saved.c_str(), 1); }
};

// The session bus the host finds while the value lives: `address`, or none at all (so a
// desktop session running the tests can't answer with its own portal). The process's
// connection is ended after, so the next test connects afresh.
struct SessionBus {
    // An optional keeps "unset" apart from "set to nothing", so the destructor can restore either
    // state exactly. Like the next member, it is read before the constructor's body changes the
    // environment.
    std::optional<std::string> saved = read("DBUS_SESSION_BUS_ADDRESS");
    // Saved because the constructor unsets it in both cases: with no address given, a bus client
    // may otherwise look for the session's socket in this directory.
    std::optional<std::string> runtime_dir = read("XDG_RUNTIME_DIR");
    explicit SessionBus(std::optional<std::string> address) {
        if (address)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    ~SessionBus() {
        // The connection ends before the variables are restored. Where a test also owns a private
        // bus, that bus is declared first and so destroyed later, which means this runs while the
        // bus is still up.
        portal::Bus::session().stop();
        restore("DBUS_SESSION_BUS_ADDRESS", saved);
        restore("XDG_RUNTIME_DIR", runtime_dir);
    }
    // Copies the value into a string, since later `setenv` calls may invalidate what `getenv`
    // returned; a null result becomes an empty optional.
    static std::optional<std::string> read(const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& v) {
        if (v)
            ::setenv(name, v->c_str(), 1);
        else
            ::unsetenv(name);
    }
};

// Puts a file-dialog request in the core without showing anything; the adapter's `present_dialogs`
// does that. The handler appends one word per answer: the error, "cancelled" or the first path.
void ask_for_import(runtime::Runtime<Keys>& rt) {
    el_tx::Tx tx;
    file_dialog::Pending dialog;
    dialog.title = "Import from Mochi";
    dialog.filters.push_back({"Mochi export", {"mochi"}});
    tx.file_dialog<Keys>(std::move(dialog), [](Keys& s, const file_dialog::Answer& a, el_tx::Tx&) {
        // Failure and cancellation are ruled out before the paths are read, because `at(0)` throws
        // when the list is empty.
        s.used.push_back(a.failed() ? a.error : a.cancelled() ? "cancelled" : a.paths.at(0));
    });
    // The transaction merely holds the request until this call hands it to the core; from here the
    // adapter can see a dialog pending.
    runtime::apply_requests(rt.core(), tx);
}

TEST(WindowSpec, AFileDialogWithNoChooserEndsCancelled) {
    // With no chooser the handler hears at once, and a later dialog isn't refused as "already
    // open"; standard error says why once.
    base::test_support::TempDir empty;
    // An empty directory as the whole PATH means no zenity can be found, and the next line takes
    // the portal away as well.
    const OnlyOnPath path(empty.path);
    const SessionBus no_bus(std::nullopt);
    auto rt = runtime::Runtime<Keys>::make(Keys{}, view, 320, 200, 1);
    rt->frame(0);
    RuntimeAdapter<Keys> adapter(*rt, {});
    ::testing::internal::CaptureStderr();
    // The second round shows that the first left nothing open: had it done so, the handler would
    // hear an error instead of a second "cancelled".
    for (int round = 0; round < 2; ++round) {
        ask_for_import(*rt);
        ASSERT_TRUE(adapter.dialog_pending());
        // True means there is already something to tell the handler. The handler itself runs in
        // the `frame` call below, after the dialog has stopped being pending.
        EXPECT_TRUE(adapter.present_dialogs(true));
        EXPECT_FALSE(adapter.dialog_pending());
        rt->frame(0);
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rt->state().used, (std::vector<std::string>(2, "cancelled")));
    const std::string line = "quarn: no file dialog: neither xdg-desktop-portal nor zenity is available\n";
    // Once per process: an earlier test may have said it already.
    EXPECT_TRUE(said.empty() || said == line) << said;
}

TEST(WindowSpec, TheChoosersAnswerWakesTheWindowAndReachesTheHandler) {
    base::test_support::TempDir dir;
    base::test_support::write_file(dir.path / "zenity", "#!/bin/sh\nprintf '%s\\n' \"$2\" > \"$0.title\"\n"
                                                        "echo '/home/ann/Spanish deck.mochi'\n");
    // Sets the execute bit, without which the script could not be launched as a program.
    std::filesystem::permissions(dir.path / "zenity", std::filesystem::perms::owner_all);
    const OnlyOnPath path(dir.path);
    const SessionBus no_bus(std::nullopt);
    auto rt = runtime::Runtime<Keys>::make(Keys{}, view, 320, 200, 1);
    rt->frame(0);
    RuntimeAdapter<Keys> adapter(*rt, {});
    std::mutex m;
    std::condition_variable cv;
    bool woken = false;
    // The callback given here also announces a chooser's answer. It is connected before the dialog
    // is asked for, so a quick answer isn't missed, and it takes the lock because it may run on
    // another thread.
    adapter.connect_clipboard([&] {
        const std::lock_guard lock(m);
        woken = true;
        cv.notify_all();
    });
    ask_for_import(*rt);
    EXPECT_FALSE(adapter.present_dialogs(true)) << "nothing to tell the handler yet";
    EXPECT_TRUE(adapter.dialog_pending());
    {
        std::unique_lock lock(m);
        // The predicate makes a wake that came before the wait count too. The limit of 20 seconds
        // turns a lost answer into a failure instead of a hang.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return woken; }));
    }
    // The wake carries no answer itself: this call collects it and ends the pending dialog, and
    // the following frame passes it to the handler.
    EXPECT_TRUE(adapter.poll_services());
    EXPECT_FALSE(adapter.dialog_pending());
    rt->frame(0);
    EXPECT_EQ(rt->state().used, (std::vector<std::string>{"/home/ann/Spanish deck.mochi"}));
    // The script stored its second argument here, so this checks that the dialog's title was
    // passed on as a single argument, spaces included.
    EXPECT_EQ(base::test_support::read_file(dir.path / "zenity.title"), "--title=Import from Mochi\n");
}

// A window's dialog through the session's desktop portal, and through zenity when the
// session's bus has no portal on it.
TEST(WindowSpec, ThePortalShowsTheDialogAndZenityDoesWithoutIt) {
    struct Case {
        const char* what;
        bool portal;
        std::string answer;
    };
    const Case cases[] = {
        {"the portal's choice", true, "/home/ann/From the portal.mochi"},
        {"no portal: zenity's choice", false, "/home/ann/From zenity.mochi"},
    };
    for (const Case& c : cases) {
        base::test_support::TempDir dir;
        // The script is present in both cases and answers with a different path from the portal's.
        // The first case therefore proves that the portal is preferred, not merely that some
        // chooser replied.
        base::test_support::write_file(dir.path / "zenity",
                                       "#!/bin/sh\necho '/home/ann/From zenity.mochi'\n");
        std::filesystem::permissions(dir.path / "zenity", std::filesystem::perms::owner_all);
        quarn::testing::PrivateBus bus(dir.path);
        ASSERT_FALSE(bus.address().empty());
        const OnlyOnPath path(dir.path);
        const auto record = dir.path / "record";
        if (c.portal) {
            ASSERT_TRUE(
                bus.start({FAKE_PORTAL, "--ready", (dir.path / "ready").string(), "--record", record.string(),
                           "--answer", "uri:file:///home/ann/From%20the%20portal.mochi"},
                          dir.path / "ready"));
        }
        const SessionBus session(bus.address());
        auto rt = runtime::Runtime<Keys>::make(Keys{}, view, 320, 200, 1);
        rt->frame(0);
        RuntimeAdapter<Keys> adapter(*rt, {});
        // The window's id is what ties the dialog to its parent: 0x2c00007 must show up in the
        // portal's record as `x11:2c00007`, in hexadecimal without a prefix.
        adapter.window_created(0x2c00007);
        std::mutex m;
        std::condition_variable cv;
        // A count rather than a flag, because the case without a portal needs more than one wake
        // and the loop below must tell a new one from one it has handled.
        int wakes = 0;
        adapter.connect_clipboard([&] {
            const std::lock_guard lock(m);
            ++wakes;
            cv.notify_all();
        });
        ask_for_import(*rt);
        EXPECT_FALSE(adapter.present_dialogs(true)) << c.what;
        // Without a portal the first wake says so and zenity starts; its answer wakes again.
        for (int seen = 0; adapter.dialog_pending();) {
            std::unique_lock lock(m);
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return wakes > seen; })) << c.what;
            // Noted while the lock is held. A wake that lands during the poll raises `wakes` above
            // `seen`, so the next wait returns at once instead of missing it.
            seen = wakes;
            // Released before polling because the wake callback locks the same mutex, which isn't
            // recursive: a wake raised from within the poll would otherwise deadlock.
            lock.unlock();
            (void)adapter.poll_services();
        }
        rt->frame(0);
        EXPECT_EQ(rt->state().used, (std::vector<std::string>{c.answer})) << c.what;
        if (c.portal) {
            const std::string asked = base::test_support::read_file(record);
            EXPECT_NE(asked.find("parent x11:2c00007\ntitle Import from Mochi\n"), std::string::npos)
                << asked;
        }
    }
}

TEST(WindowSpec, AWindowGoingAwayClosesThePortalsDialog) {
    base::test_support::TempDir dir;
    quarn::testing::PrivateBus bus(dir.path);
    ASSERT_FALSE(bus.address().empty());
    const auto record = dir.path / "record";
    ASSERT_TRUE(bus.start({FAKE_PORTAL, "--ready", (dir.path / "ready").string(), "--record", record.string(),
                           "--answer", "never"},
                          dir.path / "ready"));
    const SessionBus session(bus.address());
    auto rt = runtime::Runtime<Keys>::make(Keys{}, view, 320, 200, 1);
    rt->frame(0);
    RuntimeAdapter<Keys> adapter(*rt, {});
    // An empty callback will do, since this test never waits for a wake; it watches the portal's
    // record file instead.
    adapter.connect_clipboard([] {});
    ask_for_import(*rt);
    EXPECT_FALSE(adapter.present_dialogs(true));
    // Waits until the request has reached the portal, up to 1000 rounds of 10 ms, about 10
    // seconds. Otherwise the window might stop before there was a dialog to close.
    for (int i = 0;
         i < 1000 && base::test_support::read_file(record).find("option modal") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The window keeps going while the portal says nothing, and refuses a second dialog.
    EXPECT_FALSE(adapter.poll_services());
    EXPECT_TRUE(adapter.dialog_pending());
    // The refusal goes to the second request's own handler in the next frame. The first handler
    // has still heard nothing, so the list holds one entry.
    ask_for_import(*rt);
    rt->frame(0);
    EXPECT_EQ(rt->state().used, (std::vector<std::string>{"a file dialog is already open"}));
    // Cancels the open dialog on the window's side without waiting for the portal, which never
    // answers here; the next frame delivers "cancelled".
    adapter.stop_interactions();
    rt->frame(0);
    // The handler of the first hears the window's own cancel, once; the portal is told to close
    // its dialog.
    EXPECT_EQ(rt->state().used, (std::vector<std::string>{"a file dialog is already open", "cancelled"}));
    bool closed = false;
    for (int i = 0; i < 1000 && !closed; ++i) {
        // The close message travels to another process, so its record is read repeatedly, again
        // for up to about 10 seconds.
        closed = base::test_support::read_file(record).find(
                     "close /org/freedesktop/portal/desktop/request/") != std::string::npos;
        if (!closed)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(closed) << base::test_support::read_file(record);
    // The closed dialog leaves nothing behind to collect, so its handler isn't told a second time.
    EXPECT_FALSE(adapter.poll_services());
}

// The desktop's settings reach the runtime: the accent and reduced motion always, light or
// dark only for a window that leaves its look to the desktop.
TEST(WindowSpec, TheDesktopsLookReachesTheRuntimeUnlessTheProgramChoseOne) {
    base::test_support::TempDir dir;
    quarn::testing::PrivateBus bus(dir.path);
    ASSERT_FALSE(bus.address().empty());
    // The three settings under test: a colour scheme of 1 asks for dark, the accent is given as
    // three sRGB fractions, and switched-off animations must come out as reduced motion.
    base::test_support::write_file(dir.path / "settings",
                                   "org.freedesktop.appearance color-scheme u 1\n"
                                   "org.freedesktop.appearance accent-color (ddd) 0 0.5 0.5\n"
                                   "org.gnome.desktop.interface enable-animations b 0\n");
    ASSERT_TRUE(bus.start({FAKE_PORTAL, "--ready", (dir.path / "ready").string(), "--settings",
                           (dir.path / "settings").string()},
                          dir.path / "ready"));
    const SessionBus session(bus.address());
    {
        // Listening lasts as long as this value, so the inner block decides when it ends: after
        // the cases and before the accent is reset.
        const preferences::Listening listening = preferences::listen([] {});
        // The settings arrive asynchronously. Without this wait the first case could run before
        // they were known.
        ASSERT_TRUE(preferences::wait_for_answer(std::chrono::seconds(10)));
        const struct {
            std::optional<std::string> forced;
            bool dark;
        } cases[] = {{std::nullopt, true}, {"light", false}, {"dark", true}};
        for (const auto& c : cases) {
            auto rt = runtime::Runtime<Keys>::make(Keys{}, view, 320, 200, 1);
            rt->frame(0);
            RuntimeAdapter<Keys> adapter(*rt, {});
            adapter.force_look(c.forced);
            // Starts from the opposite of the expected value, so the check can't pass by leaving
            // it alone. With "light" forced it starts dark and must become light although the
            // desktop asks for dark.
            rt->core().options.dark = !c.dark;
            EXPECT_TRUE(adapter.follow_desktop()) << c.forced.value_or("desktop");
            EXPECT_EQ(rt->core().options.dark, c.dark) << c.forced.value_or("desktop");
            EXPECT_EQ(rt->core().accents, accent::from_srgb({0.0, 0.5, 0.5})) << c.forced.value_or("desktop");
            EXPECT_TRUE(rt->core().options.reduced_motion) << c.forced.value_or("desktop");
            EXPECT_TRUE(rt->core().state_changed) << c.forced.value_or("desktop");
            rt->frame(0);
            EXPECT_FALSE(adapter.follow_desktop()) << "told again, nothing changes";
        }
    }
    // With nobody listening the desktop's accent is no longer followed: the defaults again.
    accent::store(std::nullopt);
}

// Holds a window together with the loop, wake channel and handle it is built on. The window is
// declared last, so it is destroyed first, while the things it was given still exist.
struct Rig {
    host::fakes::RecordingLoop loop;
    std::shared_ptr<window::WakeChannel> channel = std::make_shared<window::WakeChannel>();
    app::Handle shared;
    std::vector<bool> reopens; // what the reopen hook was asked
    std::unique_ptr<RuntimeWindow<Keys>> window;

    explicit Rig(bool background) {
        loop.system.log->acquire_ok = true;
        WindowSpec<Keys> spec;
        spec.title = "Keys";
        spec.view = view;
        // The window gets a copy of the handle and the rig keeps its own; a request made on the
        // rig's copy still reaches the window.
        spec.shared = shared;
        if (background) {
            spec.show_at_launch = false;
            spec.hide_on_close = true;
            // Records whether a window was showing and answers true when none was. It captures
            // `this`, so the rig must stay where it was constructed.
            spec.on_reopen = [this](bool shown) {
                reopens.push_back(shown);
                return !shown;
            };
        }
        window::CreateContext cx{window::WakeProxy(channel)};
        window = std::make_unique<RuntimeWindow<Keys>>(std::move(spec), std::nullopt, cx);
        // Discards wakes left over from construction. Tests that count wakes drain once more after
        // `resume`, just before the step they measure.
        channel->drain();
        window->resume(loop);
    }
    host::WindowHost& host() { return window->host(); }
    // Sends the close request a user's click would cause, addressed by the native window's id, so
    // a native window must exist by now.
    void close() {
        host().window_event(loop, host().native()->id(), {window::WindowEvent::Kind::CloseRequested});
    }
};

TEST(WindowSpec, AWindowInTheBackgroundWaitsToBeAsked) {
    Rig rig(true);
    // With `show_at_launch` off, `resume` creates no native window at all, rather than a hidden
    // one.
    EXPECT_EQ(rig.host().native(), nullptr);
    // The user reopens the program: the hook is asked with nothing shown, and answers.
    EXPECT_TRUE(rig.window->reopen_hook(rig.loop, false));
    EXPECT_EQ(rig.reopens, std::vector<bool>{false});
    // The hook's answer shows nothing by itself; this request to activate creates the native
    // window and makes it visible.
    rig.host().set_visibility(rig.loop, {window::Visibility::Kind::Activate, {}});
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
    // Without a hook in the spec the answer is false, even though the window is showing.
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
    // One request gives exactly one wake; the drain just before it removed what opening the window
    // had queued.
    ASSERT_EQ(woken.size(), 1u);
    EXPECT_EQ(woken[0].kind, window::WakeKind::Services);
    // A released window no longer wakes anything.
    rig.window.reset();
    // The handle outlives the window, so a request on it is still allowed; it just has nobody left
    // to wake.
    rig.shared.request_redraw();
    EXPECT_TRUE(rig.channel->drain().empty());
}

TEST(WindowSpec, LiveDataWakesTheWindowThatShowsIt) {
    Rig rig(false);
    live::Source source;
    const auto& wake = rig.window->runtime().core().live.wake;
    ASSERT_TRUE(wake) << "the window's runtime has a wake for its live sources";
    // Subscribes with the runtime's own wake, as a view showing this source would, and keeps the
    // subscription for the rest of the test. The drain that follows leaves `notify` as the sole
    // cause of the wake checked below.
    const auto subscription = source.subscribe(wake);
    rig.channel->drain();
    source.notify();
    const auto woken = rig.channel->drain();
    ASSERT_EQ(woken.size(), 1u);
    EXPECT_EQ(woken[0].kind, window::WakeKind::LiveData);
}

TEST(WindowSpec, AHiddenWindowsDialogFailsAndItsHandlerHearsAtOnce) {
    Rig rig(false);
    rig.host().hide(rig.loop);
    ASSERT_FALSE(rig.host().visible());
    el_tx::Tx tx;
    tx.file_dialog<Keys>({}, [](Keys& s, const file_dialog::Answer& a, el_tx::Tx&) {
        s.used.push_back(a.failed() ? a.error : "answered");
    });
    runtime::apply_requests(rig.window->runtime().core(), tx);
    // The failure is an action of a kind that can't wait, so the same step delivers it.
    rig.host().step(rig.loop);
    // The handler hears the fixed error text for hidden windows after a single step, with no
    // chooser involved. The check below confirms that running this frame didn't bring the window
    // back.
    EXPECT_EQ(rig.window->runtime().state().used, std::vector<std::string>{host::HIDDEN_DIALOG});
    EXPECT_FALSE(rig.host().visible());
}

TEST(WindowSpec, OnlyActionsThatCantWaitRunAHiddenWindowsFrame) {
    namespace a = runtime::action;
    const keys::KeyEvent press(keys::Key::text("k"), {});
    struct Case {
        const char* name;
        a::Action action;
        bool urgent;
    };
    const Case cases[] = {
        {"window focus", a::WindowFocus{true}, true}, {"key input", a::KeyInput{}, true},
        {"file drag", a::FileDrag{}, true},           {"key press", a::KeyPress{press, 0}, true},
        {"key release", a::KeyRelease{press}, true},  {"file-dialog result", a::FileDialogResult{}, true},
        {"pointer move", a::PointerMove{}, false},    {"wheel", a::Wheel{}, false},
        {"resize report", a::Resize{}, false},        {"blur", a::Blur{}, false},
    };
    auto rt = runtime::Runtime<Keys>::make(Keys{}, view, 320, 200, 1);
    RuntimeAdapter<Keys> adapter(*rt, {});
    for (const auto& c : cases) {
        // Empties the queue left by the previous case, so the check after it starts from nothing
        // urgent.
        rt->core().actions.take();
        EXPECT_FALSE(adapter.urgent_actions_queued()) << c.name;
        // A click goes in ahead of each action and isn't urgent itself. The urgent rows thus show
        // that the queue is searched beyond its front, and the others that a click doesn't count.
        rt->core().actions.push(a::Click{});
        rt->core().actions.push(c.action);
        EXPECT_EQ(adapter.urgent_actions_queued(), c.urgent) << c.name;
    }
    rt->core().actions.take();
    // Every kind the queue knows, against the list above.
    auto one_of = [&]<std::size_t K>() -> a::Action {
        using Payload = std::variant_alternative_t<K, a::Action>;
        if constexpr (std::is_same_v<Payload, a::KeyPress>)
            return a::KeyPress{press, 0};
        else if constexpr (std::is_same_v<Payload, a::KeyRelease>)
            return a::KeyRelease{press};
        else
            return Payload{};
    };
    // Builds one action for each alternative of the variant and adds up those judged urgent. The
    // total must match the urgent rows above, so a newly added urgent kind fails here until the
    // list is extended.
    const std::size_t urgent_kinds = [&]<std::size_t... K>(std::index_sequence<K...>) {
        return (std::size_t{urgent(one_of.template operator()<K>())} + ...);
    }
    (std::make_index_sequence<std::variant_size_v<a::Action>>{});
    EXPECT_EQ(urgent_kinds, 6u);
}

TEST(WindowSpec, ChangedFontFamiliesLayTheTextOutAgain) {
    // The chosen families are the thread's: a thread of its own leaves other tests alone.
    std::thread([] {
        auto rt = runtime::Runtime<Keys>::make(
            Keys{},
            [](const Keys&, runtime::cx::Cx&) { return el::el().child(el::text("Fonts").key("label")); }, 320,
            200, 1);
        rt->frame(0);
        RuntimeAdapter<Keys> adapter(*rt, {});
        EXPECT_FALSE(adapter.follow_fonts()) << "nothing chosen since the window opened";
        // Picks a sans family other than the current one, so the change is real: if "DejaVu Sans"
        // is in use the monospaced one is chosen, otherwise "DejaVu Sans".
        const bool mono = rt->core().text->families().sans == "DejaVu Sans";
        text::text_system::choose_families(mono ? "DejaVu Sans Mono" : "DejaVu Sans", "DejaVu Sans Mono");
        const runtime::Node* label = nullptr;
        for (const auto& n : rt->core().nodes)
            if (n.key && *n.key == "label")
                label = &n;
        // Requires text that has already been laid out and cached, the case in which an old
        // measurement could survive a change of family.
        ASSERT_TRUE(label && label->text_cache);
        // Copied out now because the next frame may rebuild the nodes, after which `label` must
        // not be used.
        const float width = label->rect.width;
        EXPECT_TRUE(adapter.follow_fonts());
        EXPECT_TRUE(rt->core().state_changed);
        EXPECT_FALSE(adapter.follow_fonts()) << "taken up once";
        rt->frame(0);
        for (const auto& n : rt->core().nodes) {
            if (n.key && *n.key == "label") {
                EXPECT_NE(n.rect.width, width) << "measured in the new family";
            }
        }
    }).join();
}

// One 30-point row per word used, and one more.
el::El rows(const Keys& k, runtime::cx::Cx&) {
    std::vector<el::El> out(k.used.size() + 1);
    for (el::El& row : out)
        row = el::el().height(30);
    return el::col().children(std::move(out));
}

TEST(WindowSpec, AWindowFittedToItsContentFollowsItUntilTheUserSizesIt) {
    host::fakes::RecordingLoop loop;
    loop.system.log->acquire_ok = true;
    const auto channel = std::make_shared<window::WakeChannel>();
    WindowSpec<Keys> spec;
    spec.view = rows;
    // The width of 480 is kept, but the height of 600 gives way to the content's, as the launch
    // size below shows.
    spec.size = {480, 600};
    spec.fit_content = true; // and no minimum size: the content decides the height
    window::CreateContext cx{window::WakeProxy(channel)};
    RuntimeWindow<Keys> window(std::move(spec), std::nullopt, cx);
    host::WindowHost& host = window.host();
    runtime::RuntimeCore& core = window.runtime().core();
    // It opens at its one row's height.
    EXPECT_EQ(host.launch_size(), (window::SizePt{480, 30}));
    window.resume(loop);
    ASSERT_NE(host.native(), nullptr);
    EXPECT_EQ(core.viewport[1], 30);

    // A second row: the window is asked for 60 points, and that size is the framework's own.
    const auto grow = [&] {
        // Adds a word and runs a frame so that the taller content is laid out before the host is
        // asked to act on it. The recorded calls are cleared in between, which makes the resize
        // the first one left.
        window.runtime().set_state([](Keys& k) { k.used.push_back("row"); });
        window.runtime().frame(0.016);
        loop.system.log->calls.clear();
        host.apply_frame_request(loop, false);
    };
    grow();
    // One word makes two rows of 30 points, hence 60.
    EXPECT_EQ(loop.system.log->calls.front(), "frame 0,25 480x60");
    EXPECT_EQ(core.fitted_height, 60);
    // The platform reports the size the framework asked for. As 60 equals the fitted height, it
    // isn't taken for the user's doing and the fit stands.
    host.window_event(loop, host.native()->id(), {window::WindowEvent::Kind::Resized, 480, 60});
    EXPECT_EQ(core.viewport[1], 60);
    EXPECT_EQ(core.fitted_height, 60);

    // The user's height ends the fit; the next content is fitted again.
    host.window_event(loop, host.native()->id(), {window::WindowEvent::Kind::Resized, 480, 200});
    EXPECT_EQ(core.viewport[1], 200);
    // A reported height of 200 differs from the fitted 60, so it counts as the user's and clears
    // the fit.
    EXPECT_FALSE(core.fitted_height);
    grow();
    // Two words now make three rows, 90 points: the new content replaces the user's 200 instead of
    // keeping it.
    EXPECT_EQ(loop.system.log->calls.front(), "frame 0,25 480x90");
    EXPECT_EQ(core.fitted_height, 90);
}

TEST(WindowSpec, AWindowFittedToItsContentAdvertisesTheFitsMinimum) {
    // The window system is told the least size the user may drag the window to: a fitted
    // window's height is the content's, so by default nothing holds it at 400 points.
    struct Case {
        const char* name;
        bool fit;
        std::optional<window::SizePt> options_min, spec_min;
        window::SizePt advertised;
    };
    // A minimum in the options wins over the window's own, as the third row shows with both set.
    // With neither, the default is 420 wide, and its height of 400 drops to 0 when the window is
    // fitted.
    const Case cases[] = {
        {"fitted, no minimum anywhere", true, std::nullopt, std::nullopt, {420, 0}},
        {"fitted, the window's own minimum", true, std::nullopt, window::SizePt{300, 50}, {300, 50}},
        {"fitted, the options' minimum", true, window::SizePt{500, 80}, window::SizePt{300, 50}, {500, 80}},
        {"not fitted, no minimum anywhere", false, std::nullopt, std::nullopt, {420, 400}},
    };
    for (const Case& c : cases) {
        host::fakes::RecordingLoop loop;
        loop.system.log->acquire_ok = true;
        const auto channel = std::make_shared<window::WakeChannel>();
        WindowSpec<Keys> spec;
        spec.view = rows;
        spec.size = {480, 600};
        spec.fit_content = c.fit;
        spec.options.min_size = c.options_min;
        spec.min_size = c.spec_min;
        window::CreateContext cx{window::WakeProxy(channel)};
        RuntimeWindow<Keys> window(std::move(spec), std::nullopt, cx);
        window.resume(loop);
        ASSERT_NE(window.host().native(), nullptr) << c.name;
        // The attributes were recorded when `resume` created the native window, so the minimum is
        // checked as the platform received it.
        const window::WindowAttrs& made = loop.system.log->last_attrs;
        EXPECT_EQ((window::SizePt{made.min_width, made.min_height}), c.advertised) << c.name;
    }
}

} // namespace
} // namespace quarn::host::spec_test
