/*
 * Hands lists of pixel spans to the X server in two forms. set_bounding_shape() turns them into
 * rectangles that cut the window's outline, while set_blur_behind_region() stores them as a flat
 * list of numbers in a window property. Both replace what was set before and flush, so the change
 * does not wait for later requests.
 */
#include "quarn/quarn/platform/x11/window_regions.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace quarn::platform::x11 {

namespace {

// Clamping pins an out-of-range value to the nearest edge: 40000 becomes 32767, where a bare cast
// would wrap it to -25536.
short clamp_short(std::int64_t v) {
    return static_cast<short>(
        std::clamp<std::int64_t>(v, std::numeric_limits<short>::min(), std::numeric_limits<short>::max()));
}

unsigned short clamp_ushort(std::uint64_t v) {
    return static_cast<unsigned short>(
        std::min<std::uint64_t>(v, std::numeric_limits<unsigned short>::max()));
}

} // namespace

bool set_bounding_shape(Display* d, ::Window w, std::span<const system_material::Span> spans) {
    int event_base = 0, error_base = 0;
    if (!d || !XShapeQueryExtension(d, &event_base, &error_base))
        return false;
    // X rectangles hold 16-bit coordinates.
    std::vector<XRectangle> rects;
    rects.reserve(spans.size());
    for (const auto& s : spans)
        rects.push_back({clamp_short(s.x), clamp_short(s.y), clamp_ushort(s.width), clamp_ushort(s.height)});
    // YXBanded promises the server rectangles sorted by y, then x, in bands of equal top and
    // height, so the spans must arrive in that order. An empty list sets an empty shape, leaving
    // nothing of the window visible.
    XShapeCombineRectangles(d, w, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                            YXBanded);
    XFlush(d);
    return true;
}

void set_blur_behind_region(Display* d, ::Window w, std::span<const system_material::Span> spans) {
    if (!d)
        return;
    const Atom property = XInternAtom(d, "_KDE_NET_WM_BLUR_BEHIND_REGION", False);
    if (spans.empty()) {
        XDeleteProperty(d, w, property);
    } else {
        // Format 32 properties travel as longs in Xlib, whatever their width on the wire.
        std::vector<long> values;
        values.reserve(spans.size() * 4);
        for (const auto& s : spans) {
            values.push_back(s.x);
            values.push_back(s.y);
            values.push_back(static_cast<long>(s.width));
            values.push_back(static_cast<long>(s.height));
        }
        // The length counts values, not bytes: three spans give 12.
        XChangeProperty(d, w, property, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values.data()),
                        static_cast<int>(values.size()));
    }
    XFlush(d);
}

} // namespace quarn::platform::x11
