#pragma once
// Script events into a window's runtime through the entries a user's input takes: pointer,
// wheel and trackpad, keys, pastes, file drags, focus, resizes, and the answers to pop-up
// menus, file dialogs, menus and global shortcuts.

#include <array>
#include <functional>
#include <optional>

#include "quarn/quarn/host/port.hpp"
#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/tooling/ev.hpp"

namespace quarn::tooling {

struct Replay {
    runtime::RuntimeCore& rt;
    quarn::host::RuntimePort& adapter;
    // Runs the program's reopen callback, when it has one.
    std::function<void()> reopen;

    // Applies one event; a failure ends the run with its "script …" message. `at` is the
    // window-local point a desktop resolved the event to; without it the event's own target
    // is resolved in this window.
    void apply(const Ev& e, std::optional<std::array<float, 2>> at = std::nullopt);

    std::array<float, 2> press_point{0, 0};
    // The viewport when the current "resize" began.
    std::array<float, 2> resize_base{0, 0};

  private:
    std::array<float, 2> point_of(const Ev& e) const;
};

// Whether a live element inside the modal scope takes wheel events itself.
bool wheel_handled(const runtime::RuntimeCore& rt);

// A scroll step of (dx, dy) at a point: a vertical step with no wheel handler around scrolls
// the list under the point directly; anything else goes through the wheel.
void script_scroll(runtime::RuntimeCore& rt, float x, float y, float dx, float dy);

} // namespace quarn::tooling
