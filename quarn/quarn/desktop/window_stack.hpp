#pragma once
// The small window manager of a desktop without a window server: the stacking order, the key
// window and whether the application is active, hit tests against the windows, and the
// windows' requests of each other carried out until they are quiet. Floating windows always
// stack above ordinary ones; the key window is always visible and takes the pointer.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "quarn/quarn/desktop/desktop_window.hpp"

namespace quarn::desktop {

// Passes over the windows' requests in one settle before the rest wait a frame.
inline constexpr int SETTLE_PASSES = 8;

struct WindowStack {
    std::vector<std::unique_ptr<DesktopWindow>> windows; // a window is named by its index
    std::vector<std::size_t> order;                      // bottom first
    std::optional<std::size_t> key;
    bool active = true;
    std::optional<std::size_t> hover;   // the window that has the pointer
    std::optional<std::size_t> capture; // the window that took the last press
    std::optional<std::size_t> drag;    // the window under a file drag
    Point origin;                       // of the output, global points
    float scale = 2;
    Point press_point; // the last press, output points
    // Where a settle that did not come to rest says so; standard error unless replaced.
    std::function<void(std::string_view)> note;

    // Stacks the windows in list order, floating ones above, and makes the topmost window that
    // can be key the key window, telling it when the application is active.
    explicit WindowStack(std::vector<std::unique_ptr<DesktopWindow>> list, Point output_origin = {},
                         float output_scale = 2);

    DesktopWindow& at(std::size_t i) const { return *windows[i]; }
    // Visible and not letting the pointer through.
    bool can_be_key(std::size_t i) const;
    // The frame origin in output points, on the output's pixel grid: what hit tests and
    // window-local points use, so both match the pixels drawn.
    Point snapped_origin(std::size_t i) const;
    Point to_local(std::size_t i, Point output) const;
    // To the top of its layer: floating windows stay above ordinary ones.
    void raise(std::size_t i);
};

// The topmost visible window under the output point that takes the pointer.
std::optional<std::size_t> window_at(const WindowStack& stack, Point p);
// Raises a visible window (floating ones stay above) and makes it key when it can be.
void raise_and_focus(WindowStack& stack, std::size_t i, bool raise, bool make_key);
// Carries out the windows' requests at t until none is left, at most 8 passes; the key window
// and the pointer state are repaired after each.
void settle(WindowStack& stack, const virtual_desktop::VirtualDesktop& desktop, double t);
// The output point of the element with this key: the key window's first, then from the top.
base::Result<Point> key_target_point(const WindowStack& stack, std::string_view key);

} // namespace quarn::desktop
