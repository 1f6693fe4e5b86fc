#include "quarn/quarn/platform/x11/sdl_window.hpp"

#include <cmath>
#include <string>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quarn::platform::x11 {

namespace {

int to_px(float points) { return std::max(1, int(std::lround(points))); }

class SdlWindow final : public window::NativeWindow {
  public:
    explicit SdlWindow(SDL_Window* w) : w_(w) {}
    ~SdlWindow() override { SDL_DestroyWindow(w_); }
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    window::WindowId id() const override { return SDL_GetWindowID(w_); }

    std::uint64_t native_number() const override {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(w_, &info) || info.subsystem != SDL_SYSWM_X11)
            return 0;
        return std::uint64_t(info.info.x11.window);
    }

    void show() override { SDL_ShowWindow(w_); }
    void hide() override { SDL_HideWindow(w_); }
    void raise() override { SDL_RaiseWindow(w_); }
    void set_title(const std::string& title) override {
        SDL_SetWindowTitle(w_, title.c_str());
        set_net_wm_name(title);
    }

    // SDL sets only WM_NAME in the C locale; desktops read the UTF-8 title from _NET_WM_NAME.
    void set_net_wm_name(const std::string& title) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(w_, &info) || info.subsystem != SDL_SYSWM_X11)
            return;
        Display* d = info.info.x11.display;
        Atom name = XInternAtom(d, "_NET_WM_NAME", False);
        Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
        XChangeProperty(d, info.info.x11.window, name, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
        XFlush(d);
    }

    void set_icon(const window::IconImage& icon) override {
        if (icon.width == 0 || icon.height == 0 ||
            icon.rgba.size() < std::size_t(icon.width) * icon.height * 4)
            return;
        // SDL copies the pixels into the window's _NET_WM_ICON; the surface only borrows them.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon.rgba.data()),
                                                            int(icon.width), int(icon.height), 32,
                                                            int(icon.width * 4), SDL_PIXELFORMAT_RGBA32);
        if (!s)
            return;
        SDL_SetWindowIcon(w_, s);
        SDL_FreeSurface(s);
    }

    void fill(window::Rgba8 c) override {
        SDL_Surface* s = SDL_GetWindowSurface(w_);
        if (!s)
            return;
        SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, c.r, c.g, c.b, c.a));
        SDL_UpdateWindowSurface(w_);
    }

  private:
    SDL_Window* w_;
};

} // namespace

base::Result<std::unique_ptr<window::NativeWindow>> SdlWindowSystem::create(const window::WindowAttrs& a) {
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (a.resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    if (a.undecorated)
        flags |= SDL_WINDOW_BORDERLESS;
    int x = a.position ? a.position->first : int(SDL_WINDOWPOS_UNDEFINED);
    int y = a.position ? a.position->second : int(SDL_WINDOWPOS_UNDEFINED);
    SDL_Window* w = SDL_CreateWindow(a.title.c_str(), x, y, to_px(a.width), to_px(a.height), flags);
    if (!w)
        return base::Error::internal_owned(SDL_GetError());
    SDL_SetWindowMinimumSize(w, to_px(a.min_width), to_px(a.min_height));
    if (a.max_size)
        SDL_SetWindowMaximumSize(w, to_px(a.max_size->first), to_px(a.max_size->second));
    auto win = std::make_unique<SdlWindow>(w);
    win->set_net_wm_name(a.title);
    if (!display_) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11)
            display_ = info.info.x11.display;
    }
    return std::unique_ptr<window::NativeWindow>(std::move(win));
}

int SdlWindowSystem::x_fd() const {
    return display_ ? ConnectionNumber(static_cast<Display*>(display_)) : -1;
}

bool SdlWindowSystem::x_events_queued() const {
    return display_ && XEventsQueued(static_cast<Display*>(display_), QueuedAlready) > 0;
}

} // namespace quarn::platform::x11
