#include "quarn/quarn/platform/x11/sdl_window.hpp"
#include "base/timeline.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Before SDL's window-manager header brings in Xlib and its macros.
#include "quarn/quarn/platform/x11/panel.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <vulkan/vulkan.h>

#include "quarn/quarn/gpu/pick.hpp"
#include "quarn/quarn/gpu/swapchain.hpp"
#include "quarn/quarn/gpu/translucency.hpp"
#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/platform/x11/present.hpp"
#include "quarn/quarn/platform/x11/tool_tip.hpp"
#include "quarn/quarn/platform/x11/window_regions.hpp"
#include "quarn/quarn/platform/x11/xsettings.hpp"
#include "quarn/quarn/preferences/preferences.hpp"
#include "quarn/quarn/render/gpu.hpp"
#include "quarn/quarn/window/placement.hpp"

// Last: X11 defines macros with common names (None, Status).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include "quarn/quarn/platform/x11/gestures.hpp"

// After Xlib: the Xlib surface's types are Xlib's.
#include <vulkan/vulkan_xlib.h>

namespace quarn::platform::x11 {

namespace {

int to_px(float points, float scale) { return std::max(1, int(std::lround(points * scale))); }

std::string& window_class() {
    static std::string name;
    return name;
}

Display* display_of(SDL_Window* w, ::Window* xid = nullptr) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    if (xid)
        *xid = info.info.x11.window;
    return info.info.x11.display;
}

// A window manager runs when the root names its check window.
bool wm_running(Display* d) {
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &n, &after, &data) == Success &&
                       n == 1;
    if (data)
        XFree(data);
    return found;
}

std::vector<Atom> atoms_of(Display* d, ::Window w, Atom property) {
    std::vector<Atom> out;
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 64, False, XA_ATOM, &type, &format, &n, &after, &data) ==
            Success &&
        data && format == 32) {
        const auto* a = reinterpret_cast<const Atom*>(data);
        out.assign(a, a + n);
    }
    if (data)
        XFree(data);
    return out;
}

bool mapped(Display* d, ::Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.map_state != IsUnmapped;
}

// Adds or removes one _NET_WM_STATE atom: through the window manager for a mapped window
// when one runs, written directly otherwise.
// Whether the window manager lists the atom in _NET_SUPPORTED.
bool supported(Display* d, const char* name) {
    const Atom atom = XInternAtom(d, name, False);
    for (Atom a : atoms_of(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTED", False)))
        if (a == atom)
            return true;
    return false;
}

void set_wm_state(Display* d, ::Window w, const char* name, bool on) {
    Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    Atom atom = XInternAtom(d, name, False);
    if (mapped(d, w) && wm_running(d)) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = state;
        e.xclient.format = 32;
        e.xclient.data.l[0] = on ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
        e.xclient.data.l[1] = long(atom);
        e.xclient.data.l[3] = 1; // a normal application
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
        auto atoms = atoms_of(d, w, state);
        std::erase(atoms, atom);
        if (on)
            atoms.push_back(atom);
        XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(atoms.data()), int(atoms.size()));
    }
    XFlush(d);
}

// left, right, top, bottom in pixels; zero without a window manager.
std::array<long, 4> frame_extents(Display* d, ::Window w) {
    std::array<long, 4> out{0, 0, 0, 0};
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    if (XGetWindowProperty(d, w, extents, 0, 4, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success &&
        data && n == 4 && format == 32) {
        const auto* v = reinterpret_cast<const long*>(data);
        out = {v[0], v[1], v[2], v[3]};
    }
    if (data)
        XFree(data);
    return out;
}

unsigned long argb_visual(Display* d) {
    XVisualInfo info;
    if (XMatchVisualInfo(d, DefaultScreen(d), 32, TrueColor, &info))
        return info.visualid;
    return 0;
}

} // namespace

float x_scale(void* display) {
    auto* d = static_cast<Display*>(display);
    if (!d)
        return 1;
    Atom rm = XInternAtom(d, "RESOURCE_MANAGER", True);
    if (rm == 0)
        return 1;
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    float scale = 1;
    if (XGetWindowProperty(d, DefaultRootWindow(d), rm, 0, 1 << 16, False, XA_STRING, &type, &format, &n,
                           &after, &data) == Success &&
        data) {
        std::string text(reinterpret_cast<const char*>(data), n);
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            std::string_view line(text.data() + at, end - at);
            if (line.starts_with("Xft.dpi:")) {
                const double dpi = std::atof(std::string(line.substr(8)).c_str());
                if (dpi > 0 && std::isfinite(dpi))
                    scale = float(dpi / 96.0);
            }
            at = end + 1;
        }
    }
    if (data)
        XFree(data);
    return scale;
}

