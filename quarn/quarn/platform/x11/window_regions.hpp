#pragma once
// A window's outline and its blur-behind region on X11, both made of pixel spans: the Shape
// extension's bounding region rounds a transparent undecorated window's corners, and
// _KDE_NET_WM_BLUR_BEHIND_REGION names the system-material regions a compositor such as KWin
// blurs (elsewhere they stay plain translucency).

#include <X11/Xlib.h>

#include <span>

#include "quarn/quarn/system_material/spans.hpp"

namespace quarn::platform::x11 {

// Sets the window's bounding shape to the spans; false without the Shape extension.
bool set_bounding_shape(Display* d, ::Window w, std::span<const system_material::Span> spans);
// Writes the blur-behind region (x, y, width, height per span, in pixels); an empty region
// removes the property.
void set_blur_behind_region(Display* d, ::Window w, std::span<const system_material::Span> spans);

} // namespace quarn::platform::x11
