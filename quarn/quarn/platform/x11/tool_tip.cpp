/*
 * Puts a CPU-painted picture on screen in a small SDL window that lives only as long as the tip.
 * Each show() destroys the previous window, checks and places the picture, creates and maps a new
 * window, then copies the pixels in. `window_` is the only state: null means no tip, and hide()
 * can be called at any time.
 */
#include "quarn/quarn/platform/x11/tool_tip.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <utility>

// Last: X11 defines macros with common names (None, BadRequest, Status).
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace quarn::platform::x11 {

ToolTipWindow::~ToolTipWindow() { hide(); }

void ToolTipWindow::hide() {
    if (window_)
        SDL_DestroyWindow(std::exchange(window_, nullptr));
}

void ToolTipWindow::show(const window::help::Picture& picture, std::int32_t x, std::int32_t y) {
    hide();
    const int w = int(picture.width), h = int(picture.height);
    // Four bytes a pixel: a 100 by 20 picture needs 8000. A shorter buffer would be read past its
    // end by the blit below.
    if (w <= 0 || h <= 0 || picture.rgba.size() < std::size_t(w) * std::size_t(h) * 4)
        return;
    SDL_Rect area{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(0, &area) == 0 && area.w > 0) {
        // The lower bound is applied last, so a tip wider than the area keeps its left edge
        // visible. In an area from 0 to 1920, a 200-wide tip asked for at 1800 moves to 1720.
        x = std::max(std::min(x, area.x + area.w - w), area.x);
        y = std::max(std::min(y, area.y + area.h - h), area.y);
    }
    // SDL makes a tool-tip window override-redirect; made hidden and mapped below, since SDL
    // would show it by handing it the keyboard focus when no window manager runs.
    window_ = SDL_CreateWindow("", x, y, w, h,
                               SDL_WINDOW_TOOLTIP | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP |
                                   SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_HIDDEN);
    if (!window_) {
        std::fprintf(stderr, "quarn: tool tip: %s\n", SDL_GetError());
        return;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) {
        XMapRaised(info.info.x11.display, info.info.x11.window);
        XFlush(info.info.x11.display);
    } else {
        SDL_ShowWindow(window_);
    }
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (!target)
        return;
    // This surface borrows the picture's pixels without copying, so `picture` must stay alive
    // until the surface is freed.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(picture.rgba.data()),
                                                             w, h, 32, w * 4, SDL_PIXELFORMAT_ABGR8888);
    if (source) {
        SDL_BlitSurface(source, nullptr, target, nullptr);
        SDL_FreeSurface(source);
    }
    SDL_UpdateWindowSurface(window_);
}

} // namespace quarn::platform::x11