class SdlWindow final : public window::NativeWindow {
  public:
    SdlWindow(SDL_Window* w, SdlWindowSystem* system, float scale, bool vulkan)
        : w_(w), system_(system), scale_(scale), vulkan_(vulkan) {
        d_ = display_of(w, &xid_);
    }
    ~SdlWindow() override {
        system_->forget(this);
        system_->dragging(nullptr, this);
        SDL_DestroyWindow(w_);
    }
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    SDL_Window* sdl() const { return w_; }
    Display* x_display() const { return d_; }
    ::Window x_window() const { return xid_; }

    window::WindowId id() const override { return SDL_GetWindowID(w_); }
    std::uint64_t native_number() const override { return std::uint64_t(xid_); }

    void show() override { show(true); }
    void show(bool focus) override {
        if (panel_) {
            // A panel shows without taking the focus unless asked to.
            panel_->show(Panel::Duration{0}, window::Clock::now());
            if (focus)
                SDL_RaiseWindow(w_);
            return;
        }
        SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, focus ? "0" : "1");
        SDL_ShowWindow(w_);
        if (focus)
            SDL_RaiseWindow(w_);
    }
    void hide() override {
        if (panel_)
            panel_->hide(Panel::Duration{0}, window::Clock::now());
        else
            SDL_HideWindow(w_);
    }

    // Makes the window an overlay panel taking the clicks `input` says (Legacy: none when
    // click-through, else all of them).
    void make_panel(bool click_through, window::panel::InputMode input) {
        if (!d_)
            return;
        PanelOptions o;
        o.can_become_key = true;
        o.interactive = !click_through;
        o.input_mode = input;
        panel_.emplace(
            d_, xid_, o, scale_,
            [this](bool on) {
                SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
                if (on)
                    SDL_ShowWindow(w_);
                else
                    SDL_HideWindow(w_);
            },
            [this](std::uint8_t kind) { set_cursor(cursor::Cursor::of(kind)); });
        panel_->set_screens([this] { return system_->screens(scale_); });
    }
    Panel* panel() { return panel_ ? &*panel_ : nullptr; }
    void raise() override { SDL_RaiseWindow(w_); }
    void focus() override { SDL_RaiseWindow(w_); }
    void set_title(const std::string& title) override {
        SDL_SetWindowTitle(w_, title.c_str());
        set_net_wm_name(title);
    }

    // SDL sets only WM_NAME in the C locale; desktops read the UTF-8 title from _NET_WM_NAME.
    void set_net_wm_name(const std::string& title) {
        if (!d_)
            return;
        Atom name = XInternAtom(d_, "_NET_WM_NAME", False);
        Atom utf8 = XInternAtom(d_, "UTF8_STRING", False);
        XChangeProperty(d_, xid_, name, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
        XFlush(d_);
    }

    void set_icon(const window::IconImage& icon) override {
        if (icon.width == 0 || icon.height == 0 ||
            icon.rgba.size() < std::size_t(icon.width) * icon.height * 4)
            return;
        // SDL copies the pixels into the window's _NET_WM_ICON; the surface only borrows them.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon.rgba.data()),
                                                            int(icon.width), int(icon.height), 32,
                                                            int(icon.width * 4), SDL_PIXELFORMAT_RGBA32);
        if (!s)
            return;
        SDL_SetWindowIcon(w_, s);
        SDL_FreeSurface(s);
    }

    void fill(window::Rgba8 c) override {
        if (vulkan_)
            return; // its frames come through its surface
        SDL_Surface* s = SDL_GetWindowSurface(w_);
        if (!s)
            return;
        SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, c.r, c.g, c.b, c.a));
        SDL_UpdateWindowSurface(w_);
    }

    bool minimised() const override { return SDL_GetWindowFlags(w_) & SDL_WINDOW_MINIMIZED; }
    void minimise() override { SDL_MinimizeWindow(w_); }
    void restore() override { SDL_RestoreWindow(w_); }
    bool has_focus() const override { return SDL_GetWindowFlags(w_) & SDL_WINDOW_INPUT_FOCUS; }
    void request_redraw() override { system_->flag_redraw(id()); }
    bool full_screen() const override { return full_screen_; }

    // The window's _NET_WM_STATE changed: entering or leaving full screen moves the title bar
    // and its buttons, so the window draws again even when its size stayed.
    void wm_state_changed() {
        const Atom full = XInternAtom(d_, "_NET_WM_STATE_FULLSCREEN", False);
        bool now = false;
        for (Atom a : atoms_of(d_, xid_, XInternAtom(d_, "_NET_WM_STATE", False)))
            now = now || a == full;
        if (now != full_screen_) {
            full_screen_ = now;
            request_redraw();
        }
    }

    std::pair<std::uint32_t, std::uint32_t> inner_size_px() const override {
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(w_, &w, &h);
        if (w <= 0 || h <= 0)
            SDL_GetWindowSize(w_, &w, &h);
        return {std::uint32_t(std::max(w, 0)), std::uint32_t(std::max(h, 0))};
    }
    float scale() const override { return scale_; }
    // Keeps the size in points at a new scale.
    bool set_scale(float s) {
        if (s == scale_)
            return false;
        int w = 0, h = 0;
        SDL_GetWindowSize(w_, &w, &h);
        const float k = s / scale_;
        scale_ = s;
        SDL_SetWindowSize(w_, std::max(1, int(std::lround(float(w) * k))),
                          std::max(1, int(std::lround(float(h) * k))));
        if (panel_)
            panel_->set_scale(s);
        reshape();
        return true;
    }

    // A transparent undecorated window with a corner radius has a rounded outline: its
    // corners let the desktop through even without a compositor.
    void round_outline(float radius, bool circular) {
        outline_ = Outline{radius, circular};
        reshape();
    }
    // After a resize or a new scale: the outline follows the window's size.
    void reshape() {
        if (panel_) {
            const auto [pw, ph] = inner_size_px();
            panel_->resized(pw, ph);
        }
        if (!outline_ || !d_)
            return;
        int w = 0, h = 0;
        SDL_GetWindowSize(w_, &w, &h);
        spans_.clear();
        system_material::rounded_spans(0, 0, std::uint32_t(std::max(w, 1)), std::uint32_t(std::max(h, 1)),
                                       outline_->radius * scale_, !outline_->circular, spans_);
        set_bounding_shape(d_, xid_, spans_);
    }

    void set_panel_regions(const std::vector<window::panel::Region>& regions) override {
        if (panel_)
            panel_->set_regions(regions);
    }

    void set_blur_behind_region(std::span<const system_material::Span> spans) override {
        if (d_)
            x11::set_blur_behind_region(d_, xid_, spans);
    }

    std::array<long, 4> extents() const {
        return d_ ? frame_extents(d_, xid_) : std::array<long, 4>{0, 0, 0, 0};
    }

    std::optional<window::WindowGeometry> geometry() const override {
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(w_, &x, &y);
        SDL_GetWindowSize(w_, &w, &h);
        const auto e = extents();
        const float s = scale_;
        window::WindowGeometry g;
        g.frame = {float(x - e[0]) / s, float(y - e[2]) / s, float(w + e[0] + e[1]) / s,
                   float(h + e[2] + e[3]) / s};
        int index = SDL_GetWindowDisplayIndex(w_);
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(std::max(index, 0), &usable) != 0)
            return std::nullopt;
        g.visible = {float(usable.x) / s, float(usable.y) / s, float(usable.w) / s, float(usable.h) / s};
        g.scale = s;
        return g;
    }

    std::optional<std::pair<float, float>> outer_size(float width, float height) const override {
        const auto e = extents();
        return std::pair{width + float(e[0] + e[1]) / scale_, height + float(e[2] + e[3]) / scale_};
    }

    void set_frame(window::Rect r) override {
        const auto e = extents();
        const int x = int(std::lround(r.x * scale_)) + int(e[0]);
        const int y = int(std::lround(r.y * scale_)) + int(e[2]);
        const int w = std::max(1, int(std::lround(r.width * scale_)) - int(e[0] + e[1]));
        const int h = std::max(1, int(std::lround(r.height * scale_)) - int(e[2] + e[3]));
        SDL_SetWindowSize(w_, w, h);
        SDL_SetWindowPosition(w_, x, y);
    }

    void set_position(std::int32_t x, std::int32_t y) override {
        const auto e = extents();
        SDL_SetWindowPosition(w_, x + int(e[0]), y + int(e[2]));
    }

    void place(const window::Placement& placement, float width, float height) override {
        const std::vector<window::Screen> screens = system_->screens(scale_);
        int px = 0, py = 0;
        SDL_GetGlobalMouseState(&px, &py);
        const auto frame =
            window::place_frame(screens, {float(px) / scale_, float(py) / scale_}, placement, width, height);
        if (!frame)
            return;
        const auto now = geometry();
        if (now && now->frame == *frame)
            return;
        set_frame(*frame);
    }

    std::optional<window::Point> screen_origin() const override {
        int x = 0, y = 0;
        SDL_GetWindowPosition(w_, &x, &y);
        return window::Point{float(x) / scale_, float(y) / scale_};
    }

    void set_level(std::int8_t level) override {
        if (!d_)
            return;
        set_wm_state(d_, xid_, "_NET_WM_STATE_ABOVE", level > 0);
        set_wm_state(d_, xid_, "_NET_WM_STATE_BELOW", level < 0);
    }

    std::optional<display_link::Opener> vsync(std::function<void()> wake) override {
        return vsync_opener(w_, std::move(wake));
    }

    // A press on a drag area moves the window only once the pointer has gone past the drag
    // threshold with the button held: until then the press is an ordinary click, so a double
    // click there stays the window's even where the manager is slow to take a move. The drag
    // is measured from where the press happened, event by event: a program busy drawing hears
    // of a quick drag (press, moves, release) only after it is over, when the pointer is
    // already elsewhere and the button up.
    void begin_drag() override {
        int x = 0, y = 0;
        SDL_GetWindowPosition(w_, &x, &y);
        int px = 0, py = 0;
        if (const auto at = system_->last_press(xid_))
            px = at->first, py = at->second;
        else
            SDL_GetGlobalMouseState(&px, &py);
        drag_ = Drag{px, py, x, y, false};
        system_->dragging(this);
    }

    // One pointer event while a press may move the window, at (rx, ry) on the screen; true
    // when the event belongs to the move (the runtime hears nothing of it). The drag ends with
    // the release, or once the window manager has taken it.
    bool drag_step(bool released, int rx, int ry) {
        if (!drag_)
            return false;
        int px = 0, py = 0;
        const bool held = SDL_GetGlobalMouseState(&px, &py) & SDL_BUTTON_LMASK;
        if (!drag_->moving) {
            const float dx = float(rx - drag_->pointer_x), dy = float(ry - drag_->pointer_y);
            const float threshold = DRAG_THRESHOLD_PT * scale_;
            if (released || dx * dx + dy * dy <= threshold * threshold) {
                if (released)
                    end_drag();
                return false;
            }
            // A manager can only take a drag whose button is still down; one already let go
            // is finished here, the window put where the pointer left it.
            if (held && hand_to_manager(drag_->pointer_x, drag_->pointer_y, MOVERESIZE_MOVE)) {
                end_drag();
                return true;
            }
            drag_->moving = true;
        }
        SDL_SetWindowPosition(w_, drag_->window_x + (px - drag_->pointer_x),
                              drag_->window_y + (py - drag_->pointer_y));
        if (released)
            end_drag();
        return true;
    }

    // A press on the invisible border: the manager resizes the window while the button is held.
    // A press already let go (the program heard of it late) resizes nothing.
    void begin_resize(window::resize_border::Edge edge) override {
        int px = 0, py = 0;
        if (edge == window::resize_border::Edge::Off ||
            !(SDL_GetGlobalMouseState(&px, &py) & SDL_BUTTON_LMASK))
            return;
        if (const auto at = system_->last_press(xid_))
            px = at->first, py = at->second;
        (void)hand_to_manager(px, py, moveresize_direction(edge));
    }

    bool maximised() const override { return SDL_GetWindowFlags(w_) & SDL_WINDOW_MAXIMIZED; }

    // As the desktop's window-manager setting says; maximise or restore when it says nothing.
    void title_bar_action() override {
        switch (preferences::current().title_bar) {
        case preferences::TitleBarAction::ToggleMaximize:
            zoom();
            break;
        case preferences::TitleBarAction::Minimize:
            SDL_MinimizeWindow(w_);
            break;
        case preferences::TitleBarAction::Lower:
            if (d_ && xid_) {
                XLowerWindow(d_, xid_);
                XFlush(d_);
            }
            break;
        case preferences::TitleBarAction::Nothing:
            break;
        }
    }
    void show_tip(const window::help::Picture& picture, std::int32_t x, std::int32_t y) override {
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(w_, &wx, &wy);
        tip_.show(picture, wx + x, wy + y);
    }
    void hide_tip() override { tip_.hide(); }
    void zoom() override {
        if (SDL_GetWindowFlags(w_) & SDL_WINDOW_MAXIMIZED)
            SDL_RestoreWindow(w_);
        else
            SDL_MaximizeWindow(w_);
    }

    void set_cursor(const cursor::Cursor& c) override {
        if (d_)
            system_->cursors().show(xid_, c, scale_);
    }

    void set_ime(bool on) override {
        if (on)
            SDL_StartTextInput();
        else
            SDL_StopTextInput();
    }

    void set_ime_rect(window::Rect r) override {
        SDL_Rect at{static_cast<int>(std::floor(r.x)), static_cast<int>(std::floor(r.y)),
                    std::max(1, static_cast<int>(std::ceil(r.width))),
                    std::max(1, static_cast<int>(std::ceil(r.height)))};
        SDL_SetTextInputRect(&at);
    }

    void set_in_task_bar(bool show) {
        if (!d_)
            return;
        set_wm_state(d_, xid_, "_NET_WM_STATE_SKIP_TASKBAR", !show);
        set_wm_state(d_, xid_, "_NET_WM_STATE_SKIP_PAGER", !show);
    }

    // Mouse clicks go through to whatever is beneath: an empty input region.
    bool set_click_through() {
        int event_base = 0, error_base = 0;
        if (!d_ || !XShapeQueryExtension(d_, &event_base, &error_base))
            return false;
        XShapeCombineRectangles(d_, xid_, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
        XFlush(d_);
        return true;
    }

  private:
    static constexpr float DRAG_THRESHOLD_PT = 4.0f;

    struct Drag {
        int pointer_x, pointer_y, window_x, window_y;
        bool moving; // the window follows the pointer
    };

    void end_drag() {
        drag_.reset();
        system_->dragging(nullptr, this);
    }

    // _NET_WM_MOVERESIZE's directions: the edges and corners clockwise from the top left, then
    // the move.
    static constexpr long MOVERESIZE_MOVE = 8;
    static long moveresize_direction(window::resize_border::Edge edge) {
        using E = window::resize_border::Edge;
        switch (edge) {
        case E::TopLeft:
            return 0;
        case E::Top:
            return 1;
        case E::TopRight:
            return 2;
        case E::Right:
            return 3;
        case E::BottomRight:
            return 4;
        case E::Bottom:
            return 5;
        case E::BottomLeft:
            return 6;
        case E::Left:
            return 7;
        case E::Off:
            break;
        }
        return MOVERESIZE_MOVE;
    }

    // The window manager moves or resizes the window when it offers to (_NET_WM_MOVERESIZE),
    // from where the press began, (x, y) on the screen; false without one.
    bool hand_to_manager(int x, int y, long direction) {
        if (!d_ || !wm_running(d_) || !supported(d_, "_NET_WM_MOVERESIZE"))
            return false;
        // The pointer grab SDL holds while the button is down would keep the manager out.
        SDL_CaptureMouse(SDL_FALSE);
        XUngrabPointer(d_, CurrentTime);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = xid_;
        e.xclient.message_type = XInternAtom(d_, "_NET_WM_MOVERESIZE", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = x;
        e.xclient.data.l[1] = y;
        e.xclient.data.l[2] = direction;
        e.xclient.data.l[3] = 1; // the primary button
        e.xclient.data.l[4] = 1; // a normal application
        XSendEvent(d_, DefaultRootWindow(d_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        // The manager takes the button's release, so SDL would go on thinking it held and
        // drop the next press on the window (the first click after a move). The press ends
        // here instead.
        int px = 0, py = 0, wx = 0, wy = 0;
        SDL_GetGlobalMouseState(&px, &py);
        SDL_GetWindowPosition(w_, &wx, &wy);
        XEvent up{};
        up.xbutton.type = ButtonRelease;
        up.xbutton.display = d_;
        up.xbutton.window = xid_;
        up.xbutton.root = DefaultRootWindow(d_);
        up.xbutton.time = CurrentTime;
        up.xbutton.x = px - wx;
        up.xbutton.y = py - wy;
        up.xbutton.x_root = px;
        up.xbutton.y_root = py;
        up.xbutton.state = Button1Mask;
        up.xbutton.button = Button1;
        up.xbutton.same_screen = True;
        XSendEvent(d_, xid_, False, ButtonReleaseMask, &up);
        XFlush(d_);
        return true;
    }
    SDL_Window* w_;
    ToolTipWindow tip_;
    SdlWindowSystem* system_;
    float scale_;
    bool vulkan_; // drawn through a Vulkan surface
    std::optional<Drag> drag_;
    Display* d_ = nullptr;
    ::Window xid_ = 0;
    bool full_screen_ = false;
    struct Outline {
        float radius; // points
        bool circular;
    };
    std::optional<Outline> outline_;
    std::vector<system_material::Span> spans_;
    std::optional<Panel> panel_;
};

base::Result<std::unique_ptr<window::NativeWindow>> SdlWindowSystem::create(const window::WindowAttrs& a) {
    // Points become pixels at the display's scale; before the first window the display isn't
    // known yet, and the first window is resized once it is.
    const float px = a.pixel_size ? 1.0f : (display_ ? x_scale(display_) : 1.0f);
    // A window drawn with Vulkan gets its surface from us (make_surface): SDL's Vulkan flag
    // would load and enumerate the Vulkan driver once more on this thread while the GPU warms up.
    // A window manager reads the class when it first sees the window: a classed window is mapped
    // only once it has it.
    const std::string& class_name = window_class();
    Uint32 flags = a.visible && class_name.empty() ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (a.resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    if (a.undecorated)
        flags |= SDL_WINDOW_BORDERLESS;
    if (!in_task_bar_)
        flags |= SDL_WINDOW_SKIP_TASKBAR;
    int x = a.position ? a.position->first : int(SDL_WINDOWPOS_UNDEFINED);
    int y = a.position ? a.position->second : int(SDL_WINDOWPOS_UNDEFINED);
    // A transparent window needs a visual with alpha; other windows keep the screen's default.
    std::string visual;
    if (a.transparent) {
        // Visual ids are the server's: before the first window, ask on a connection of our own.
        Display* d = static_cast<Display*>(display_);
        Display* own = d ? nullptr : XOpenDisplay(nullptr);
        if (unsigned long id = (d || own) ? argb_visual(d ? d : own) : 0)
            visual = std::to_string(id);
        if (own)
            XCloseDisplay(own);
    }
    SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, visual.c_str());
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, a.active ? "0" : "1");
    SDL_Window* w = SDL_CreateWindow(a.title.c_str(), x, y, to_px(a.width, px), to_px(a.height, px), flags);
    SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, "");
    if (!w)
        return base::Error::internal_owned(SDL_GetError());
    if (!class_name.empty()) {
        ::Window xid = 0;
        if (Display* d = display_of(w, &xid); d && xid) {
            std::string name = class_name;
            XClassHint hint{name.data(), name.data()};
            XSetClassHint(d, xid, &hint);
        }
        if (a.visible)
            SDL_ShowWindow(w);
    }
    const bool first = !display_;
    if (first) {
        display_ = display_of(w);
        // Xft.dpi lives in the root window's resources: hear when they change.
        if (auto* d = static_cast<Display*>(display_)) {
            XWindowAttributes root{};
            XGetWindowAttributes(d, DefaultRootWindow(d), &root);
            XSelectInput(d, DefaultRootWindow(d),
                         root.your_event_mask | PropertyChangeMask | StructureNotifyMask);
            // The desktop's settings, read once at start, are read again when they change.
            settings_manager_ = xsettings::watch_manager(d, DefaultScreen(d));
        }
    }
    const float s = display_ ? x_scale(display_) : 1.0f;
    if (first && !a.pixel_size && s != 1.0f)
        SDL_SetWindowSize(w, to_px(a.width, s), to_px(a.height, s));
    SDL_SetWindowMinimumSize(w, to_px(a.min_width, s), to_px(a.min_height, s));
    if (a.max_size)
        SDL_SetWindowMaximumSize(w, to_px(a.max_size->first, s), to_px(a.max_size->second, s));
    // Touchpad pinches, when the server has XInput 2.4 (Xvfb offers no device that makes them).
    if (auto* d = static_cast<Display*>(display_)) {
        ::Window xid = 0;
        int opcode = 0;
        if (display_of(w, &xid) && xid && select_pinches(d, xid, opcode))
            watch_pinches(opcode);
    }
    auto win = std::make_unique<SdlWindow>(w, this, s, a.vulkan);
    windows_.insert(win.get());
    win->set_net_wm_name(a.title);
    if (a.level != 0)
        win->set_level(a.level);
    if (a.panel)
        win->make_panel(a.click_through, a.panel_input);
    else if (a.click_through && !win->set_click_through())
        std::fprintf(stderr, "click-through unavailable for %s: the X server has no Shape extension\n",
                     a.title.c_str());
    if (!in_task_bar_)
        win->set_in_task_bar(false);
    if (a.transparent && a.undecorated && a.corner_radius && *a.corner_radius > 0)
        win->round_outline(*a.corner_radius, a.circular_corners);
    return std::unique_ptr<window::NativeWindow>(std::move(win));
}

void set_window_class(std::string name) { window_class() = std::move(name); }

SdlWindowSystem::~SdlWindowSystem() {
    // The loop ends SDL, and with it the connection, before this goes: cursors still here
    // went with the connection.
    if (cursors_)
        cursors_->abandon();
}

void SdlWindowSystem::forget(SdlWindow* w) {
    windows_.erase(w);
    if (windows_.empty())
        cursors_.reset();
}

Cursors& SdlWindowSystem::cursors() {
    if (!cursors_)
        cursors_ = std::make_unique<Cursors>(display_);
    return *cursors_;
}

std::vector<window::Screen> SdlWindowSystem::screens(float scale) const {
    std::vector<window::Screen> out;
    for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
        SDL_Rect b{};
        if (SDL_GetDisplayBounds(i, &b) == 0)
            out.push_back({std::uint32_t(i),
                           {float(b.x) / scale, float(b.y) / scale, float(b.w) / scale, float(b.h) / scale}});
    }
    return out;
}

