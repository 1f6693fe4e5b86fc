#pragma once
// The native windows a host owns, behind a small interface so the hosts stay free of any
// windowing library: the X11 shell implements it over SDL, tests with a fake.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "quarn/quarn/cursor/cursor.hpp"
#include "quarn/quarn/display_link/display_link.hpp"
#include "quarn/quarn/gpu/surface.hpp"
#include "quarn/quarn/window/event_loop.hpp"
#include "quarn/quarn/window/help.hpp"
#include "quarn/quarn/window/panel_input.hpp"
#include "quarn/quarn/window/placement.hpp"
#include "quarn/quarn/window/resize_border.hpp"
#include "quarn/quarn/window/surface_choice.hpp"
#include "quarn/quarn/window/translucency.hpp"
#include "quarn/quarn/window/win.hpp"

namespace quarn::gpu {
class Device;
}

namespace quarn::window {

struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

// A decoded icon: straight-alpha RGBA rows, width × height × 4 bytes.
struct IconImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

struct WindowAttrs {
    std::string title; // UTF-8
    float width = 0;   // inner size in points
    float height = 0;
    float min_width = 0, min_height = 0;
    std::optional<std::pair<float, float>> max_size;
    std::optional<std::pair<std::int32_t, std::int32_t>> position;
    bool resizable = true;
    bool undecorated = false;
    bool pixel_size = false; // width and height are device pixels, not points
    bool vulkan = false;     // drawn through a GPU surface, not filled on the CPU
    bool visible = false;    // mapped at once
    bool active = true;      // takes the focus when mapped
    bool transparent = false;
    bool click_through = false;
    std::int8_t level = 0; // -1 below normal windows, 0 normal, 1 above
    // Rounds the outline of a transparent undecorated window (points); circular or continuous.
    std::optional<float> corner_radius;
    bool circular_corners = false;
    // An overlay panel: floating on every desktop, shown without taking the focus.
    bool panel = false;
    // Which clicks the panel takes (Legacy: all, or none when click-through).
    panel::InputMode panel_input = panel::InputMode::Legacy;
};

// Where a window is: its outer frame and its screen's usable area in framework coordinates
// (points, origin at the first screen's top-left, y down), and its pixels per point.
struct WindowGeometry {
    Rect frame;
    Rect visible;
    float scale = 1;
};

class NativeWindow : public win::WinNative {
  public:
    ~NativeWindow() override = default;
    // The id window events carry.
    virtual WindowId id() const = 0;
    // The window system's own number for the window (the X window id on X11).
    virtual std::uint64_t native_number() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void raise() = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual void set_icon(const IconImage& icon) = 0;
    // Fills the whole window with one colour on the CPU and shows it; used until the renderer
    // presents frames.
    virtual void fill(Rgba8 colour) = 0;

