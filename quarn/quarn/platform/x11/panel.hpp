#pragma once
// An overlay panel on X11: a floating utility window above the others, on every desktop, out
// of the task bar and pager, that never takes the focus. Clicks outside what it takes fall
// through to the windows beneath by the Shape extension's input region: none, all, or its
// regions (all while a press it took is held). The pointer is read with XQueryPointer at the
// display rate while the panel needs it and fed to the pointer state (window/panel_input);
// shows and hides fade the window's _NET_WM_WINDOW_OPACITY, a later one voiding an earlier
// fade's end. With QUARN_OVERLAY_TRACE_INPUT set, each pointer event and each change of
// click-through writes a trace line to standard error.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarn/quarn/window/panel_input.hpp"
#include "quarn/quarn/window/placement.hpp"

// Xlib's display, without Xlib's macros in every includer.
struct _XDisplay; // NOLINT(bugprone-reserved-identifier)

namespace quarn::platform::x11 {

using XWindow = unsigned long;

struct PanelOptions {
    bool track_pointer = false;
    bool can_become_key = false;
    // Hidden at opacity 0 and taking no clicks rather than unmapped; shows and hides change
    // only its opacity.
    bool stay_ordered = false;
    bool interactive = true; // what `Legacy` resolves by
    window::panel::InputMode input_mode = window::panel::InputMode::Legacy;
};

// One pointer event the window received, for the trace (X's event type, 0 none).
struct PanelEvent {
    int kind = 0;
    float x = 0, y = 0; // in the window, pixels
};

class Panel {
  public:
    using Clock = window::panel::Clock;
    using Instant = window::panel::Instant;
    using Duration = std::chrono::nanoseconds;

    // Makes the unmapped window `w` a panel. `map` maps (true) or unmaps the window (the
    // windowing library's own calls when it keeps track); `cursor` shows a cursor kind;
    // `on_move` hears the pointer's moves. `scale` is pixels per point.
    Panel(_XDisplay* d, XWindow w, PanelOptions options, float scale, std::function<void(bool)> map = {},
          std::function<void(std::uint8_t)> cursor = {}, std::function<void()> on_move = {});
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    void show(Duration fade, Instant now);
    void hide(Duration fade, Instant now);
    // Steps a running fade; when it wants to be stepped again.
    std::optional<Instant> tick(Instant now);
    // Reads the pointer and feeds the pointer state.
    void poll(Instant now);
    // Whether the pointer must be polled now (at the display rate).
    bool polls() const { return window::panel::monitors_needed(input_, shown_, options_.track_pointer); }
    // A press or release the window received, at pixels from its top-left; false when the
    // panel lets it through (X delivered it only because the panel held the pointer).
    bool press(float x, float y, bool down, Instant now);

    void set_regions(std::vector<window::panel::Region> regions); // points
    // Where the screens lie (framework coordinates, points). A panel that follows the pointer
    // reports its move onto another screen as a move, wherever the panel is.
    using Screens = std::function<std::vector<window::Screen>()>;
    void set_screens(Screens screens) { screens_ = std::move(screens); }
    void set_cursor(std::optional<std::uint8_t> kind);
    void resized(std::uint32_t width_px, std::uint32_t height_px);
    void set_scale(float scale) { scale_ = scale > 0 ? scale : 1; }

    const window::panel::PanelInput& input() const { return input_; }
    const window::panel::Visibility& visibility() const { return visibility_; }
    bool shown() const { return shown_; }
    bool fading() const { return fading_; }
    double opacity() const { return opacity_; }
    XWindow window() const { return w_; }

  private:
    struct Fade {
        double from = 0, to = 0;
        Instant start{};
        Duration length{};
        std::uint64_t generation = 0;
        bool order_out = false;
    };
    // What the input region is: nothing, everything, or the regions.
    enum class Takes : std::uint8_t { Nothing, Everything, Regions };

    void fade_to(double alpha, bool order_out, Duration length, Instant now);
    void set_opacity(double alpha);
    void set_mapped(bool on);
    void apply_input();
    void refresh_cursor();
    void trace(const char* source, const PanelEvent& event, window::panel::Pos local);
    window::panel::Pos to_points(float x, float y) const { return {x / scale_, y / scale_}; }

    _XDisplay* d_;
    XWindow w_;
    PanelOptions options_;
    float scale_;
    std::function<void(bool)> map_;
    std::function<void(std::uint8_t)> cursor_;
    std::function<void()> on_move_;
    Screens screens_;
    window::panel::PanelInput input_;
    window::panel::Visibility visibility_;
    std::optional<Fade> fade_;
    std::uint32_t width_px_ = 1, height_px_ = 1;
    double opacity_ = 1;
    // At the last poll: the pressed buttons (bit 0 left, 1 right, 2 other), the pointer and the
    // window's top-left on the screen (pixels).
    unsigned buttons_ = 0;
    std::pair<int, int> pointer_{0, 0}, origin_{0, 0};
    std::optional<Takes> applied_;
    std::vector<window::panel::Region> applied_regions_;
    bool shown_ = false;
    bool fading_ = false;
    bool mapped_ = false;
    bool ignoring_ = true; // clicks where the pointer is fall through
};

// The trace's numbers: whole values with one decimal ("3.0"), others as short as they read back.
std::string trace_number(double v);

} // namespace quarn::platform::x11