void SdlWindowSystem::set_dock_icon(bool show) {
    in_task_bar_ = show;
    for (SdlWindow* w : windows_)
        w->set_in_task_bar(show);
}

namespace {

// An event's window point on the screen.
std::pair<int, int> on_screen(Uint32 window, int x, int y) {
    int wx = 0, wy = 0;
    if (SDL_Window* w = SDL_GetWindowFromID(window))
        SDL_GetWindowPosition(w, &wx, &wy);
    return {wx + x, wy + y};
}

} // namespace

bool SdlWindowSystem::drag_event(const SDL_Event& e) {
    if (!dragging_)
        return false;
    if (e.type == SDL_MOUSEMOTION) {
        const auto [x, y] = on_screen(e.motion.windowID, e.motion.x, e.motion.y);
        return dragging_->drag_step(false, x, y);
    }
    if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT) {
        const auto [x, y] = on_screen(e.button.windowID, e.button.x, e.button.y);
        return dragging_->drag_step(true, x, y);
    }
    return false;
}

void SdlWindowSystem::note_press(const void* xevent) {
    const auto& e = *static_cast<const XEvent*>(xevent);
    if (e.type == ButtonPress && e.xbutton.button == Button1)
        last_press_ = Press{e.xbutton.window, {e.xbutton.x_root, e.xbutton.y_root}};
}

