/*
 * Ties SDL windows to the X server for presenting: it prepares the session, keeps an occlusion
 * record up to date from events, and builds the opener for a vsync source. prepare_session has to
 * run before SDL opens its display, since SDL reads the visual from the environment then.
 * watch_visibility has to run on a window before track can learn that it is covered; hiding and
 * minimising also reach track as ordinary SDL window events.
 */
#include "quarn/quarn/platform/x11/present.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <SDL.h>
#include <SDL_syswm.h>

#include "quarn/quarn/window/vsync.hpp"

// Last: X11 defines macros with common names.
#include <X11/Xlib.h>

namespace quarn::platform::x11 {

namespace {

// Writes display and id only on success, so callers' null and zero defaults survive a failure.
bool x11_of(SDL_Window* window, Display*& display, Window& id) {
    SDL_SysWMinfo info;
    // SDL checks this version to know the struct's layout, so it must be set before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    display = info.info.x11.display;
    id = info.info.x11.window;
    return true;
}

} // namespace

void prepare_session() {
    XInitThreads();
    // A visual already chosen in the environment wins.
    if (std::getenv("SDL_VIDEO_X11_VISUALID"))
        return;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return;
    const std::string id = std::to_string(XVisualIDFromVisual(DefaultVisual(d, DefaultScreen(d))));
    ::setenv("SDL_VIDEO_X11_VISUALID", id.c_str(), 0);
    XCloseDisplay(d);
}

std::uint64_t x_window(SDL_Window* window) {
    Display* d = nullptr;
    Window w = 0;
    return x11_of(window, d, w) ? std::uint64_t(w) : 0;
}

void watch_visibility(SDL_Window* window) {
    Display* d = nullptr;
    Window w = 0;
    if (!x11_of(window, d, w))
        return;
    // Our mask joins SDL's own: selecting replaces this client's mask on the window.
    XWindowAttributes attrs{};
    XGetWindowAttributes(d, w, &attrs);
    XSelectInput(d, w, attrs.your_event_mask | VisibilityChangeMask);
    XFlush(d);
    // SDL leaves these events off by default; without this, track would get no VisibilityNotify.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool track(Occlusion& o, const SDL_Event& e, SDL_Window* window) {
    // Kept for the comparison at the end, so an event that repeats the known state returns false.
    const Occlusion before = o;
    if (e.type == SDL_WINDOWEVENT && e.window.windowID == SDL_GetWindowID(window)) {
        switch (e.window.event) {
        case SDL_WINDOWEVENT_HIDDEN:
            o.unmapped = true;
            break;
        case SDL_WINDOWEVENT_SHOWN:
            o.unmapped = false;
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            o.iconified = true;
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            o.iconified = false;
            break;
        default:
            break;
        }
    } else if (e.type == SDL_SYSWMEVENT && e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11) {
        const XEvent& x = e.syswm.msg->msg.x11.event;
        Display* d = nullptr;
        Window w = 0;
        // A partly covered window still counts as visible: any state but fully obscured clears the
        // flag.
        if (x.type == VisibilityNotify && x11_of(window, d, w) && x.xvisibility.window == w)
            o.obscured = x.xvisibility.state == VisibilityFullyObscured;
        else if (x.type == UnmapNotify && x11_of(window, d, w) && x.xunmap.window == w)
            o.unmapped = true;
        else if (x.type == MapNotify && x11_of(window, d, w) && x.xmap.window == w)
            o.unmapped = false;
    }
    return before.unmapped != o.unmapped || before.iconified != o.iconified || before.obscured != o.obscured;
}

display_link::Opener vsync_opener(SDL_Window* window, std::function<void()> wake) {
    // The window is captured as a raw pointer, so it must outlive the opener and the callback
    // given to Vsync::open.
    return [window, wake]() -> std::variant<std::unique_ptr<display_link::Source>, int> {
        window::Vsync::CurrentDisplay current = [window]() -> std::optional<window::Vsync::DisplayMode> {
            const int index = SDL_GetWindowDisplayIndex(window);
            if (index < 0)
                return std::nullopt;
            SDL_DisplayMode mode{};
            if (SDL_GetCurrentDisplayMode(index, &mode) != 0)
                return std::nullopt;
            // Nanoseconds per frame, rounded down: 60 Hz gives 16,666,666. A rate of 0 stays 0,
            // which also avoids dividing by it.
            const std::uint64_t period =
                mode.refresh_rate > 0 ? 1'000'000'000ull / std::uint64_t(mode.refresh_rate) : 0;
            return window::Vsync::DisplayMode{std::uint32_t(index), period};
        };
        if (!current())
            return EIO; // no display mode to pace by
        return window::Vsync::open(wake, std::move(current));
    };
}

} // namespace quarn::platform::x11
