#pragma once
// Native windows on SDL2 over X11.

#include <memory>

#include "quarn/quarn/window/native.hpp"

namespace quarn::platform::x11 {

class SdlWindowSystem final : public window::WindowSystem {
  public:
    base::Result<std::unique_ptr<window::NativeWindow>> create(const window::WindowAttrs& attrs) override;
    // The X connection SDL reads, once a window has been made: its file descriptor (-1
    // before), and whether Xlib already holds events read from it.
    int x_fd() const;
    bool x_events_queued() const;

  private:
    void* display_ = nullptr; // SDL's Display
};

} // namespace quarn::platform::x11
