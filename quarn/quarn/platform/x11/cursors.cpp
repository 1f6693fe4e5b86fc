/*
 * Turns a framework cursor into an X cursor handle and sets it on a window. `get` picks one of
 * three routes: the hidden pointer, a picture through the image cache, or a named kind that tries
 * the theme's names and then the server's cursor font. Named and hidden cursors are made on first
 * use and kept in one array indexed by kind, where 0 means not made yet. Routes that can't deliver
 * fall back to the arrow. The display must stay open as long as cursors are made or freed, unless
 * `abandon` is called.
 */
#include "quarn/quarn/platform/x11/cursors.hpp"

#include <memory>

// Last: X11 defines macros with common names (None, Status).
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>

namespace quarn::platform::x11 {
namespace {

using CursorKind = cursor::Cursor;

// The CSS names current themes use first, then the X core names older themes and the server's
// own cursor font know.
constexpr const char* THEME_ARROW[] = {"default", "left_ptr"};
constexpr const char* THEME_POINTING_HAND[] = {"pointer", "hand2"};
constexpr const char* THEME_I_BEAM[] = {"text", "xterm"};
constexpr const char* THEME_OPEN_HAND[] = {"grab", "openhand", "hand1"};
constexpr const char* THEME_CLOSED_HAND[] = {"grabbing", "closedhand", "fleur"};
constexpr const char* THEME_NOT_ALLOWED[] = {"not-allowed", "crossed_circle", "X_cursor"};
constexpr const char* THEME_MOVE[] = {"move", "fleur"};
constexpr const char* THEME_RESIZE_LEFT_RIGHT[] = {"col-resize", "ew-resize", "sb_h_double_arrow"};
constexpr const char* THEME_RESIZE_UP_DOWN[] = {"row-resize", "ns-resize", "sb_v_double_arrow"};
constexpr const char* THEME_CROSSHAIR[] = {"crosshair", "cross"};
constexpr const char* THEME_RESIZE_TOP[] = {"n-resize", "top_side"};
constexpr const char* THEME_RESIZE_BOTTOM[] = {"s-resize", "bottom_side"};
constexpr const char* THEME_RESIZE_LEFT[] = {"w-resize", "left_side"};
constexpr const char* THEME_RESIZE_RIGHT[] = {"e-resize", "right_side"};
constexpr const char* THEME_RESIZE_TOP_LEFT[] = {"nw-resize", "top_left_corner"};
constexpr const char* THEME_RESIZE_TOP_RIGHT[] = {"ne-resize", "top_right_corner"};
constexpr const char* THEME_RESIZE_BOTTOM_LEFT[] = {"sw-resize", "bottom_left_corner"};
constexpr const char* THEME_RESIZE_BOTTOM_RIGHT[] = {"se-resize", "bottom_right_corner"};

// The server's cursor font, when the theme has none of the names.
unsigned core_shape(std::uint8_t kind) {
    // The font has fewer shapes than there are kinds, so the closed hand and move share one;
    // whatever isn't listed, the arrow included, gets the left pointer.
    switch (kind) {
    case CursorKind::PointingHand:
        return XC_hand2;
    case CursorKind::IBeam:
        return XC_xterm;
    case CursorKind::OpenHand:
        return XC_hand1;
    case CursorKind::ClosedHand:
    case CursorKind::Move:
        return XC_fleur;
    case CursorKind::NotAllowed:
        return XC_X_cursor;
    case CursorKind::ResizeLeftRight:
        return XC_sb_h_double_arrow;
    case CursorKind::ResizeUpDown:
        return XC_sb_v_double_arrow;
    case CursorKind::Crosshair:
        return XC_crosshair;
    case CursorKind::ResizeTop:
        return XC_top_side;
    case CursorKind::ResizeBottom:
        return XC_bottom_side;
    case CursorKind::ResizeLeft:
        return XC_left_side;
    case CursorKind::ResizeRight:
        return XC_right_side;
    case CursorKind::ResizeTopLeft:
        return XC_top_left_corner;
    case CursorKind::ResizeTopRight:
        return XC_top_right_corner;
    case CursorKind::ResizeBottomLeft:
        return XC_bottom_left_corner;
    case CursorKind::ResizeBottomRight:
        return XC_bottom_right_corner;
    default:
        return XC_left_ptr;
    }
}

// The header holds the display as `void*`, so its users don't pull in Xlib's macros.
Display* cursor_display(void* d) { return static_cast<Display*>(d); }

using XcursorImagePtr = std::unique_ptr<XcursorImage, decltype(&XcursorImageDestroy)>;

// Xcursor wants premultiplied ARGB.
cursor::ImageCache::Made make_cursor(Display* d, const cursor::CursorPixels& px) {
    // The smart pointer frees the client-side image on every way out; the cursor made from it
    // lives on the server and doesn't need it.
    XcursorImagePtr img(XcursorImageCreate(int(px.width), int(px.height)), &XcursorImageDestroy);
    if (!img)
        return base::Error::internal("couldn't allocate a cursor image");
    img->xhot = px.hot_x;
    img->yhot = px.hot_y;
    // Reads four bytes a pixel, so `px.rgba` must hold width × height × 4 bytes.
    for (std::size_t i = 0; i < std::size_t(px.width) * px.height; ++i) {
        const std::uint32_t a = px.rgba[i * 4 + 3];
        // Adding 127 rounds to the nearest value instead of down: a channel of 101 at alpha 128
        // gives 13055 / 255 = 51, where plain division would give 50.
        auto pre = [&](int c) { return (std::uint32_t(px.rgba[i * 4 + c]) * a + 127) / 255; };
        img->pixels[i] = (a << 24) | (pre(0) << 16) | (pre(1) << 8) | pre(2);
    }
    const ::Cursor c = XcursorImageLoadCursor(d, img.get());
    if (!c)
        return base::Error::internal("the X server refused the cursor");
    // Never 0 here, which lets `get` read 0 as no cursor.
    return std::uint64_t(c);
}

} // namespace

// The release callback captures the display pointer itself and not `this`, so it doesn't depend on
// the members of this object.
Cursors::Cursors(void* display)
    : display_(display),
      images_([display](std::uint64_t c) { XFreeCursor(cursor_display(display), ::Cursor(c)); }) {}

// After `abandon` the array is all zeros, so this loop makes no X calls on a closed connection.
Cursors::~Cursors() {
    for (unsigned long c : named_)
        if (c)
            XFreeCursor(cursor_display(display_), c);
}

// With the handles forgotten, a later `get` would try to make cursors again on the closed
// connection, so none may follow.
void Cursors::abandon() {
    named_.fill(0);
    images_.abandon();
}

// The spans point at constant arrays with static lifetime, so callers may keep them.
std::span<const char* const> Cursors::names(std::uint8_t kind) {
    switch (kind) {
    case CursorKind::Arrow:
        return THEME_ARROW;
    case CursorKind::PointingHand:
        return THEME_POINTING_HAND;
    case CursorKind::IBeam:
        return THEME_I_BEAM;
    case CursorKind::OpenHand:
        return THEME_OPEN_HAND;
    case CursorKind::ClosedHand:
        return THEME_CLOSED_HAND;
    case CursorKind::NotAllowed:
        return THEME_NOT_ALLOWED;
    case CursorKind::Move:
        return THEME_MOVE;
    case CursorKind::ResizeLeftRight:
        return THEME_RESIZE_LEFT_RIGHT;
    case CursorKind::ResizeUpDown:
        return THEME_RESIZE_UP_DOWN;
    case CursorKind::Crosshair:
        return THEME_CROSSHAIR;
    case CursorKind::ResizeTop:
        return THEME_RESIZE_TOP;
    case CursorKind::ResizeBottom:
        return THEME_RESIZE_BOTTOM;
    case CursorKind::ResizeLeft:
        return THEME_RESIZE_LEFT;
    case CursorKind::ResizeRight:
        return THEME_RESIZE_RIGHT;
    case CursorKind::ResizeTopLeft:
        return THEME_RESIZE_TOP_LEFT;
    case CursorKind::ResizeTopRight:
        return THEME_RESIZE_TOP_RIGHT;
    case CursorKind::ResizeBottomLeft:
        return THEME_RESIZE_BOTTOM_LEFT;
    case CursorKind::ResizeBottomRight:
        return THEME_RESIZE_BOTTOM_RIGHT;
    default:
        return {};
    }
}

// A kind out of range, or one without names, becomes the arrow before the array is indexed. This
// keeps the index in bounds and keeps an arrow from being stored in the slot of the hidden
// pointer.
unsigned long Cursors::named(std::uint8_t kind) {
    if (kind >= named_.size() || names(kind).empty())
        kind = CursorKind::Arrow;
    unsigned long& c = named_[kind];
    if (c)
        return c;
    // `c` refers to the array entry, so the assignment in the condition also caches the cursor. A
    // failed load leaves 0 there and the next name is tried.
    for (const char* name : names(kind))
        if ((c = XcursorLibraryLoadCursor(cursor_display(display_), name)))
            return c;
    // The fallback is cached as well, so a kind the theme lacks is searched for once and not on
    // every call.
    return c = XCreateFontCursor(cursor_display(display_), core_shape(kind));
}

// A 1 by 1 transparent picture: the pointer stays over the window but shows nothing.
unsigned long Cursors::hidden() {
    // Shares the array with the named kinds, so the destructor frees it along with them.
    unsigned long& c = named_[CursorKind::Hidden];
    if (c)
        return c;
    cursor::CursorPixels px{1, 1, 0, 0, {0, 0, 0, 0}};
    const cursor::ImageCache::Made made = make_cursor(cursor_display(display_), px);
    // The entry stays 0 after a failure, so the next call tries again; the arrow returned here is
    // cached only under its own kind.
    if (!made)
        return named(CursorKind::Arrow);
    return c = *made;
}

// `scale` matters only for pictures; named cursors are loaded without it. The returned handle
// stays owned by this object, so callers must not free it.
unsigned long Cursors::get(const cursor::Cursor& c, float scale) {
    if (c.tag == CursorKind::Hidden)
        return hidden();
    if (c.tag != CursorKind::Image)
        return named(c.tag);
    const std::uint64_t made = images_.load(c.image, scale, [&](const cursor::CursorPixels& px) {
        return make_cursor(cursor_display(display_), px);
    });
    return made ? made : named(CursorKind::Arrow);
}

void Cursors::show(unsigned long window, const cursor::Cursor& c, float scale) {
    // Xlib only queues this request; without the flush the pointer could keep its old shape until
    // something else sends the queue.
    XDefineCursor(cursor_display(display_), window, get(c, scale));
    XFlush(cursor_display(display_));
}

} // namespace quarn::platform::x11