std::optional<std::pair<int, int>> SdlWindowSystem::last_press(unsigned long window) const {
    if (!last_press_ || last_press_->window != window)
        return std::nullopt;
    return last_press_->at;
}

void SdlWindowSystem::resized(window::WindowId id) {
    for (SdlWindow* w : windows_)
        if (w->id() == id)
            w->reshape();
}

std::optional<window::Instant> SdlWindowSystem::step_panels(window::Instant now) {
    std::optional<window::Instant> next;
    bool polled = false;
    const auto sooner = [&](std::optional<window::Instant> at) {
        if (at && (!next || *at < *next))
            next = at;
    };
    for (SdlWindow* w : windows_) {
        Panel* p = w->panel();
        if (!p)
            continue;
        sooner(p->tick(now));
        if (!p->polls())
            continue;
        // At about the display rate while the panel follows the pointer, however many events
        // the loop turns for: each poll is a round trip to the server.
        if (now >= next_panel_poll_)
            p->poll(now);
        polled = true;
    }
    if (polled) {
        if (now >= next_panel_poll_)
            next_panel_poll_ = now + std::chrono::milliseconds(16);
        sooner(next_panel_poll_);
    }
    return next;
}

void SdlWindowSystem::panel_event(const SDL_Event& e) {
    if (e.type != SDL_MOUSEBUTTONDOWN && e.type != SDL_MOUSEBUTTONUP)
        return;
    for (SdlWindow* w : windows_)
        if (Panel* p = w->panel(); p && w->id() == e.button.windowID)
            p->press(float(e.button.x), float(e.button.y), e.type == SDL_MOUSEBUTTONDOWN,
                     window::Clock::now());
}

