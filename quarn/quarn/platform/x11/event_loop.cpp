// The one event loop of the process, on SDL2 over X11.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "base/fd.hpp"
#include "base/timeline.hpp"

#include "quarn/quarn/app/app_icon.hpp"
#include "quarn/quarn/clipboard/service.hpp"
#include "quarn/quarn/platform/x11/hot_keys.hpp"
#include "quarn/quarn/platform/x11/input.hpp"
#include "quarn/quarn/platform/x11/popup_window.hpp"
#include "quarn/quarn/platform/x11/sdl_window.hpp"
#include "quarn/quarn/platform/x11/selection.hpp"
#include "quarn/quarn/platform/x11/tray.hpp"
#include "quarn/quarn/platform/x11/xsettings.hpp"
#include "quarn/quarn/portal/bus.hpp"
#include "quarn/quarn/ready_signal/ready_signal.hpp"
#include "quarn/quarn/window/event_loop_entry.hpp"
#include "quarn/quarn/window/main_queue.hpp"
#include "quarn/quarn/window/nudge.hpp"
#include "quarn/quarn/window/reopen.hpp"
#include "quarn/quarn/window/windows.hpp"

// Last: X11 defines macros with common names (None, BadRequest, Status).
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include "quarn/quarn/platform/x11/gestures.hpp"

namespace quarn::window {

namespace {

std::atomic<bool> g_created{false};
std::atomic<Uint32> g_nudge_type{0};
std::atomic<int> g_wake_fd{-1};

// The loop's one native wake: a count on an eventfd the loop sleeps on, and an SDL user
// event that says why it woke.
void push_nudge() {
    SDL_Event e{};
    e.type = g_nudge_type.load(std::memory_order_acquire);
    SDL_PushEvent(&e);
    std::uint64_t one = 1;
    if (int fd = g_wake_fd.load(std::memory_order_acquire); fd >= 0)
        (void)!::write(fd, &one, sizeof one);
}

// SDL turns SIGINT and SIGTERM into SDL_QUIT at its next pump; the loop sleeps in poll, so
// its handlers are wrapped to wake the loop too. SDL's handler re-installs itself, so ours
// re-installs itself after calling it.
struct sigaction g_sdl_handlers[2];

void on_quit_signal(int sig) {
    int saved = errno;
    const struct sigaction& sdl = g_sdl_handlers[sig == SIGTERM];
    if (sdl.sa_flags & SA_SIGINFO) {
        if (sdl.sa_sigaction)
            sdl.sa_sigaction(sig, nullptr, nullptr);
    } else if (sdl.sa_handler != SIG_DFL && sdl.sa_handler != SIG_IGN) {
        sdl.sa_handler(sig);
    }
    struct sigaction ours {};
    ours.sa_handler = on_quit_signal;
    ::sigaction(sig, &ours, nullptr);
    std::uint64_t one = 1;
    if (int fd = g_wake_fd.load(std::memory_order_relaxed); fd >= 0)
        (void)!::write(fd, &one, sizeof one);
    errno = saved;
}

void wrap_quit_signals() {
    for (int sig : {SIGINT, SIGTERM}) {
        struct sigaction& sdl = g_sdl_handlers[sig == SIGTERM];
        ::sigaction(sig, nullptr, &sdl);
        // Only where SDL (or the program) handles it: an ignored or default signal stays so.
        if (!(sdl.sa_flags & SA_SIGINFO) && (sdl.sa_handler == SIG_DFL || sdl.sa_handler == SIG_IGN))
            continue;
        struct sigaction ours {};
        ours.sa_handler = on_quit_signal;
        ::sigaction(sig, &ours, nullptr);
    }
}

void restore_quit_signals() {
    for (int sig : {SIGINT, SIGTERM}) {
        struct sigaction now {};
        ::sigaction(sig, nullptr, &now);
        if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == on_quit_signal)
            ::sigaction(sig, &g_sdl_handlers[sig == SIGTERM], nullptr);
    }
}

// Whether the X server answers; while it is open, also pins SDL to the screen's default
// visual (SDL would pick a DirectColor visual when the server offers one, whose colormap
// screenshots and compositors treat differently from ordinary TrueColor windows).
constexpr const char* DECORATION_LAYOUT = "Gtk/DecorationLayout";

// The desktop's place for a title bar's buttons; the window's own look without a setting.
window::title_buttons::Layout title_button_layout(std::optional<std::string> text) {
    return text ? window::title_buttons::parse_layout(*text) : window::title_buttons::Layout{};
}

bool session_reachable(double& double_click_interval, window::title_buttons::Layout& layout) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    if (!std::getenv("SDL_VIDEO_X11_VISUALID")) {
        Visual* v = DefaultVisual(d, DefaultScreen(d));
        std::string id = std::to_string(XVisualIDFromVisual(v));
        ::setenv("SDL_VIDEO_X11_VISUALID", id.c_str(), 0);
    }
    double_click_interval = platform::x11::xsettings::double_click_interval(
        platform::x11::xsettings::read_integer(d, DefaultScreen(d), "Net/DoubleClickTime"));
    layout = title_button_layout(platform::x11::xsettings::read_text(d, DefaultScreen(d), DECORATION_LAYOUT));
    XCloseDisplay(d);
    return true;
}

