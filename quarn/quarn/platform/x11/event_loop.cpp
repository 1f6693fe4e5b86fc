// The one event loop of the process, on SDL2 over X11.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include <SDL.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "base/fd.hpp"

#include "quarn/quarn/app/app_icon.hpp"
#include "quarn/quarn/platform/x11/sdl_window.hpp"
#include "quarn/quarn/window/event_loop_entry.hpp"
#include "quarn/quarn/window/main_queue.hpp"
#include "quarn/quarn/window/nudge.hpp"
#include "quarn/quarn/window/windows.hpp"

namespace quarn::window {

namespace {

std::atomic<bool> g_created{false};
std::atomic<Uint32> g_nudge_type{0};
std::atomic<int> g_wake_fd{-1};

// The loop's one native wake: an SDL user event, which also cuts SDL's wait short, and a
// count on an eventfd for the loop's own wait while no window is shown.
void push_nudge() {
    SDL_Event e{};
    e.type = g_nudge_type.load(std::memory_order_acquire);
    SDL_PushEvent(&e);
    std::uint64_t one = 1;
    if (int fd = g_wake_fd.load(std::memory_order_acquire); fd >= 0)
        (void)!::write(fd, &one, sizeof one);
}

// While no window is shown SDL would poll every millisecond; the loop sleeps on the eventfd
// instead, waking at least every 100 ms to read the X connection and the signals SDL turns
// into SDL_QUIT.
constexpr int IDLE_WAIT_CAP_MS = 100;

int idle_wait(int fd, int timeout_ms, SDL_Event& e) {
    int cap = timeout_ms < 0 ? IDLE_WAIT_CAP_MS : std::min(timeout_ms, IDLE_WAIT_CAP_MS);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, cap) > 0) {
        std::uint64_t n;
        (void)!::read(fd, &n, sizeof n);
    }
    return SDL_PollEvent(&e);
}

// Whether the X server answers; while it is open, also pins SDL to the screen's default
// visual (SDL would pick a DirectColor visual when the server offers one, whose colormap
// screenshots and compositors treat differently from ordinary TrueColor windows).
bool session_reachable() {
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
    XCloseDisplay(d);
    return true;
}

class SdlLoop final : public EventLoop {
  public:
    int shown_windows() const { return windows_.shown(); }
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

  private:
    bool exit_ = false;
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

} // namespace

base::Result<void> run_configured(std::unique_ptr<Launcher> launcher, tooling::args::Args args,
                                  bool accessory) {
    // X11 has no Dock and no activation policy: an accessory application differs only in
    // what its spec asks of its windows.
    (void)accessory;
    // Before any other Xlib call: the vsync thread and the GPU's threads reach the display too.
    XInitThreads();
    if (!session_reachable())
        return base::Error("no_session", NO_SESSION);
    if (g_created.exchange(true))
        return base::Error("second_loop", SECOND_LOOP);

    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The clear-colour blit goes straight to the X server, not through a GL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return base::Error::internal_owned(std::string("event loop: ") + SDL_GetError());
    Uint32 nudge = SDL_RegisterEvents(1);
    if (nudge == Uint32(-1)) {
        SDL_Quit();
        return base::Error::internal("event loop: no SDL user event left");
    }
    g_nudge_type.store(nudge, std::memory_order_release);

    // Icons set before launch are applied once the loop runs.
    app::LAUNCHED.store(true, std::memory_order_release);
    on_main([] { app::apply_app_icon(); });

    base::Fd wake_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    g_wake_fd.store(wake_fd.get(), std::memory_order_release);
    auto channel = std::make_shared<WakeChannel>();
    set_loop_nudge(&push_nudge);
    nudge_loop();

    Windows windows(std::move(args), std::move(launcher), WakeProxy(channel));
    SdlLoop loop;
    bool system_exit = false;

    auto drain = [&] {
        rearm_loop_nudge();
        for (auto& ev : channel->drain())
            windows.user_event(loop, std::move(ev));
        run_main_queue();
    };
    auto dispatch = [&](const SDL_Event& e) {
        if (e.type == SDL_QUIT) {
            system_exit = true; // SIGTERM, SIGINT or the session ending
        } else if (e.type == SDL_WINDOWEVENT) {
            if (auto we = window_event_of(e.window))
                windows.window_event(loop, e.window.windowID, *we);
        } else if (e.type == nudge) {
            drain();
        }
    };

    windows.new_events(loop, StartCause{});
    // Work posted before the loop ran (the pending icon among it) runs before any window is
    // made, so the first windows already carry it.
    drain();
    windows.resumed(loop);
    drain();
    while (!loop.exiting() && !system_exit) {
        ControlFlow flow = windows.about_to_wait(loop);
        if (loop.exiting())
            break;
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
            got = loop.shown_windows() > 0 || !wake_fd.valid() ? SDL_WaitEventTimeout(&e, timeout)
                                                               : idle_wait(wake_fd.get(), timeout, e);
            // The idle wait may return early without an event; only the clock says the time came.
            bool reached = Clock::now() >= flow.until;
            cause = {reached ? StartCause::Kind::ResumeTimeReached : StartCause::Kind::WaitCancelled, start,
                     flow.until};
            break;
        }
        case ControlFlow::Kind::Wait:
            got = loop.shown_windows() > 0 || !wake_fd.valid() ? SDL_WaitEvent(&e)
                                                               : idle_wait(wake_fd.get(), -1, e);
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

    channel->close();
    set_loop_nudge(nullptr);
    g_wake_fd.store(-1, std::memory_order_release);
    SDL_Quit();
    return base::ok();
}

} // namespace quarn::window
