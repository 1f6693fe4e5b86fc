#pragma once
// The sizes and frames a window host works out before it asks the window system for them:
// a requested content size within the window's bounds, the frame a size or centring request
// gives, the content-fitted launch size, and a headless run's size in points.

#include <optional>
#include <utility>

#include "quarn/quarn/window/options.hpp"
#include "quarn/quarn/window/placement.hpp"

namespace quarn::window {

using SizePt = std::pair<float, float>;

// A requested content size raised to the window's minimum (the options', else the
// application's, else 420 × 400, never above the maximum) and lowered to its maximum.
SizePt clamp_content_size(SizePt requested, const WindowOptions& options, std::optional<SizePt> app_min);

// The window's outer frame after a size or centring request, before the pixel snap. `frame`
// is where the window is (or where its running animation heads), `visible` its screen's
// usable area, `outer` the outer size the new content size needs (none: keep the frame's).
// A centred window sits a quarter of the free height from the top; an uncentred one keeps
// its origin but is pushed back inside the farther of the screen's edge and its own old edge.
Rect request_frame(Rect frame, Rect visible, std::optional<SizePt> outer, bool centre);

// The launch size of a window that fits its content: the initial width and the measured
// height, at least the lower bound (the options' minimum, else the application's, else
// 420 × 0) and at most the options' maximum.
SizePt fit_content(SizePt initial, float measured_height, const WindowOptions& options,
                   std::optional<SizePt> app_min);

// A headless run's default window size in points: the options' pixel size over `--scale`
// (2 when absent).
std::optional<SizePt> headless_size(const WindowOptions& options, std::optional<float> scale);

} // namespace quarn::window
