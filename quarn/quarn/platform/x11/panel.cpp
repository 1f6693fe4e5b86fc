/*
 * Runs an overlay window through Xlib: its window-manager properties, its click-through region,
 * its fades and its pointer state. Show, hide, poll, press and set_regions change shown_ or
 * input_, and apply_input then derives the input region from them, sending it only when it differs
 * from the last one applied. Fades are not timed here: fade_to records one, and the caller steps
 * it with tick for as long as tick returns a time. Each show or hide raises the visibility
 * generation before its fade starts, so a fade's end can be matched to the request that began it.
 */
#include "quarn/quarn/platform/x11/panel.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

// Last: X11 defines macros with common names (None, Status).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace quarn::platform::x11 {

namespace {

using window::panel::InputMode;
using window::panel::Pos;
using window::panel::Region;

// Fades step at about the display rate.
constexpr auto FADE_STEP = std::chrono::milliseconds(16);

// The environment is read once, at the first call, so a later change has no effect. Any value
// turns tracing on, even an empty one.
bool tracing() {
    static const bool on = std::getenv("QUARN_OVERLAY_TRACE_INPUT") != nullptr;
    return on;
}

// False has the server create the atom when nobody has used the name yet, instead of returning
// None.
Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

// Replaces the property's whole list. Xlib takes format 32 data as an array of C longs, even where
// a long has 64 bits, so the Atom array can be passed as it is.
void set_atoms(Display* d, ::Window w, const char* property, std::initializer_list<const char*> names) {
    std::vector<Atom> atoms;
    for (const char* n : names)
        atoms.push_back(atom(d, n));
    XChangeProperty(d, w, atom(d, property), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
}

void set_cardinal(Display* d, ::Window w, const char* property, unsigned long value) {
    // Must be a long, not a 32-bit integer: Xlib reads a whole long for each format 32 item.
    const long v = long(value);
    XChangeProperty(d, w, atom(d, property), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&v), 1);
}

// Shape rectangles hold 16-bit coordinates. Rounds and clamps, so 40000 becomes 32767; infinity
// and NaN become 0.
short clamp_short(float v) {
    if (!std::isfinite(v))
        return 0;
    return short(std::clamp(std::lround(v), long(std::numeric_limits<short>::min()),
                            long(std::numeric_limits<short>::max())));
}

// NSEvent's numbering: bit 0 left, 1 right, 2 the others.
unsigned buttons_of(unsigned mask) {
    return ((mask & Button1Mask) ? 1u : 0u) | ((mask & Button3Mask) ? 2u : 0u) |
           ((mask & (Button2Mask | Button4Mask | Button5Mask)) ? 4u : 0u);
}

std::string point(float x, float y) {
    return "Point { x: " + trace_number(x) + ", y: " + trace_number(y) + " }";
}

} // namespace