std::pair<std::vector<window::WindowId>, float> SdlWindowSystem::rescale() {
    std::vector<window::WindowId> changed;
    const float s = x_scale(display_);
    for (SdlWindow* w : windows_)
        if (w->set_scale(s))
            changed.push_back(w->id());
    return {changed, s};
}

bool SdlWindowSystem::resources_changed(const void* xevent) const {
    const auto* e = static_cast<const XEvent*>(xevent);
    if (!display_ || e->type != PropertyNotify)
        return false;
    auto* d = static_cast<Display*>(display_);
    return e->xproperty.window == DefaultRootWindow(d) &&
           e->xproperty.atom == XInternAtom(d, "RESOURCE_MANAGER", False);
}

void SdlWindowSystem::watch_wm_state(const void* xevent) {
    const auto* e = static_cast<const XEvent*>(xevent);
    if (!display_ || e->type != PropertyNotify)
        return;
    auto* d = static_cast<Display*>(display_);
    if (e->xproperty.atom != XInternAtom(d, "_NET_WM_STATE", False))
        return;
    for (SdlWindow* w : windows_)
        if (w->x_window() == e->xproperty.window)
            w->wm_state_changed();
}

bool SdlWindowSystem::settings_changed(const void* xevent) {
    if (!display_)
        return false;
    auto* d = static_cast<Display*>(display_);
    return xsettings::settings_event(d, DefaultScreen(d), settings_manager_, xevent);
}

