#pragma once
// One window on a desktop that has no window server, as the window stack sees it: where it is,
// how it stacks, the requests it makes of the desktop, and the input and answers routed to it.
// The desktop compositor makes one per window of the application.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "quarn/geometry/geometry.hpp"
#include "quarn/quarn/tooling/ev.hpp"
#include "quarn/quarn/tooling/tree_window.hpp"
#include "quarn/quarn/virtual_desktop/virtual_desktop.hpp"

namespace quarn::gpu {
class Device;
class Texture;
} // namespace quarn::gpu

namespace quarn::desktop {

using geometry::Point;
using geometry::Rect;

// What a window asked of the stack while it carried out its requests.
struct Asked {
    bool raise = false;
    bool make_key = false;
};

// Where a window draws one frame: a texture of its own (RGBA8, sRGB) that it fills with
// premultiplied colour, the frame's time and step, and what the frame has cost so far.
struct WindowTarget {
    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<gpu::Texture> texture;
    std::uint32_t width = 0, height = 0; // pixels
    double t = 0;                        // seconds
    double step = 0;                     // seconds
    double cpu_ms = 0;
};

// What reopening the application needs to know of a window.
struct ReopenSummary {
    std::optional<std::uint64_t> hidden_at; // a window hidden later has a larger stamp
    bool eligible = false;
    bool visible = false;
    bool first_choice = false;
    bool main = false;
};

class DesktopWindow {
  public:
    virtual ~DesktopWindow() = default;

    virtual std::string key() const = 0;
    // Global points.
    virtual Rect frame() const = 0;
    virtual bool is_visible() const = 0;
    // Never hit by the pointer, never key.
    virtual bool passes_pointer() const = 0;
    // Stays above ordinary windows.
    virtual bool floats() const = 0;
    // Points.
    virtual float corner_radius() const = 0;
    virtual bool has_shadow() const = 0;
    // Every pixel it draws is opaque (it isn't a transparent window): the desktop then copies
    // its inside instead of blending it over the shadow.
    virtual bool is_opaque() const { return false; }
    // Device features its drawing needs (the renderer's feature bits).
    virtual std::uint64_t gpu_features() const { return 0; }
    // Opens it on the desktop: its requested position and size become its frame.
    virtual void place_on(const virtual_desktop::VirtualDesktop&) {}
    // Its motion trace, written to `path` on the run's clock at `fps`, drawn at `scale`.
    virtual void start_trace(const std::string& /*path*/, double /*fps*/, float /*scale*/, bool /*all*/) {}

    // Carries out the queued requests (placements, moves, showing and hiding, menus) at time t.
    virtual Asked service_requests(const virtual_desktop::VirtualDesktop& desktop, double t) = 0;
    virtual bool has_pending_requests() const = 0;
    // Pending work, or fonts that arrived since its last layout.
    virtual bool needs_step() const = 0;
    // One frame step of `dt` seconds.
    virtual void step(double dt) = 0;
    // Whether its root background is dark; none when that can't be told.
    virtual std::optional<bool> background_darkness() const = 0;

    virtual void set_active(bool active) = 0;
    // One script event at a window-local point.
    virtual void replay_script_event(const tooling::Ev& event, Point local) = 0;
    virtual void pointer_left() = 0;
    // The window-local point of the element with this key.
    virtual std::optional<Point> point_of_key(std::string_view key) = 0;
    // Where the pointer is in the window; none when it is outside.
    virtual std::optional<Point> pointer_position() const = 0;
    // Through the window's global shortcuts; an error when none takes it.
    virtual base::Result<void> deliver_chord(const tooling::kind::Chord& chord) = 0;

    virtual ReopenSummary summary() const = 0;
    // True when the window handled the reopen itself.
    virtual bool reopen(bool has_visible_windows) = 0;
    // What the window does when nobody handled a reopen and it was chosen.
    virtual Asked reopen_default() = 0;

    virtual base::Result<void> menu_pick(std::string_view id) = 0;
    virtual bool has_popup_menu() const = 0;
    // An item id, or none for a cancel.
    virtual base::Result<void> answer_popup_menu(const std::optional<std::string>& id) = 0;
    virtual bool has_file_dialog() const = 0;
    // A path, or none for a cancel.
    virtual base::Result<void> answer_file_dialog(const std::optional<std::string>& path) = 0;

    // Draws its current frame into the target.
    virtual void render(const WindowTarget&) {}
    // Its --tree document at time t, listing the desktop's windows.
    virtual std::string tree_json(double /*t*/, const std::vector<tooling::TreeWindow>& /*windows*/) {
        return "{}";
    }
    // Its trace line for the frame at `t_ms` that cost `cpu_ms`.
    virtual void trace_frame(double /*t_ms*/, double /*cpu_ms*/) {}
    // A line for standard error at the end of the run.
    virtual std::optional<std::string> closing_note() { return std::nullopt; }
};

} // namespace quarn::desktop