// The 1e15 limit keeps the fixed format well inside its buffer. A float argument is widened first,
// so 0.1f prints as 0.10000000149011612 rather than 0.1.
std::string trace_number(double v) {
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f", v);
        return buf;
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

Panel::Panel(_XDisplay* d, XWindow w, PanelOptions options, float scale, std::function<void(bool)> map,
             std::function<void(std::uint8_t)> cursor, std::function<void()> on_move)
    : d_(d), w_(w), options_(options), scale_(scale > 0 ? scale : 1), map_(std::move(map)),
      cursor_(std::move(cursor)), on_move_(std::move(on_move)) {
    // Resolved once, here: `Legacy` becomes a concrete mode according to `interactive`, and
    // apply_input tests only the result.
    input_.input_mode = window::panel::resolve(options.input_mode, options.interactive);
    input_.track_screen = options.track_pointer;
    // A floating utility window above the others, on every desktop, out of the task bar and
    // pager; the window manager gives it no focus unless it may become key.
    set_atoms(d_, w_, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_UTILITY"});
    set_atoms(d_, w_, "_NET_WM_STATE",
              {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
               "_NET_WM_STATE_SKIP_PAGER"});
    // All 32 bits set is the window-manager convention for "on every desktop".
    set_cardinal(d_, w_, "_NET_WM_DESKTOP", 0xFFFFFFFFul);
    // Existing hints are edited in place so their other fields survive. Xlib returns null when the
    // window has none; the local `fresh` then stands in, and only Xlib's own block may be freed.
    XWMHints* hints = XGetWMHints(d_, w_);
    XWMHints fresh{};
    XWMHints* h = hints ? hints : &fresh;
    h->flags |= InputHint;
    h->input = options_.can_become_key ? True : False;
    XSetWMHints(d_, w_, h);
    if (hints)
        XFree(hints);
    // Mapped without being activated, even a panel that may take the focus later.
    set_cardinal(d_, w_, "_NET_WM_USER_TIME", 0);
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned width = 1, height = 1, border = 0, depth = 0;
    if (XGetGeometry(d_, w_, &root, &x, &y, &width, &height, &border, &depth))
        resized(width, height);
    XWindowAttributes a{};
    // Asked of the server rather than assumed, because set_mapped does nothing when the state
    // already matches.
    mapped_ = XGetWindowAttributes(d_, w_, &a) && a.map_state != IsUnmapped;
    if (options_.stay_ordered)
        set_opacity(0);
    // shown_ is still false and applied_ still empty, so this sends an empty input region: clicks
    // fall through from the start.
    apply_input();
    XFlush(d_);
}

// At least one pixel each way, so the panel never has an empty size.
void Panel::resized(std::uint32_t width_px, std::uint32_t height_px) {
    width_px_ = std::max(width_px, 1u);
    height_px_ = std::max(height_px, 1u);
}

// Does nothing when already in the wanted state. The owner's callback, if given, replaces the
// direct Xlib calls, so a library that tracks the window stays in step.
void Panel::set_mapped(bool on) {
    if (mapped_ == on)
        return;
    mapped_ = on;
    if (map_)
        map_(on);
    else if (on)
        XMapRaised(d_, w_);
    else
        XUnmapWindow(d_, w_);
}

// Scales 0 to 1 onto the full 32-bit range the property uses: 0.5 is written as 2147483648.
// opacity_ keeps the clamped value, from which the next fade starts.
void Panel::set_opacity(double alpha) {
    opacity_ = std::clamp(alpha, 0.0, 1.0);
    set_cardinal(d_, w_, "_NET_WM_WINDOW_OPACITY",
                 static_cast<unsigned long>(std::lround(opacity_ * 4294967295.0)));
    XFlush(d_);
}

// Hidden, the panel takes nothing; shown, what its mode says, and everything while it holds
// a press (the release may come anywhere).
void Panel::apply_input() {
    Takes t = Takes::Nothing;
    if (shown_) {
        if (input_.captured || input_.input_mode == InputMode::All)
            t = Takes::Everything;
        else if (input_.input_mode == InputMode::Regions)
            t = Takes::Regions;
    }
    // applied_ is empty before the first call, so that one always goes through. The region lists
    // matter only in Regions mode.
    if (applied_ == t && (t != Takes::Regions || applied_regions_ == input_.regions))
        return;
    int event_base = 0, error_base = 0;
    // Without the Shape extension nothing is recorded as applied, so applied_ never claims a
    // region the server does not have.
    if (!XShapeQueryExtension(d_, &event_base, &error_base))
        return;
    if (t == Takes::Everything) {
        // No input region of its own: the window's whole shape takes clicks.
        XShapeCombineMask(d_, w_, ShapeInput, 0, 0, 0, ShapeSet);
    } else {
        // Left empty for Nothing: setting an empty list makes an empty input region, and every
        // click falls through.
        std::vector<XRectangle> rects;
        if (t == Takes::Regions)
            for (const Region& r : input_.regions) {
                // A pixel is in when its centre is: left ≤ x < right.
                const short x0 = clamp_short(std::ceil(r.left * scale_ - 0.5f));
                const short y0 = clamp_short(std::ceil(r.top * scale_ - 0.5f));
                const short x1 = clamp_short(std::ceil(r.right * scale_ - 0.5f));
                const short y1 = clamp_short(std::ceil(r.bottom * scale_ - 0.5f));
                // Regions that contain no pixel centre are dropped. Two that meet at 10 points at
                // scale 1.25 both get ceil(12.5 - 0.5) = 12 for the shared edge, so pixel 12
                // belongs to the right-hand one alone.
                if (x1 > x0 && y1 > y0)
                    rects.push_back(
                        {x0, y0, static_cast<unsigned short>(x1 - x0), static_cast<unsigned short>(y1 - y0)});
            }
        XShapeCombineRectangles(d_, w_, ShapeInput, 0, 0, rects.data(), int(rects.size()), ShapeSet,
                                Unsorted);
    }
    applied_ = t;
    applied_regions_ = input_.regions;
    XFlush(d_);
}

// Setting an equal list again costs no X request, as apply_input compares it with the one applied.
void Panel::set_regions(std::vector<Region> regions) {
    input_.regions = std::move(regions);
    apply_input();
}

void Panel::set_cursor(std::optional<std::uint8_t> kind) {
    input_.cursor = kind;
    refresh_cursor();
}

// A requested cursor lasts only while the pointer is over something the panel takes. Once it is
// not, or no position is known yet, the request is forgotten and kind 0 shown; later calls do
// nothing until set_cursor is called again.
void Panel::refresh_cursor() {
    if (!input_.cursor || !cursor_)
        return;
    const auto p = input_.last_position;
    const bool inside = p && 0.0f <= p->x && p->x < float(width_px_) / scale_ && 0.0f <= p->y &&
                        p->y < float(height_px_) / scale_;
    if (inside && input_.takes(*p)) {
        cursor_(*input_.cursor);
    } else {
        input_.cursor.reset();
        cursor_(0);
    }
}

// shown_ is set before poll, because poll may call apply_input, which takes nothing while the
// panel is hidden. The generation is raised before fade_to, which copies it.
void Panel::show(Duration fade, Instant now) {
    shown_ = true;
    poll(now);
    ++visibility_.generation;
    visibility_.visible = true;
    // A panel that stays ordered is mapped once, at its first show, and stays so.
    if (!mapped_) {
        // Made transparent before mapping, so the window does not flash at full opacity ahead of
        // its fade.
        if (fade.count() != 0 || options_.stay_ordered)
            set_opacity(0);
        set_mapped(true);
    }
    apply_input();
    fade_to(1.0, false, fade, now);
}

// Clicks stop at once, even if a fade-out follows: shown_ is cleared before apply_input. A panel
// that stays ordered ends mapped at opacity 0; others are unmapped.
void Panel::hide(Duration fade, Instant now) {
    shown_ = false;
    fading_ = false;
    if (window::panel::reset_on_hide(input_) && cursor_)
        cursor_(0);
    ignoring_ = true;
    apply_input();
    ++visibility_.generation;
    if (fade.count() != 0) {
        fade_to(0.0, !options_.stay_ordered, fade, now);
        return;
    }
    visibility_.visible = false;
    // Drops a fade still running from an earlier show, or tick would go on raising the opacity.
    fade_.reset();
    if (options_.stay_ordered)
        set_opacity(0);
    else
        set_mapped(false);
    XFlush(d_);
}

// Starts from the current opacity, so hiding a panel that has faded in to 0.4 runs from 0.4 to 0
// without a jump. A zero length is applied on the spot and stores no fade, which also keeps tick
// from dividing by zero.
void Panel::fade_to(double alpha, bool order_out, Duration length, Instant now) {
    fading_ = length.count() != 0;
    if (!fading_) {
        fade_.reset();
        set_opacity(alpha);
        if (order_out)
            set_mapped(false);
        return;
    }
    fade_ = Fade{opacity_, alpha, now, length, visibility_.generation, order_out};
}

// Linear in time: 50 ms into a 200 ms fade from 0 to 1 the opacity is 0.25. None means there is
// nothing left to step.
std::optional<Panel::Instant> Panel::tick(Instant now) {
    if (!fade_)
        return std::nullopt;
    const Fade f = *fade_;
    const double t = std::clamp(
        std::chrono::duration<double>(now - f.start) / std::chrono::duration<double>(f.length), 0.0, 1.0);
    set_opacity(f.from + (f.to - f.from) * t);
    // The last step is cut to the fade's end: at 190 ms of 200 the next is due in 10 ms, not 16.
    if (t < 1.0)
        return std::min(now + FADE_STEP, f.start + f.length);
    // Cleared before the end is handled; `f` is a copy, so its target and generation are still at
    // hand. Only an end that fade_completed accepts with order_out unmaps the window.
    fade_.reset();
    if (auto end =
            window::panel::fade_completed(visibility_, fading_, f.generation, f.to == 0.0, f.order_out);
        end && end->order_out)
        set_mapped(false);
    XFlush(d_);
    return std::nullopt;
}

void Panel::poll(Instant now) {
    ::Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned mask = 0;
    // On failure everything keeps its values from the last successful read.
    if (!XQueryPointer(d_, w_, &root, &child, &root_x, &root_y, &x, &y, &mask))
        return; // the pointer is on another screen
    buttons_ = buttons_of(mask);
    pointer_ = {root_x, root_y};
    // The same point in root and window coordinates gives the window's corner: (500, 300) on the
    // root and (20, 10) in the window put it at (480, 290).
    origin_ = {root_x - x, root_y - y};
    window::panel::PollInput p;
    p.local = to_points(float(x), float(y));
    p.left_down = (mask & Button1Mask) != 0;
    p.width = float(width_px_) / scale_;
    p.height = float(height_px_) / scale_;
    p.now = now;
    p.ignoring = ignoring_;
    // The lookup is made only for a panel that follows the pointer and has been given a source of
    // screens. Root pixels are divided by the scale because screens are in points.
    if (input_.track_screen && screens_) {
        const std::vector<window::Screen> screens = screens_();
        p.screen_under = window::screen_at(screens, {float(root_x) / scale_, float(root_y) / scale_});
    }
    // Remembered because the shared poll may start or end a capture, and a capture decides whether
    // the window takes every click.
    const bool captured = input_.captured;
    const auto r = window::panel::poll(input_, p);
    if (captured != input_.captured)
        apply_input();
    if (r.ignore) {
        ignoring_ = *r.ignore;
        trace("flip", {}, p.local);
    }
    if (r.moved) {
        // The pointer moved where the panel follows it: what a global monitor would hear.
        trace("global", {MotionNotify, float(x), float(y)}, p.local);
        refresh_cursor();
        if (on_move_)
            on_move_();
    }
}

// Takes pixels and hands points to the shared pointer state. on_move_ is called for presses and
// releases too, even those let through.
bool Panel::press(float x, float y, bool down, Instant now) {
    (void)now;
    const Pos at = to_points(x, y);
    trace("local", {down ? ButtonPress : ButtonRelease, x, y}, at);
    const bool taken = window::panel::press(input_, at, down);
    if (taken && !down) {
        // X ends the press's hold on the pointer with its release, and the window heard both
        // as ordinary events: the capture ends here rather than after a grace period.
        input_.captured = false;
        input_.clicks.clear();
        input_.release_noticed.reset();
    }
    // Comes after the capture is cleared, so a release narrows the input region back to what the
    // mode says.
    apply_input();
    refresh_cursor();
    if (on_move_)
        on_move_();
    return taken;
}

// Returns before any text is built when tracing is off. `cursor` is in screen pixels while
// `local`, `frame` and the regions are in points; cursor, frame origin and buttons date from the
// last poll, not from this event.
void Panel::trace(const char* source, const PanelEvent& event, Pos local) {
    if (!tracing())
        return;
    std::string regions = "[";
    for (std::size_t i = 0; i < input_.regions.size(); ++i) {
        const Region& r = input_.regions[i];
        regions += (i ? ", " : "") + std::string("Region { left: ") + trace_number(r.left) +
                   ", top: " + trace_number(r.top) + ", right: " + trace_number(r.right) +
                   ", bottom: " + trace_number(r.bottom) + " }";
    }
    regions += "]";
    const std::string frame = "Rect { x: " + trace_number(origin_.first / scale_) +
                              ", y: " + trace_number(origin_.second / scale_) +
                              ", width: " + trace_number(double(width_px_) / scale_) +
                              ", height: " + trace_number(double(height_px_) / scale_) + " }";
    std::fprintf(stderr,
                 "overlay-input source=%s window=%lu kind=%d event=%s cursor=%s local=(%s, %s) frame=%s "
                 "input=%s buttons=%u captured=%s ignore=%s regions=%s\n",
                 source, static_cast<unsigned long>(w_), event.kind, point(event.x, event.y).c_str(),
                 point(float(pointer_.first), float(pointer_.second)).c_str(), trace_number(local.x).c_str(),
                 trace_number(local.y).c_str(), frame.c_str(),
                 std::string(window::panel::name(input_.input_mode)).c_str(), buttons_,
                 input_.captured ? "true" : "false", ignoring_ ? "true" : "false", regions.c_str());
    std::fflush(stderr);
}

} // namespace quarn::platform::x11
