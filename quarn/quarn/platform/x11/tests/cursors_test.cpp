// The pointer a window shows, read back from the X server with XFixes as the screen shows it:
// theme cursors by name and size, picture cursors pixel by pixel, the hidden pointer, and a
// picture too large to be a cursor. Run under Xvfb.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quarn/quarn/platform/x11/cursors.hpp"
#include "quarn/quarn/testing/png_image.hpp"

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace cursors_test {

namespace x11 = quarn::platform::x11;
using quarn::cursor::Cursor;

// Each test opens its own Screen, shows cursors on its window through x11::Cursors, and reads the
// result back with shown(), so the checks rest on the server's answer. The pointer has to stay
// over that window, because XFixes reports whichever cursor is displayed at the moment. Expected
// values come from Xcursor's own theme lookup, from pixels worked out by hand, or from an earlier
// Shown. Pixels and names tell whether two cursors look alike, while serials tell whether they are
// the same server cursor.
struct Shown {
    std::string name;
    unsigned width = 0, height = 0, xhot = 0, yhot = 0;
    unsigned long serial = 0;
    std::vector<std::uint32_t> argb; // premultiplied
};

// A mapped window with the pointer over it.
struct Screen {
    // Null when no display can be opened; a test must check this before it calls shown().
    Display* d = XOpenDisplay(nullptr);
    ::Window w = 0;
    Screen() {
        if (!d)
            return;
        w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
        XMapWindow(d, w);
        XSync(d, False);
        // With no source window the move is unconditional, and 50,50 counts from the corner of w,
        // so it lands inside the 200 × 100 window.
        XWarpPointer(d, 0, w, 0, 0, 0, 0, 50, 50);
        XSync(d, False);
    }
    ~Screen() {
        if (d)
            XCloseDisplay(d);
    }
    Shown shown() {
        XSync(d, False);
        Shown s;
        XFixesCursorImage* img = XFixesGetCursorImage(d);
        // The Shown returned here has zero sizes and no pixels, so callers check the size or
        // emptiness before indexing argb.
        if (!img)
            return s;
        s = {img->name ? img->name : "", img->width, img->height, img->xhot, img->yhot,
             img->cursor_serial,         {}};
        // XFixes hands over each pixel in an unsigned long, which may be 64 bits wide; the cast
        // keeps the low 32 that hold the ARGB value.
        for (std::size_t i = 0; i < std::size_t(img->width) * img->height; ++i)
            s.argb.push_back(std::uint32_t(img->pixels[i]));
        XFree(img);
        return s;
    }
};

Cursor picture(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> rgba, float hot_x, float hot_y) {
    auto bytes = quarn::testing::png_bytes({w, h, quarn::testing::Channels::Rgba, rgba, 0});
    EXPECT_TRUE(bytes.ok());
    return Cursor::of_image(
        {std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)), hot_x, hot_y});
}

TEST(Cursors, NamedKindsShowTheThemesCursorsAtTheDesktopsSize) {
    Screen s;
    ASSERT_NE(s.d, nullptr) << "no display";
    // Declared after the Screen, so it is destroyed before the display it was given is closed.
    x11::Cursors cursors(s.d);
    const char* theme = XcursorGetTheme(s.d);
    const int size = XcursorGetDefaultSize(s.d);
    for (std::uint8_t kind : {Cursor::Arrow, Cursor::PointingHand, Cursor::IBeam, Cursor::OpenHand,
                              Cursor::ClosedHand, Cursor::NotAllowed, Cursor::Move, Cursor::ResizeLeftRight,
                              Cursor::ResizeUpDown, Cursor::Crosshair}) {
        cursors.show(s.w, Cursor::of(kind), 1);
        const Shown got = s.shown();
        // The theme's picture for the first of the kind's names it has.
        std::string name;
        XcursorImage* want = nullptr;
        // The order of the names matters: the search stops at the first one the theme can load.
        for (const char* n : x11::Cursors::names(kind))
            if ((want = XcursorLibraryLoadImage(n, theme, size))) {
                name = n;
                break;
            }
        ASSERT_NE(want, nullptr) << "the test display's theme (" << (theme ? theme : "default")
                                 << ") has no cursor for kind " << int(kind);
        EXPECT_EQ(got.name, name) << int(kind);
        EXPECT_EQ(got.width, want->width) << name;
        EXPECT_EQ(got.height, want->height) << name;
        EXPECT_EQ(got.xhot, want->xhot) << name;
        EXPECT_EQ(got.yhot, want->yhot) << name;
        XcursorImageDestroy(want);
    }

    cursors.show(s.w, Cursor::of(Cursor::PointingHand), 1);
    const Shown hand = s.shown();
    cursors.show(s.w, Cursor::of(Cursor::IBeam), 1);
    const Shown text = s.shown();
    cursors.show(s.w, Cursor::of(Cursor::PointingHand), 1);
    const Shown again = s.shown();
    EXPECT_NE(hand.argb, text.argb);
    // A second cursor built from the same picture would match in pixels but carry a new serial, so
    // this line is the one that proves reuse.
    EXPECT_EQ(hand.serial, again.serial) << "the same cursor, made once";
    EXPECT_EQ(hand.argb, again.argb);
}

