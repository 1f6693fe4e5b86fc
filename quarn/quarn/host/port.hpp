#pragma once
// What the window host asks of its window's runtime and of the services wired to it: the
// runtime's named entry points, nothing of its record. The layer above the frame step
// implements it over the runtime; tests script it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/quarn/cursor/cursor.hpp"
#include "quarn/quarn/keys/logical.hpp"
#include "quarn/quarn/runtime/core/window_requests.hpp"
#include "quarn/quarn/shortcuts/parse.hpp"
#include "quarn/quarn/tooling/headless_window.hpp"
#include "quarn/quarn/tooling/window_state.hpp"
#include "quarn/quarn/window/event_loop.hpp"
#include "quarn/quarn/window/frame_anim.hpp"
#include "quarn/quarn/window/help.hpp"
#include "quarn/quarn/window/panel_input.hpp"
#include "quarn/quarn/window/placement.hpp"
#include "quarn/quarn/window/sizing.hpp"

namespace quarn::host {

using WindowDrag = runtime::window_requests::WindowDrag;

// A handler's request to resize or centre the window.
struct FrameRequest {
    std::optional<window::SizePt> size; // content size in points
    bool centre = false;
    std::optional<window::FrameSpring> spring;
};

enum class RuntimeRequest : std::uint8_t { None, Close, Quit };

// What a file dialog asked for while its window can't show it ends with.
inline constexpr const char* HIDDEN_DIALOG = "cannot open a file dialog while the window is hidden";

// The caret range a composition event carries, in bytes of its text.
inline std::optional<std::pair<std::uint32_t, std::uint32_t>>
composition_caret(const window::WindowEvent& e) {
    if (!e.pressed)
        return std::nullopt;
    return std::pair{static_cast<std::uint32_t>(e.a), static_cast<std::uint32_t>(e.b)};
}

class RuntimePort {
  public:
    virtual ~RuntimePort() = default;

    // Work that a show or settle must not leave undone: a rebuild mark, input or timer
    // queues, a pending frame input (and for settle a pending layout or queued actions).
    virtual bool work_pending() const = 0;
    virtual bool settle_work() const = 0;
    virtual bool actions_queued() const = 0;
    // Queued actions that can't wait for the window to show again: window focus, key input and
    // presses and releases, file drags and file-dialog results.
    virtual bool urgent_actions_queued() const { return false; }
    // The accumulated handler requests are not empty.
    virtual bool handler_requests() const = 0;
    // Finished drag-outs wait to be merged into a frame.
    virtual bool drag_ends_waiting() const = 0;
    virtual bool fits_content() const = 0;
    virtual std::uint64_t frames() const = 0;
    virtual void mark_rebuild(bool repaint) = 0;

    // One frame of the given steps; true when it asks for a second pass.
    virtual bool frame(double dt, double rest) = 0;
    // Advances only the timers; true when a frame is wanted.
    virtual bool tick_timers() = 0;
    // Schedules the wake delays the runtime parked, from its current clock time.
    virtual void schedule_wakes() = 0;
    // Takes a pending wake request and schedules its delays from its own time; false when none.
    virtual bool take_wake_request() = 0;
    virtual void drop_animation_wake() = 0;
    // The runtime's next wake (clock origin + the earlier of timer and animation wake) and the
    // instant of its current frame-clock time.
    virtual std::optional<window::Instant> next_wake() const = 0;
    virtual std::optional<window::Instant> frame_time() const = 0;
    // Seconds since the frame clock started.
    virtual double clock_seconds() const = 0;

    // The live-data wake and the runtime's visible flag; false also drops a clock catch-up.
    virtual void set_visible(bool visible) = 0;
    // The window went away from the user: modifiers cleared once (with a clear key action),
    // the pointer abandoned.
    virtual void window_hidden() = 0;
    virtual void set_window_active(bool) {}

    virtual std::optional<std::string> take_title() = 0;
    virtual RuntimeRequest take_request() = 0;
    virtual bool take_minimise() = 0;
    // The request state is not none, or a minimise request waits.
    virtual bool requests_pending() const = 0;
    virtual std::optional<FrameRequest> take_frame_request() = 0;
    // Runs the application's close hook with a fresh handler context and merges what it asked;
    // false without a hook.
    virtual bool run_close_hook() = 0;

    virtual void set_viewport(window::SizePt size, float scale) = 0;
    // The window was resized by someone else than the framework: the runtime lays out anew.
    virtual void resized(window::SizePt size, float scale) { set_viewport(size, scale); }
    virtual void set_transparent(bool) = 0;
    // The room the window's own title-bar buttons take at the content's left and right edges
    // (points; 0 for a side without any, and while none are drawn, as in full screen).
    virtual void set_title_insets(float /*leading*/, float /*trailing*/) {}
    // True when the layout reads moved and a redraw is due.
    virtual bool set_screen_origin(window::Point origin) = 0;
    virtual void invalidate_glyphs() = 0;
    // Takes up the application's font families when they changed since the last call: every
    // text is laid out anew on the next frame. True when they changed.
    virtual bool follow_fonts() { return false; }

