#pragma once
// What the event-loop handler sees of the loop that drives it: the cause of each iteration,
// the wait it asks for, and the few things it may ask of the loop. The X11 shell implements
// it over SDL; tests drive the handler with a fake.

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/secret.hpp"
#include "quarn/quarn/keys/logical.hpp"
#include "quarn/quarn/window/display.hpp"
#include "quarn/quarn/window/title_buttons.hpp"

namespace quarn::window {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using WindowId = std::uint64_t;

// Why the loop started this iteration.
struct StartCause {
    enum class Kind : std::uint8_t { Init, Poll, WaitCancelled, ResumeTimeReached };
    Kind kind = Kind::Init;
    Instant start{};     // ResumeTimeReached and WaitCancelled: when the wait began
    Instant requested{}; // ResumeTimeReached: the instant asked for
};

// How the loop waits once every driver has stepped.
struct ControlFlow {
    enum class Kind : std::uint8_t { Wait, WaitUntil, Poll };
    Kind kind = Kind::Wait;
    Instant until{};
    friend bool operator==(const ControlFlow&, const ControlFlow&) = default;
};

// A native window's event, as far as the hosts need it. Input events carry what the window
// system said, in device pixels; the host converts them for the runtime.
struct WindowEvent {
    enum class Kind : std::uint8_t {
        CloseRequested,
        Resized,
        Moved,
        Exposed,
        Shown,
        Hidden,
        Focused,
        Unfocused,
        RedrawRequested, // once per flagged window, after the turn's events
        PointerMoved,    // x, y
        PointerLeft,
        Button,           // button (1 primary, 2 middle, 3 secondary, more), pressed, x, y
        Wheel,            // dx, dy: lines, or pixels with `pixel_delta`; y > 0 away from the user
        Key,              // key
        Text,             // text: what the input method committed
        Composition,      // text: the marked text, empty ends it; with `pressed` its caret range
                          // in bytes, a to b
        ModifiersChanged, // modifiers
        ScaleChanged,     // x: the new pixels per point
        Occluded,         // pressed: occluded
        Pinch,            // x, y; dx: the magnification since the last; a: phase (0 began,
                          // 1 moved, 2 ended or cancelled)
        Rotation,         // x, y; dx: degrees since the last; a: phase as for a pinch
    };
    WindowEvent() = default;
    WindowEvent(Kind k, std::int32_t a_ = 0, std::int32_t b_ = 0) : kind(k), a(a_), b(b_) {}

    Kind kind = Kind::Exposed;
    std::int32_t a = 0, b = 0; // size or position
    float x = 0, y = 0, dx = 0, dy = 0;
    std::uint8_t button = 0;
    bool pressed = false;
    bool pixel_delta = false;
    bool synthetic = false;
    keys::Modifiers modifiers;
    std::shared_ptr<const keys::KeyInput> key;
    base::SecretString text;
    // When the event happened, in milliseconds of the steady clock; 0: unknown.
    std::uint64_t time_ms = 0;
};

class WindowSystem;

class EventLoop {
  public:
    virtual ~EventLoop() = default;
    // Asks the loop to end after the current call; the handler then shuts every driver down.
    virtual void exit() = 0;
    // True once exit() was called.
    virtual bool exiting() const = 0;
    // The displays, the primary one marked.
    virtual std::vector<DisplayDescriptor> displays() = 0;
    // Where native windows come from; none in a loop without a window server.
    virtual WindowSystem* window_system() = 0;
    virtual Instant now() const { return Clock::now(); }
    // Seconds between the presses of a double click, as the desktop sets it.
    virtual double double_click_interval() const { return 0.5; }
    // Where a window that draws its own title bar puts its buttons, as the desktop sets it.
    virtual title_buttons::Layout title_button_layout() const { return {}; }
};

} // namespace quarn::window