class SdlLoop final : public EventLoop {
  public:
    SdlLoop(double double_click_interval, window::title_buttons::Layout layout)
        : double_click_(double_click_interval), layout_(std::move(layout)) {}
    const platform::x11::SdlWindowSystem& native() const { return windows_; }
    platform::x11::SdlWindowSystem& native() { return windows_; }
    void exit() override { exit_ = true; }
    bool exiting() const override { return exit_; }
    WindowSystem* window_system() override { return &windows_; }

    std::vector<DisplayDescriptor> displays() override {
        std::vector<DisplayDescriptor> out;
        int n = SDL_GetNumVideoDisplays();
        for (int i = 0; i < n; ++i) {
            SDL_Rect r{};
            if (SDL_GetDisplayBounds(i, &r) != 0)
                continue;
            const char* name = SDL_GetDisplayName(i);
            DisplayInfo info{name ? name : "",   std::uint32_t(i),   double(r.x), double(r.y),
                             std::uint32_t(r.w), std::uint32_t(r.h), 1.0};
            out.push_back(describe_display(info, 0u));
        }
        return out;
    }

    double double_click_interval() const override { return double_click_; }
    void set_double_click_interval(double seconds) { double_click_ = seconds; }
    window::title_buttons::Layout title_button_layout() const override { return layout_; }
    void set_title_button_layout(window::title_buttons::Layout layout) { layout_ = std::move(layout); }

  private:
    bool exit_ = false;
    double double_click_;
    window::title_buttons::Layout layout_;
    platform::x11::SdlWindowSystem windows_;
};

std::optional<WindowEvent> window_event_of(const SDL_WindowEvent& e) {
    using K = WindowEvent::Kind;
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
        return WindowEvent{K::CloseRequested};
    case SDL_WINDOWEVENT_EXPOSED:
        return WindowEvent{K::Exposed};
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        return WindowEvent{K::Resized, e.data1, e.data2};
    case SDL_WINDOWEVENT_MOVED:
        return WindowEvent{K::Moved, e.data1, e.data2};
    case SDL_WINDOWEVENT_SHOWN:
        return WindowEvent{K::Shown};
    case SDL_WINDOWEVENT_HIDDEN:
        return WindowEvent{K::Hidden};
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        return WindowEvent{K::Focused};
    case SDL_WINDOWEVENT_FOCUS_LOST:
        return WindowEvent{K::Unfocused};
    default:
        return std::nullopt;
    }
}

// Waits for the next event, at most `timeout_ms` (-1: no limit): SDL's queue first, then
// Xlib's, then a sleep on the wake eventfd and the X connection together, so a wake from
// another thread needs no round trip through the X server.
std::uint64_t steady_ms() {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

int wait_event(const SdlLoop& loop, int wake_fd, int timeout_ms, SDL_Event& e) {
    SDL_PumpEvents();
    if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
        return 1;
    if (!loop.native().x_events_queued()) {
        pollfd fds[2] = {{wake_fd, POLLIN, 0}, {loop.native().x_fd(), POLLIN, 0}};
        int n = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout_ms);
        if (n > 0 && (fds[0].revents & POLLIN)) {
            std::uint64_t count;
            (void)!::read(wake_fd, &count, sizeof count);
        }
    }
    return SDL_PollEvent(&e);
}

} // namespace

