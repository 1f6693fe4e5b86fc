#pragma once
// Native windows on SDL2 over X11: created hidden (mapped only when asked), with their X11
// attributes (level, depth-32 visual for transparency, borderless, click-through, no focus on
// map), their geometry in the framework's points (scale from Xft.dpi, frame extents from the
// window manager), and their Vulkan surfaces on the GPU the windows share.

#include <cstdint>
#include <memory>
#include <set>

#include "quarn/quarn/window/native.hpp"

namespace quarn::platform::x11 {

class SdlWindow;

class SdlWindowSystem final : public window::WindowSystem {
  public:
    base::Result<std::unique_ptr<window::NativeWindow>> create(const window::WindowAttrs& attrs) override;
    base::Result<std::unique_ptr<window::WindowSurface>> surface_on(window::WindowGpu& gpu,
                                                                    window::NativeWindow& window) override;
    bool serves(window::WindowGpu& gpu, window::WindowSurface& surface, bool translucent) override;
    base::Result<window::GpuSetUp> set_up_gpu(window::NativeWindow& window, bool translucent) override;
    void set_dock_icon(bool show) override;

    // The X connection SDL reads, once a window has been made: its file descriptor (-1
    // before), and whether Xlib already holds events read from it.
    int x_fd() const;
    bool x_events_queued() const;
    // The windows that asked for a redraw since the last call, each once.
    std::set<window::WindowId> take_redraws();
    bool redraws_pending() const { return !redraws_.empty(); }

    // Kept by the windows themselves.
    void flag_redraw(window::WindowId id) { redraws_.insert(id); }
    void forget(SdlWindow* w) { windows_.erase(w); }
    bool in_task_bar() const { return in_task_bar_; }

  private:
    void* display_ = nullptr; // SDL's Display
    std::set<window::WindowId> redraws_;
    std::set<SdlWindow*> windows_;
    bool in_task_bar_ = true;
};

// Pixels per point: Xft.dpi / 96 from the root window's resources, else 1.
float x_scale(void* display);

} // namespace quarn::platform::x11