std::optional<std::int32_t> SdlWindowSystem::setting(std::string_view name) const {
    if (!display_)
        return std::nullopt;
    auto* d = static_cast<Display*>(display_);
    return xsettings::read_integer(d, DefaultScreen(d), name);
}

std::optional<std::string> SdlWindowSystem::text_setting(std::string_view name) const {
    if (!display_)
        return std::nullopt;
    auto* d = static_cast<Display*>(display_);
    return xsettings::read_text(d, DefaultScreen(d), name);
}

void SdlWindowSystem::redraw_all() {
    for (SdlWindow* w : windows_)
        redraws_.insert(w->id());
}

std::set<window::WindowId> SdlWindowSystem::take_redraws() { return std::exchange(redraws_, {}); }

int SdlWindowSystem::x_fd() const {
    return display_ ? ConnectionNumber(static_cast<Display*>(display_)) : -1;
}

bool SdlWindowSystem::x_events_queued() const {
    return display_ && XEventsQueued(static_cast<Display*>(display_), QueuedAlready) > 0;
}

// ---- the GPU the windows share -------------------------------------------------------------

namespace {

struct SharedGpu final : window::WindowGpu {
    render::Gpu gpu;
    std::shared_ptr<quarn::gpu::Device> device() const override { return gpu.device; }
};

// A window's Vulkan surface until its swapchain takes it over.
class VkWindowSurface final : public window::WindowSurface {
  public:
    VkWindowSurface(std::shared_ptr<gpu::Device> device, VkSurfaceKHR surface)
        : device_(std::move(device)), surface_(surface) {}
    ~VkWindowSurface() override {
        if (surface_)
            vkDestroySurfaceKHR(device_->instance->handle, surface_, nullptr);
    }
    VkWindowSurface(const VkWindowSurface&) = delete;
    VkWindowSurface& operator=(const VkWindowSurface&) = delete;