base::Result<void> run_configured(std::unique_ptr<Launcher> launcher, RunOptions options, bool accessory) {
    // X11 has no Dock and no activation policy: an accessory application differs only in
    // what its spec asks of its windows.
    (void)accessory;
    // Before any other Xlib call: the vsync thread and the GPU's threads reach the display too.
    XInitThreads();
    // The desktop's settings are read as the session opens, and again as they change.
    double double_click = 0.5;
    window::title_buttons::Layout layout;
    if (!session_reachable(double_click, layout))
        return base::Error(base::Code::NoSession, NO_SESSION);
    if (g_created.exchange(true))
        return base::Error(base::Code::SecondLoop, SECOND_LOOP);

    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The clear-colour blit goes straight to the X server, not through a GL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return base::Error::internal_owned(std::string("event loop: ") + SDL_GetError());
    base::timeline::mark("loop: SDL ready");
    // The root window's property changes (Xft.dpi) come through as window-manager events.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    // Drops are taken by the clipboard worker; SDL's own drop target stays off its windows.
    SDL_EventState(SDL_DROPFILE, SDL_DISABLE);
    SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);
    Uint32 nudge = SDL_RegisterEvents(1);
    if (nudge == Uint32(-1)) {
        SDL_Quit();
        return base::Error::internal("event loop: no SDL user event left");
    }
    g_nudge_type.store(nudge, std::memory_order_release);

    // Pop-up menus show in windows of their own, tracked on the main queue.
    popup_menu::set_show(&platform::x11::show_popup);
    // Global shortcuts grab their chords on the root window.
    shortcuts::service::set_backend_factory(&platform::x11::make_hot_keys);

    // Icons set before launch are applied once the loop runs.
    app::LAUNCHED.store(true, std::memory_order_release);
    on_main([] { app::apply_app_icon(); });

    base::Fd wake_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake_fd.valid()) {
        SDL_Quit();
        return base::Error::internal_owned(std::string("event loop: no eventfd: ") + std::strerror(errno));
    }
    g_wake_fd.store(wake_fd.get(), std::memory_order_release);
    wrap_quit_signals();
    auto channel = std::make_shared<WakeChannel>();
    set_loop_nudge(&push_nudge);
    nudge_loop();

    // Copies and pastes go through a worker with its own X connection, so another client that
    // is slow to answer never holds up a frame.
    platform::x11::SelectionWorker clipboard_worker;
    // A drag out of a window starts while its press holds the pointer (SDL's grab, or the
    // server's for the press): it is let go so the worker can take it.
    clipboard_worker.set_pointer_release([] {
        SDL_CaptureMouse(SDL_FALSE);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        SDL_Window* w = SDL_GetMouseFocus();
        if (w && SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11) {
            XUngrabPointer(info.info.x11.display, CurrentTime);
            XFlush(info.info.x11.display);
        }
    });
    clipboard::service::install(&clipboard_worker);

    // `request_reopen` from any thread reaches this loop while it runs.
    install_reopen(WakeProxy(channel));
    struct ReopenSlot {
        ~ReopenSlot() { uninstall_reopen(); }
    } reopen_slot;
    // The Dock menu's items show in the desktop's tray; clicks there reopen through the channel.
    platform::x11::TrayIcon tray{WakeProxy(channel)};
    Windows windows(std::move(options), std::move(launcher), WakeProxy(channel));
    SdlLoop loop(double_click, std::move(layout));
    bool system_exit = false;
    keys::Modifiers modifiers;

    auto drain = [&] {
        rearm_loop_nudge();
        for (auto& ev : channel->drain())
            windows.user_event(loop, std::move(ev));
        run_main_queue();
        tray.update();
    };
    auto dispatch = [&](const SDL_Event& e) {
        // An overlay panel hears its presses and releases before the runtime does.
        loop.native().panel_event(e);
        if (e.type == SDL_QUIT) {
            system_exit = true; // SIGTERM, SIGINT or the session ending
        } else if (e.type == SDL_WINDOWEVENT) {
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                loop.native().resized(e.window.windowID);
            if (auto we = window_event_of(e.window))
                windows.window_event(loop, e.window.windowID, *we);
            else if (auto in = platform::x11::input_events(e, modifiers); !in.events.empty())
                for (const auto& ev : in.events)
                    windows.window_event(loop, in.window, ev);
        } else if (e.type == nudge) {
            drain();
        } else if (e.type == SDL_SYSWMEVENT) {
            // SDL hands on an X event before what it makes of it: an input event's server time
            // stamps the button or key that follows, however late SDL reads it.
            const XEvent& xe = e.syswm.msg->msg.x11.event;
            std::optional<std::uint32_t> server;
            if (xe.type == ButtonPress || xe.type == ButtonRelease)
                server = std::uint32_t(xe.xbutton.time);
            else if (xe.type == KeyPress || xe.type == KeyRelease)
                server = std::uint32_t(xe.xkey.time);
            platform::x11::note_server_time(server, steady_ms());
            loop.native().note_press(&xe);
            // A double-click time changed in the desktop's settings holds from the next press;
            // title-bar buttons moved to another side show there at once.
            if (loop.native().settings_changed(&xe)) {
                loop.set_double_click_interval(platform::x11::xsettings::double_click_interval(
                    loop.native().setting("Net/DoubleClickTime")));
                loop.set_title_button_layout(
                    title_button_layout(loop.native().text_setting(DECORATION_LAYOUT)));
                loop.native().redraw_all();
            }
            for (auto& [id, pinch] : platform::x11::take_pinches()) {
                pinch.time_ms = steady_ms();
                windows.window_event(loop, id, pinch);
            }
            loop.native().watch_wm_state(&xe);
            if (loop.native().resources_changed(&e.syswm.msg->msg.x11.event)) {
                auto [changed, scale] = loop.native().rescale();
                for (WindowId id : changed) {
                    WindowEvent we(WindowEvent::Kind::ScaleChanged);
                    we.x = scale;
                    windows.window_event(loop, id, we);
                }
            }
        } else if (loop.native().drag_event(e)) {
            // the window follows the pointer; the runtime hears nothing of the drag's moves
        } else if (auto in = platform::x11::input_events(e, modifiers); !in.events.empty()) {
            for (const auto& ev : in.events)
                windows.window_event(loop, in.window, ev);
        }
    };

    windows.new_events(loop, StartCause{});
    // Work posted before the loop ran (the pending icon among it) runs before any window is
    // made, so the first windows already carry it.
    drain();
    windows.resumed(loop);
    base::timeline::mark("loop: windows up");
    drain();
    // One redraw-requested event per flagged window, after the turn's events.
    auto redraws = [&] {
        for (WindowId id : loop.native().take_redraws())
            windows.window_event(loop, id, WindowEvent{WindowEvent::Kind::RedrawRequested});
    };
    while (!loop.exiting() && !system_exit) {
        redraws();
        ControlFlow flow = windows.about_to_wait(loop);
        if (loop.exiting())
            break;
        if (loop.native().redraws_pending())
            flow.kind = ControlFlow::Kind::Poll;
        // Overlay panels poll the pointer and step their fades on time.
        if (auto at = loop.native().step_panels(Clock::now());
            at && (flow.kind == ControlFlow::Kind::Wait ||
                   (flow.kind == ControlFlow::Kind::WaitUntil && *at < flow.until))) {
            flow.kind = ControlFlow::Kind::WaitUntil;
            flow.until = *at;
        }
        SDL_Event e;
        int got = 0;
        StartCause cause;
        Instant start = Clock::now();
        switch (flow.kind) {
        case ControlFlow::Kind::Poll:
            got = SDL_PollEvent(&e);
            cause.kind = StartCause::Kind::Poll;
            break;
        case ControlFlow::Kind::WaitUntil: {
            auto ms = std::chrono::ceil<std::chrono::milliseconds>(flow.until - start).count();
            int timeout = int(std::clamp<long long>(ms, 0, INT_MAX));
            got = wait_event(loop, wake_fd.get(), timeout, e);
            // A wait can end without an event (an X reply, a wake already drained); only the clock
            // says the time came.
            bool reached = Clock::now() >= flow.until;
            cause = {reached ? StartCause::Kind::ResumeTimeReached : StartCause::Kind::WaitCancelled, start,
                     flow.until};
            break;
        }
        case ControlFlow::Kind::Wait:
            got = wait_event(loop, wake_fd.get(), -1, e);
            cause = {StartCause::Kind::WaitCancelled, start, {}};
            break;
        }
        windows.new_events(loop, cause);
        if (got)
            dispatch(e);
        while (!system_exit && SDL_PollEvent(&e))
            dispatch(e);
        drain();
    }
    windows.loop_exiting(loop);
    ready_signal::remove_ready_file();
    clipboard::service::install(nullptr);
    clipboard_worker.stop();
    // The session bus's thread (file dialogs, the desktop's settings) ends with the loop too.
    portal::Bus::session().stop();
    shortcuts::service::set_backend_factory(nullptr);

    channel->close();
    set_loop_nudge(nullptr);
    restore_quit_signals();
    g_wake_fd.store(-1, std::memory_order_release);
    SDL_Quit();
    return base::ok();
}

} // namespace quarn::window
