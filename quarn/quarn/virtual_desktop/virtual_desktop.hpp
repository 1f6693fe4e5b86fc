#pragma once
// The displays of a headless run. With no screen, a program's windows still ask where a new
// window opens, which display holds a point and where a placement puts a window; these answers
// come from a fixed set of virtual displays built from the tooling options and the script, so
// a run comes out the same on every machine.
//
// One global point space holds display frames, the script's pointer and placements. A display's
// pixel rectangle is its frame, origin and size, times its own scale: displays of different
// scales share no pixel grid, and none is forced on them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json/value.hpp"
#include "base/result.hpp"
#include "quarn/quarn/window/placement.hpp"

namespace quarn::virtual_desktop {

using PixelPoint = std::pair<std::int32_t, std::int32_t>;

struct VirtualDisplay {
    double x = 0, y = 0, width = 0, height = 0; // global points; the size is above 0
    double scale = 2;                           // finite, above 0
    std::uint32_t id = 1;
    bool primary = false;

    // x0, y0, x1, y1 in the display's own pixels.
    std::array<double, 4> pixel_rect() const;
};

// A display as the window-running code is told of it.
struct DisplayInfo {
    std::string name = "headless";
    std::optional<std::string> detail; // always absent here
    std::pair<std::int32_t, std::int32_t> position;
    std::pair<std::uint32_t, std::uint32_t> size;
    double scale = 2;
    bool primary = false;
};

class VirtualDesktop {
  public:
    // One display of 1920 × 1080 pixels at scale 2, the primary, id 1.
    VirtualDesktop();
    // `displays` must not be empty.
    explicit VirtualDesktop(std::vector<VirtualDisplay> displays,
                            std::optional<std::pair<double, double>> pointer = std::nullopt);

    // From the script document (none, or an event array: the default display), a default size
    // in points replacing the 1920 × 1080 pixels, and the run's scale. Errors are the messages
    // a run ends with.
    static base::Result<VirtualDesktop>
    from_script(const base::json::Value* script, std::optional<std::pair<double, double>> size, double scale);

    const std::vector<VirtualDisplay>& list() const { return displays_; }
    const std::optional<std::pair<double, double>>& pointer() const { return pointer_; }
    // The first display marked primary, else the first.
    const VirtualDisplay& primary() const;

    // The first display holding the pixel point in both its point frame and its pixel
    // rectangle, else the first holding it in pixels, else the primary; no point: the primary.
    const VirtualDisplay& display_at(std::optional<PixelPoint> px) const;
    // The pixel point in global points, through the display holding it.
    window::Point to_points(PixelPoint px) const;
    // A new window's frame: at the pixel point, or centred on the primary display with its
    // origin rounded half away from zero.
    window::Rect open_at(std::optional<PixelPoint> px, std::pair<float, float> size) const;
    // Where a placement request puts a window of this size: the display's id and the frame.
    std::pair<std::uint32_t, window::Rect> place(const window::Placement& placement, float width,
                                                 float height) const;
    std::vector<DisplayInfo> displays() const;

  private:
    std::vector<VirtualDisplay> displays_;
    std::optional<std::pair<double, double>> pointer_;
};

// One member of a script's "displays" at `index`; the run's scale stands in for a missing one.
base::Result<VirtualDisplay> read_display(const base::json::Value& member, std::size_t index, double scale);

} // namespace quarn::virtual_desktop
