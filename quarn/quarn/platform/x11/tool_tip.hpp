#pragma once
// The window a tool tip shows in on X11: override-redirect (the window manager neither frames
// nor focuses it), typed as a tool tip, mapped without taking the focus, above other windows,
// kept in the screen's work area. It shows a picture painted on the CPU.

#include <cstdint>

#include "quarn/quarn/window/help.hpp"

struct SDL_Window;

namespace quarn::platform::x11 {

class ToolTipWindow {
  public:
    ToolTipWindow() = default;
    ~ToolTipWindow();
    ToolTipWindow(const ToolTipWindow&) = delete;
    ToolTipWindow& operator=(const ToolTipWindow&) = delete;

    // Shows `picture` with its top-left at (x, y) screen pixels, moved into the work area;
    // a tip already shown is replaced.
    void show(const window::help::Picture& picture, std::int32_t x, std::int32_t y);
    void hide();
    bool shown() const { return window_ != nullptr; }

  private:
    SDL_Window* window_ = nullptr;
};

} // namespace quarn::platform::x11
