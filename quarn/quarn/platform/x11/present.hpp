#pragma once
// What presenting on an SDL window over X11 needs of the shell: whether the window can be seen
// (unmapped, iconified or fully covered windows are occluded), and the display link's source
// at the refresh rate of the display the window is on.

#include <cstdint>
#include <functional>

#include "quarn/quarn/display_link/display_link.hpp"

struct SDL_Window;
union SDL_Event;

namespace quarn::platform::x11 {

// Before any other Xlib call: lets the vsync thread and the GPU's threads reach the display
// too, and pins SDL to the screen's default visual (a window of another depth or colour model
// would be dumped, composited and shown differently from ordinary windows).
void prepare_session();
// The X window id of an SDL window; 0 when it has none.
std::uint64_t x_window(SDL_Window* window);

struct Occlusion {
    bool unmapped = false, iconified = false, obscured = false;
    bool occluded() const { return unmapped || iconified || obscured; }
};

// Asks the X server to report when the window is covered (VisibilityNotify) and has SDL pass
// such reports on as window-manager events.
void watch_visibility(SDL_Window* window);
// Folds one event about `window` into its occlusion; true when it changed.
bool track(Occlusion& occlusion, const SDL_Event& event, SDL_Window* window);

// The window's display link source: the vsync thread at its display's refresh period (60 Hz
// when the display reports none, as Xvfb does). Opening fails with an error number when the
// display mode can't be read or the thread can't start.
display_link::Opener vsync_opener(SDL_Window* window, std::function<void()> wake);

} // namespace quarn::platform::x11