TEST(Cursors, APictureShowsItsPixelsAndHotSpotAtTheWindowsScale) {
    Screen s;
    ASSERT_NE(s.d, nullptr) << "no display";
    x11::Cursors cursors(s.d);
    // 32 × 32, drawn for scale 2: opaque red on the left, half-covered blue on the right.
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            for (std::uint8_t v : x < 16 ? std::vector<std::uint8_t>{255, 0, 0, 255}
                                         : std::vector<std::uint8_t>{0, 0, 255, 128})
                rgba.push_back(v);
    const Cursor c = picture(32, 32, rgba, 4, 6);
    struct Case {
        float scale;
        unsigned side, xhot, yhot;
    };
    // The hot spot is given in unscaled units: at scale 2 the 4,6 becomes 8,12 and all 32 pixels
    // stay; at scale 1 the side halves to 16 and the hot spot stays 4,6.
    for (const Case k : {Case{2, 32, 8, 12}, Case{1, 16, 4, 6}}) {
        cursors.show(s.w, c, k.scale);
        const Shown got = s.shown();
        ASSERT_EQ(got.width, k.side) << k.scale;
        ASSERT_EQ(got.height, k.side) << k.scale;
        EXPECT_EQ(got.xhot, k.xhot) << k.scale;
        EXPECT_EQ(got.yhot, k.yhot) << k.scale;
        EXPECT_EQ(got.argb[0], 0xffff0000u) << k.scale;
        // The top row's last pixel: blue 255 × 128 / 255 is 128, or 0x80, beside an alpha of 0x80.
        EXPECT_EQ(got.argb[k.side - 1], 0x80000080u) << k.scale << ": premultiplied";
        // The bottom row's first pixel, index 31 × 32 = 992 at scale 2.
        EXPECT_EQ(got.argb[(k.side - 1) * k.side], 0xffff0000u) << k.scale;
    }
    EXPECT_EQ(cursors.images().size(), 2u);
}

TEST(Cursors, HiddenIsTransparentAndATooLargePictureIsTheArrowWithOneMessage) {
    Screen s;
    ASSERT_NE(s.d, nullptr) << "no display";
    x11::Cursors cursors(s.d);
    cursors.show(s.w, Cursor::of(Cursor::Hidden), 1);
    const Shown hidden = s.shown();
    // Without this, an empty read would pass the loop below unchecked.
    ASSERT_FALSE(hidden.argb.empty());
    for (std::uint32_t p : hidden.argb)
        EXPECT_EQ(p, 0u);

    cursors.show(s.w, Cursor::of(Cursor::Arrow), 1);
    const Shown arrow = s.shown();
    // One pixel over the limit in width alone.
    const Cursor wide = picture(257, 10, std::vector<std::uint8_t>(257 * 10 * 4, 255), 0, 0);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        // The I-beam in between makes sure the arrow read next comes from showing the wide
        // picture, not from the round before.
        cursors.show(s.w, Cursor::of(Cursor::IBeam), 1);
        cursors.show(s.w, wide, 1);
        const Shown got = s.shown();
        EXPECT_EQ(got.serial, arrow.serial);
        EXPECT_EQ(got.name, arrow.name);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    // Comparing the whole captured text proves that three showings gave one message; the byte
    // count is that of the encoded PNG, not of its pixels.
    EXPECT_EQ(said, "quarn: cursor image (" + std::to_string(wide.image.bytes->size()) +
                        " bytes) shows the arrow instead: 257×10 px is over the 256 px limit\n");
}

} // namespace cursors_test