    // Input, positions in points. Each answers whether it changed anything; the host then asks
    // for a redraw. `begin_input` stamps what follows with the event's time until `end_input`.
    virtual void begin_input(std::uint64_t /*event_ms*/) {}
    virtual void end_input() {}
    virtual bool pointer_moved(float /*x*/, float /*y*/) { return false; }
    virtual bool pointer_left() { return false; }
    virtual bool pointer_inside() const { return false; }
    // The desktop's time between the presses of a double click, in seconds.
    virtual void set_double_click_interval(double /*seconds*/) {}
    virtual bool primary_down(float /*x*/, float /*y*/) { return false; }
    virtual bool primary_up(float /*x*/, float /*y*/) { return false; }
    virtual bool secondary_down(float /*x*/, float /*y*/) { return false; }
    virtual bool secondary_up(float /*x*/, float /*y*/) { return false; }
    virtual bool other_button(std::uint8_t /*button*/, bool /*pressed*/) { return false; }
    // Points on each axis; phase 0 begin, 1 change, 2 end.
    virtual bool wheel(float /*dx*/, float /*dy*/, bool /*pixel_delta*/, std::uint8_t /*phase*/) {
        return false;
    }
    // A touchpad pinch (`rotation` false: `value` the magnification since the last event) or
    // turn (`rotation`: degrees) at a point; phase 0 began, 1 moved, 2 ended.
    virtual bool gesture(bool /*rotation*/, float /*value*/, float /*x*/, float /*y*/,
                         std::uint8_t /*phase*/) {
        return false;
    }
    virtual bool key(const keys::KeyInput&) { return false; }
    virtual bool text(std::string_view) { return false; }
    // The input method's marked text, with its caret range in bytes when it gives one.
    virtual bool composition(std::string_view, std::optional<std::pair<std::uint32_t, std::uint32_t>>) {
        return false;
    }
    virtual bool modifiers_changed(keys::Modifiers) { return false; }
    // Where the focused text input's caret is, in points (x, y, width, height), for the input
    // method's window.
    virtual std::optional<window::Rect> text_input_rect() const { return std::nullopt; }
    // The modifiers held at a primary press, told after it.
    virtual void modifiers_at_press(keys::Modifiers) {}
    // The window-drag request a press left (0 drag the window, 1 the title-bar double click, 2
    // none), reset when taken.
    virtual WindowDrag take_window_drag() { return WindowDrag::None; }
    // The pixel scale the runtime lays out for.
    virtual float pixel_scale() const { return 1; }

    // Pop-up menus and file dialogs the runtime holds. `finish_popup` ends the menu at the
    // front with a choice (none: cancelled) and answers whether its callback asked for another.
    virtual std::size_t popups_queued() const { return 0; }
    virtual bool finish_popup(std::optional<std::string>) { return false; }
    virtual void drop_popups() {}
    virtual bool open_pending_popup() { return false; }
    virtual bool dialog_pending() const { return false; }
    virtual bool answer_dialog(std::optional<std::vector<std::string>>) { return false; }
    virtual void fail_dialog(std::string_view) {}
    // Hands finished file-dialog results to their callbacks.
    virtual void drain_dialogs() {}

    // What tooling runs read and drive.
    virtual void start_event_log() {}
    virtual bool families_behind(std::uint64_t) const { return false; }
    virtual std::optional<std::string> link_probe(float, float) { return std::nullopt; }
    virtual std::pair<std::uint8_t, std::uint32_t> cursor() const { return {0, 0}; }
    // The cursor under the pointer, with its picture.
    virtual cursor::Cursor pointer_cursor() const { return cursor::Cursor::of(cursor::Cursor::Arrow); }
    virtual std::uint8_t background_is_dark() const { return 2; }
    // In help mode, the help texts the window system shows as tool tips: each element's text
    // over the pieces of it that can be seen (points).
    virtual std::vector<window::help::Region> help_regions() const { return {}; }
    // Where the window's content would take a press: the pickable areas of its last frame
    // (points), which an overlay panel in Regions mode takes clicks on.
    virtual std::vector<window::panel::Region> hit_regions() const { return {}; }
    // A tool tip's picture for a window of its own, at the runtime's scale and appearance.
    virtual std::optional<window::help::Picture> tip_picture(std::string_view /*text*/) {
        return std::nullopt;
    }
    virtual tooling::WindowState window_state() const { return {}; }
    // A script's pick of one of the program's menu items, by id or title, run at once; the
    // problem's text when nothing ran.
    virtual std::optional<std::string> pick_menu(std::string_view key) {
        return "no menu item " + std::string(key);
    }
    // A script's press of a global shortcut, run at once.
    virtual std::optional<std::string> press_shortcut(const shortcuts::parse::Shortcut&) {
        return std::string("unknown shortcut registration");
    }
    virtual void render(const tooling::RenderTarget&) {}

    // Services, wired by their owners; without them there is nothing to do.
    virtual bool take_wake_message() { return false; }
    // Pop-up menus, the file-dialog presenter, global shortcuts, native menus: true when one
    // delivered something.
    virtual bool poll_services() { return false; }
    virtual void pump_clipboard() {}
    // Dismisses pop-up menus, stops the file-dialog presenter, delivers finished results.
    virtual void stop_interactions() {}
    // Presents pending pop-up menus and file dialogs; true when one was shown on the window.
    virtual bool present_popups(bool, bool) { return false; }
    // How an open pop-up menu has the window drawn again at once (the menu holds the loop).
    virtual void set_popup_redraw(std::function<void()>) {}
    virtual bool present_dialogs(bool) { return false; }
    virtual void secure_input_off() {}
    // The desktop's look (light or dark, accent, reduced motion) as last told, taken into the
    // runtime; true when it changed anything.
    virtual bool follow_desktop() { return false; }
};

} // namespace quarn::host
