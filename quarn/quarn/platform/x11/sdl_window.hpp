#pragma once
// Native windows on SDL2 over X11: created hidden (mapped only when asked), with their X11
// attributes (level, depth-32 visual for transparency, borderless, click-through, no focus on
// map), their geometry in the framework's points (scale from Xft.dpi, frame extents from the
// window manager), and their Vulkan surfaces on the GPU the windows share.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/quarn/platform/x11/cursors.hpp"
#include "quarn/quarn/window/native.hpp"

union SDL_Event;

namespace quarn::platform::x11 {

class SdlWindow;

class SdlWindowSystem final : public window::WindowSystem {
  public:
    SdlWindowSystem() = default;
    ~SdlWindowSystem() override;
    SdlWindowSystem(const SdlWindowSystem&) = delete;
    SdlWindowSystem& operator=(const SdlWindowSystem&) = delete;
    base::Result<std::unique_ptr<window::NativeWindow>> create(const window::WindowAttrs& attrs) override;
    base::Result<std::unique_ptr<window::WindowSurface>> surface_on(window::WindowGpu& gpu,
                                                                    window::NativeWindow& window) override;
    bool serves(window::WindowGpu& gpu, window::WindowSurface& surface, bool translucent) override;
    base::Result<window::GpuSetUp> set_up_gpu(window::NativeWindow& window, bool translucent) override;
    void set_dock_icon(bool show) override;
    // The displays (framework coordinates at `scale` pixels per point), numbered as the event
    // loop's display list numbers them.
    std::vector<window::Screen> screens(float scale) const;

    // The X connection SDL reads, once a window has been made: its file descriptor (-1
    // before), and whether Xlib already holds events read from it.
    int x_fd() const;
    bool x_events_queued() const;
    // The windows that asked for a redraw since the last call, each once.
    std::set<window::WindowId> take_redraws();
    bool redraws_pending() const { return !redraws_.empty(); }

    // Kept by the windows themselves.
    void flag_redraw(window::WindowId id) { redraws_.insert(id); }
    void forget(SdlWindow* w);
    // The pointer's cursors on the windows' X connection, made as they are first shown.
    Cursors& cursors();
    // The window a drag without a window manager moves; none when `w` is given and isn't it.
    void dragging(SdlWindow* d, SdlWindow* w = nullptr) {
        if (!w || dragging_ == w)
            dragging_ = d;
    }
    // Moves the dragged window with the pointer; true when the event belonged to the drag.
    bool drag_event(const SDL_Event& e);
    // An X event (as SDL passes it on, ahead of its own): a primary press is noted for the
    // window drag it may start. SDL's own press carries the pointer where SDL last saw it,
    // which may already be past the press.
    void note_press(const void* xevent);
    // Where the last primary press on X window `window` happened, on the screen (pixels).
    std::optional<std::pair<int, int>> last_press(unsigned long window) const;
    bool in_task_bar() const { return in_task_bar_; }
    // Xft.dpi changed in the root window's resources: each window takes the new scale and
    // keeps its size in points (so it grows or shrinks in pixels); the windows whose scale
    // changed, and the scale.
    std::pair<std::vector<window::WindowId>, float> rescale();
    // A window's size changed: a rounded outline is made again for it.
    void resized(window::WindowId id);
    // The overlay panels' pointer polls and fades; when they want to run next.
    std::optional<window::Instant> step_panels(window::Instant now);
    // A press or release on a panel's window (as SDL passes it on).
    void panel_event(const SDL_Event& e);
    // Whether an X event (as SDL passes it on) changed the root window's resources.
    bool resources_changed(const void* xevent) const;
    // Follows a window's _NET_WM_STATE from an X event: a window entering or leaving full
    // screen asks for a redraw.
    void watch_wm_state(const void* xevent);
    // Whether an X event changed the desktop's settings (XSETTINGS), and then the integer
    // setting `name` as it is now.
    bool settings_changed(const void* xevent);
    std::optional<std::int32_t> setting(std::string_view name) const;
    std::optional<std::string> text_setting(std::string_view name) const;
    // Every window draws again (a setting that changes how they look changed).
    void redraw_all();

  private:
    void* display_ = nullptr;            // SDL's Display
    unsigned long settings_manager_ = 0; // the XSETTINGS manager's window, watched; 0 none
    std::set<window::WindowId> redraws_;
    std::set<SdlWindow*> windows_;
    bool in_task_bar_ = true;
    SdlWindow* dragging_ = nullptr;
    struct Press {
        unsigned long window; // X's
        std::pair<int, int> at;
    };
    std::optional<Press> last_press_;
    std::unique_ptr<Cursors> cursors_;  // freed with the last window, while the connection is open
    window::Instant next_panel_poll_{}; // the panels' pointer poll runs again from then
};

// Pixels per point: Xft.dpi / 96 from the root window's resources, else 1.
float x_scale(void* display);

// The class (WM_CLASS, name and class alike) of the windows made from now on, set before the
// first: a desktop matches it to the program's desktop entry. Empty (the default) leaves SDL's,
// the executable's file name.
void set_window_class(std::string name);

} // namespace quarn::platform::x11