    // What the window host asks beyond the stand-in's needs; a window system that lacks one
    // answers as a window without it would.
    void show(bool focus) override {
        show();
        if (focus)
            raise();
    }
    void focus() override { raise(); }
    bool occluded() const override { return false; }
    virtual bool minimised() const { return false; }
    // Whether the desktop shows the window in full screen.
    virtual bool full_screen() const { return false; }
    virtual void minimise() {}
    virtual void restore() {}
    virtual bool has_focus() const { return false; }
    // Flags the window; the loop delivers one redraw-requested event for it after the turn's
    // events.
    virtual void request_redraw() {}
    virtual std::pair<std::uint32_t, std::uint32_t> inner_size_px() const { return {0, 0}; }
    virtual float scale() const { return 1; }
    virtual std::optional<WindowGeometry> geometry() const { return std::nullopt; }
    // The outer size a content size needs.
    virtual std::optional<std::pair<float, float>> outer_size(float width, float height) const {
        return std::pair{width, height};
    }
    virtual void set_frame(Rect) {}
    virtual void set_position(std::int32_t, std::int32_t) {}
    virtual void place(const Placement&, float, float) {}
    // The top-left of the content in framework coordinates.
    virtual std::optional<Point> screen_origin() const { return std::nullopt; }
    virtual void set_level(std::int8_t) {}
    // Moves the window with the pointer until the button is released.
    virtual void begin_drag() {}
    // Resizes the window by an edge or a corner with the pointer until the button is
    // released (the window manager does it).
    virtual void begin_resize(resize_border::Edge) {}
    // Whether the window is maximised (its edges then resize nothing).
    virtual bool maximised() const { return false; }
    // What a double click on the title bar does (maximise or restore, unless the desktop
    // says otherwise).
    virtual void title_bar_action() {}
    // Maximises the window, or restores it when it is maximised (the zoom button).
    virtual void zoom() {}
    // Shows a tool tip's picture in a window of its own with its top-left corner at (x, y),
    // device pixels from the content's top-left, kept on the screen; it replaces a tip shown.
    virtual void show_tip(const help::Picture&, std::int32_t /*x*/, std::int32_t /*y*/) {}
    virtual void hide_tip() {}
    virtual void set_ime(bool) {}
    // Where the input method shows its window: the caret, in pixels of the window's content.
    virtual void set_ime_rect(Rect) {}
    // Shows the pointer as `c` while it is over the window: a named kind, hidden, or a picture
    // made at the window's scale.
    virtual void set_cursor(const cursor::Cursor& /*c*/) {}
    // Where the desktop blurs what lies behind the window (pixel spans); empty for nowhere.
    virtual void set_blur_behind_region(std::span<const system_material::Span>) {}
    // An overlay panel that takes clicks only in regions: where they are now (points).
    virtual void set_panel_regions(const std::vector<panel::Region>&) {}
    // The display link's source for the window's display, ticking `wake`; none without one.
    virtual std::optional<display_link::Opener> vsync(std::function<void()> /*wake*/) { return std::nullopt; }
};

// The GPU windows share: one device, published by the first window that sets it up.
class WindowGpu {
  public:
    virtual ~WindowGpu() = default;
    // The device frames are drawn with; none for a window system without one.
    virtual std::shared_ptr<gpu::Device> device() const { return nullptr; }
};

struct SurfaceOffer {
    std::vector<gpu::Format> formats;
    translucency::AlphaOffer alpha;
};

// A window's surface on a GPU, before it is configured.
class WindowSurface {
  public:
    virtual ~WindowSurface() = default;
    virtual SurfaceOffer offer() const = 0;
    // The drawable surface for the configuration, translucent with `alpha` when given.
    virtual base::Result<std::unique_ptr<gpu::Surface>>
    configure(const gpu::SurfaceConfig& config, const SurfaceChoice& choice,
              std::optional<translucency::AlphaMode> alpha) = 0;
};

struct GpuSetUp {
    std::shared_ptr<WindowGpu> gpu;
    std::unique_ptr<WindowSurface> surface;
};

class WindowSystem {
  public:
    virtual ~WindowSystem() = default;
    virtual base::Result<std::unique_ptr<NativeWindow>> create(const WindowAttrs& attrs) = 0;

    // A surface for `window` on a GPU already in use.
    virtual base::Result<std::unique_ptr<WindowSurface>> surface_on(WindowGpu&, NativeWindow&) {
        return base::Error::internal("no GPU for windows");
    }
    // Whether `gpu` presents to `surface`, translucently when asked.
    virtual bool serves(WindowGpu&, WindowSurface&, bool) { return false; }
    // A GPU for the window: the prewarmed one when it serves, else one opened for its surface.
    virtual base::Result<GpuSetUp> set_up_gpu(NativeWindow&, bool) {
        return base::Error::internal("no GPU for windows");
    }
    // Shows or hides the application in the task bar and pager.
    virtual void set_dock_icon(bool) {}

    // The GPU the last window set up; later and re-created windows reuse it while it lives.
    std::weak_ptr<WindowGpu> shared_gpu;
};

} // namespace quarn::window