    VkSurfaceKHR handle() const { return surface_; }
    const gpu::Device& device() const { return *device_; }

    window::SurfaceOffer offer() const override {
        window::SurfaceOffer out;
        out.formats = gpu::Swapchain::offer(*device_, surface_).formats;
        if (auto a = gpu::translucency::serves(device_->physical, surface_)) {
            out.alpha.premultiplied = *a == gpu::translucency::Alpha::Premultiplied;
            out.alpha.post_multiplied = *a == gpu::translucency::Alpha::PostMultiplied;
            out.alpha.inherit = *a == gpu::translucency::Alpha::Inherit;
        }
        return out;
    }

    base::Result<std::unique_ptr<gpu::Surface>>
    configure(const gpu::SurfaceConfig& config, const window::SurfaceChoice&,
              std::optional<window::translucency::AlphaMode>) override {
        // The display link paces the frames: mailbox never blocks the loop on a present.
        const auto offered = gpu::Swapchain::offer(*device_, surface_);
        gpu::SurfaceConfig c = config;
        if (std::find(offered.modes.begin(), offered.modes.end(), gpu::PresentMode::Mailbox) !=
            offered.modes.end())
            c.present_mode = gpu::PresentMode::Mailbox;
        auto chain = gpu::Swapchain::create(device_, surface_, c);
        if (!chain)
            return chain.error();
        surface_ = VK_NULL_HANDLE; // the swapchain owns it now
        return std::unique_ptr<gpu::Surface>(std::move(*chain));
    }

