#pragma once
// The window's size and pixel scale as the runtime lays out for them, and the colour the
// window's frame is cleared to before its content is drawn.

#include <array>
#include <cstdint>

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime {

// Sets the viewport (points) and the pixel scale; true when either changed. A runtime that
// follows its content's height only stores a new height while width and scale stay.
bool set_viewport(RuntimeCore& rt, float width, float height, float scale);

// A size the user or the window manager gave the window. A window fitted to its content whose
// height they changed by more than half a point is no longer fitted: it keeps the height it
// was given (until its content asks for another) and lays out again. True when the viewport
// changed as `set_viewport` tells it.
bool on_window_resized(RuntimeCore& rt, float width, float height, float scale);

// The root element's fill (its current value while it animates), opaque, encoded for a
// non-sRGB target; zeros for a transparent window, opaque black without a root.
std::array<float, 4> root_clear_color(const RuntimeCore& rt, bool transparent, bool srgb_target);

// 1 dark, 0 light, 2 undecided (a transparent window, no root, or a fill at most half opaque).
std::uint8_t root_background_is_dark(const RuntimeCore& rt, bool transparent);

} // namespace quarn::runtime
