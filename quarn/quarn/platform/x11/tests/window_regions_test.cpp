// A real window's outline and blur-behind region, read back from the X server as a window
// manager or compositor would see them. Run under Xvfb.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <vector>

#include "quarn/quarn/platform/x11/window_regions.hpp"

namespace window_regions_test {

using quarn::system_material::Span;
namespace x11 = quarn::platform::x11;

// Ties the connection to the test's scope, so it is closed even when an ASSERT returns early. A
// null `d` means no server could be reached, and the destructor then has nothing to close.
struct Display_ {
    Display* d = XOpenDisplay(nullptr);
    ~Display_() {
        if (d)
            XCloseDisplay(d);
    }
};

// Returns an empty list both when the property is missing and when it holds no items, so callers
// can't tell the two apart.
std::vector<long> blur_region(Display* d, ::Window w) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_KDE_NET_WM_BLUR_BEHIND_REGION", False), 0, 1024, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data) {
        // Xlib hands back 32-bit property items as C longs, whatever the size of a long, and
        // `count` counts items rather than bytes.
        const long* v = reinterpret_cast<const long*>(data);
        out.assign(v, v + count);
        XFree(data);
    }
    return out;
}

TEST(WindowRegions, ARoundedOutlineAndTwoBlurRegionsReachTheServer) {
    Display_ x;
    ASSERT_NE(x.d, nullptr) << "no display";
    ::Window w = XCreateSimpleWindow(x.d, DefaultRootWindow(x.d), 0, 0, 200, 100, 0, 0, 0);

    std::vector<Span> outline;
    quarn::system_material::rounded_spans(0, 0, 200, 100, 12, false, outline);
    ASSERT_TRUE(x11::set_bounding_shape(x.d, w, outline));
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(x.d, w, ShapeBounding, &count, &ordering);
    ASSERT_NE(rects, nullptr);
    // The server keeps the region as it likes; compare the pixels it covers.
    long covered = 0;
    bool corner = false, centre = false;
    for (int i = 0; i < count; ++i) {
        // Adding up areas counts each pixel once, because the rectangles the server returns for a
        // region don't overlap.
        covered += long(rects[i].width) * rects[i].height;
        auto holds = [&](int px, int py) {
            return px >= rects[i].x && px < rects[i].x + rects[i].width && py >= rects[i].y &&
                   py < rects[i].y + rects[i].height;
        };
        // (199,99) is the last pixel of a 200x100 window, since the right and bottom edges are
        // exclusive. Either corner being covered fails the test.
        corner = corner || holds(0, 0) || holds(199, 99);
        centre = centre || holds(100, 50);
    }
    XFree(rects);
    long expected = 0;
    for (const Span& s : outline)
        expected += long(s.width) * s.height;
    EXPECT_EQ(covered, expected);
    // An uncut window would cover 20000 pixels, so this rules out an outline that is merely the
    // full rectangle.
    EXPECT_LT(covered, 200 * 100);
    EXPECT_FALSE(corner);
    EXPECT_TRUE(centre);

    const std::vector<Span> two = {{10, 20, 30, 40}, {50, 60, 70, 80}};
    x11::set_blur_behind_region(x.d, w, two);
    EXPECT_EQ(blur_region(x.d, w), (std::vector<long>{10, 20, 30, 40, 50, 60, 70, 80}));
    // An empty list has to undo the regions set just above.
    x11::set_blur_behind_region(x.d, w, {});
    EXPECT_TRUE(blur_region(x.d, w).empty());
    XDestroyWindow(x.d, w);
}

} // namespace window_regions_test