  private:
    std::shared_ptr<gpu::Device> device_;
    VkSurfaceKHR surface_;
};

// A test hook: window tests force the surface to fail to see the creation error's path.
bool surface_forced_to_fail() {
    const char* v = std::getenv("QUARN_TEST_FAIL_SURFACE");
    return v && std::strcmp(v, "1") == 0;
}

base::Result<VkSurfaceKHR> make_surface(const SdlWindow& w, VkInstance instance) {
    if (surface_forced_to_fail())
        return base::Error::internal("the window surface was refused (QUARN_TEST_FAIL_SURFACE)");
    // The instance enables VK_KHR_xlib_surface whenever the loader offers it.
    auto create = reinterpret_cast<PFN_vkCreateXlibSurfaceKHR>(
        vkGetInstanceProcAddr(instance, "vkCreateXlibSurfaceKHR"));
    if (!create || !w.x_display() || !w.x_window())
        return base::Error::internal("no window surface: no Xlib surfaces on this Vulkan instance");
    VkXlibSurfaceCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR;
    info.dpy = w.x_display();
    info.window = w.x_window();
    VkSurfaceKHR s = VK_NULL_HANDLE;
    if (const VkResult r = create(instance, &info, nullptr, &s); r != VK_SUCCESS)
        return base::Error::internal_owned("no window surface: vkCreateXlibSurfaceKHR failed (" +
                                           std::to_string(int(r)) + ")");
    return s;
}

} // namespace

base::Result<std::unique_ptr<window::WindowSurface>> SdlWindowSystem::surface_on(window::WindowGpu& g,
                                                                                 window::NativeWindow& w) {
    auto& shared = static_cast<SharedGpu&>(g);
    auto s = make_surface(static_cast<SdlWindow&>(w), shared.gpu.api->handle);
    if (!s)
        return s.error();
    return std::unique_ptr<window::WindowSurface>(new VkWindowSurface(shared.gpu.device, *s));
}

bool SdlWindowSystem::serves(window::WindowGpu&, window::WindowSurface& s, bool translucent) {
    auto& surface = static_cast<VkWindowSurface&>(s);
    if (!gpu::can_present(surface.device().physical, surface.handle()))
        return false;
    return !translucent || gpu::translucency::serves(surface.device().physical, surface.handle()).has_value();
}

base::Result<window::GpuSetUp> SdlWindowSystem::set_up_gpu(window::NativeWindow& w, bool translucent) {
    const auto& sdl = static_cast<SdlWindow&>(w);
    // The GPU warmed up at start-up, when it can present to this window.
    if (auto warm = render::prewarm::take()) {
        auto shared = std::make_shared<SharedGpu>();
        shared->gpu = std::move(warm->gpu);
        if (auto s = make_surface(sdl, shared->gpu.api->handle)) {
            window::GpuSetUp out{shared, std::make_unique<VkWindowSurface>(shared->gpu.device, *s)};
            if (serves(*shared, *out.surface, translucent)) {
                render::prewarm::keep_renderer(shared->gpu.device, std::move(warm->renderer));
                return out;
            }
        }
    }
    auto api = render::Gpu::instance();
    base::timeline::mark("gpu: instance");
    if (!api || !api->surfaces)
        return base::Error::internal("no Vulkan instance with window surfaces");
    auto s = make_surface(sdl, api->handle);
    if (!s)
        return s.error();
    auto opened = render::Gpu::try_for(api, *s, 0, translucent);
    base::timeline::mark("gpu: device");
    if (!opened) {
        vkDestroySurfaceKHR(api->handle, *s, nullptr);
        return opened.error();
    }
    auto shared = std::make_shared<SharedGpu>();
    shared->gpu = std::move(*opened);
    return window::GpuSetUp{shared, std::make_unique<VkWindowSurface>(shared->gpu.device, *s)};
}

} // namespace quarn::platform::x11
