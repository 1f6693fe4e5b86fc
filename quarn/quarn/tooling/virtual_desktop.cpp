/*
 * Answers questions about a set of displays kept in device pixels, each with its own scale, and
 * gives its results in points. The constructor makes sure there is at least one display, and the
 * later methods rely on that when they take the first as primary. A pixel position goes through
 * display_at to find its display, and to_points and open_at build on that choice.
 */
#include "quarn/quarn/tooling/virtual_desktop.hpp"

#include <cmath>

namespace quarn::tooling {

window::Rect VirtualDisplay::points() const {
    return {float(x) / scale, float(y) / scale, float(width) / scale, float(height) / scale};
}

VirtualDesktop::VirtualDesktop(std::vector<VirtualDisplay> displays) : displays_(std::move(displays)) {
    if (displays_.empty())
        displays_.push_back({0, 0, 0, 2880, 1800, 2});
}

const VirtualDisplay&
VirtualDesktop::display_at(std::optional<std::pair<std::int32_t, std::int32_t>> px) const {
    // Right and bottom edges are exclusive, so a shared edge belongs to one neighbour only. The
    // 64-bit sums keep a far-off display from overflowing.
    if (px)
        for (const auto& d : displays_)
            if (px->first >= d.x && px->second >= d.y && px->first < d.x + std::int64_t(d.width) &&
                px->second < d.y + std::int64_t(d.height))
                return d;
    // A position on no display is measured from the primary, with its scale.
    return displays_.front();
}

window::Rect VirtualDesktop::open_at(std::optional<std::pair<std::int32_t, std::int32_t>> px,
                                     std::pair<float, float> size) const {
    if (px) {
        const window::Point p = to_points(*px);
        return {p.x, p.y, size.first, size.second};
    }
    const window::Rect d = displays_.front().points();
    return {std::round(d.x + (d.w - size.first) / 2), std::round(d.y + (d.h - size.second) / 2), size.first,
            size.second};
}

std::pair<std::uint32_t, window::Rect> VirtualDesktop::place(const window::Placement& placement, float width,
                                                             float height) const {
    std::vector<window::Screen> screens;
    for (const auto& d : displays_)
        screens.push_back({d.number, d.points()});
    // The virtual pointer rests at the primary display's top-left corner.
    const window::Point pointer{screens.front().frame.x, screens.front().frame.y};
    const window::Rect frame = *window::place_frame(screens, pointer, placement, width, height);
    // Stays the primary's number when no screen holds the frame's top-left corner.
    std::uint32_t number = screens.front().number;
    for (const auto& s : screens)
        if (window::screen_holds(s, {frame.x, frame.y})) {
            number = s.number;
            break;
        }
    return {number, frame};
}

window::Point VirtualDesktop::to_points(std::pair<std::int32_t, std::int32_t> px) const {
    const VirtualDisplay& d = display_at(px);
    const window::Rect o = d.points();
    // With a display at x = 2880 and scale 2, pixel 3000 gives 1440 + 120 / 2 = 1500.
    return {o.x + float(px.first - d.x) / d.scale, o.y + float(px.second - d.y) / d.scale};
}

} // namespace quarn::tooling
