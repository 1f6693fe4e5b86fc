#pragma once
// The window's activation as its driver reports it. Losing key status ends what the pointer
// and the keyboard were doing: presses and drags stop, the program hears every modifier
// released and every hovered element left, and the next wheel event starts a gesture of its
// own. A repeated report of the same state only resets the click series and the wheel.

#include <array>
#include <functional>
#include <optional>

#include "quarn/quarn/accent/accent.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::pointer {

struct Activation {
    std::optional<bool> active; // unset until the first report
    bool deactivated = false;   // the clean-up of this deactivation ran
};

// The window gained (true) or lost key status. `hook`, when set, is the window owner's own
// focus hook; it runs on a change of state, before anything is queued. The first report after
// the runtime was made always counts as a change. True when the next frame has work.
bool set_window_active(RuntimeCore& rt, Activation& activation, bool active,
                       const std::function<void(bool)>& hook);

// The system's accent colours changed (light accent, dark accent, light focus ring, dark focus
// ring). Colours equal to those in force change nothing; others are kept and the window builds
// again with them. True when they were new.
bool set_system_accent(RuntimeCore& rt, const accent::Accent& colours);

} // namespace quarn::runtime::pointer
