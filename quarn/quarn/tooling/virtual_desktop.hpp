#pragma once
// The desktop a tooling run's windows live on: displays with an origin and size in device
// pixels and a scale, the first one primary. Windows are rects in points, as on a real
// desktop, so placements and sizes mean the same with and without a screen.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quarn/quarn/window/placement.hpp"

namespace quarn::tooling {

struct VirtualDisplay {
    std::uint32_t number = 0;
    std::int32_t x = 0, y = 0;           // origin, device pixels
    std::uint32_t width = 0, height = 0; // device pixels
    float scale = 1;                     // pixels per point
    // The display in points: its pixel rect divided by its own scale.
    window::Rect points() const;
};

class VirtualDesktop {
  public:
    // One 1440 × 900 point display at scale 2 when none are given.
    explicit VirtualDesktop(std::vector<VirtualDisplay> displays = {});

    const std::vector<VirtualDisplay>& displays() const { return displays_; }
    // The display holding a device-pixel position, else the primary one.
    const VirtualDisplay& display_at(std::optional<std::pair<std::int32_t, std::int32_t>> px) const;
    // A window's rect: at the position (converted to points on its display), or the size
    // centred on the primary display with its origin rounded.
    window::Rect open_at(std::optional<std::pair<std::int32_t, std::int32_t>> px,
                         std::pair<float, float> size) const;
    // Where a placement puts a window of this size, and on which display.
    std::pair<std::uint32_t, window::Rect> place(const window::Placement& placement, float width,
                                                 float height) const;
    // A device-pixel point in points on the display holding it.
    window::Point to_points(std::pair<std::int32_t, std::int32_t> px) const;

  private:
    std::vector<VirtualDisplay> displays_;
};

} // namespace quarn::tooling
