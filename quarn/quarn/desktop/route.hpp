#pragma once
// Script input on a desktop of several windows, given to the window a real desktop would give
// it to: pointer input to the window under the pointer (or the one that took the press), keys
// to the key window while the application is active, menus, shortcuts and answers to the first
// window that takes them. A press raises its window and makes it key; a press on the backdrop
// makes the application inactive.

#include <cstddef>

#include "base/result.hpp"
#include "quarn/quarn/desktop/window_stack.hpp"
#include "quarn/quarn/tooling/ev.hpp"

namespace quarn::desktop {

struct RouteContext {
    const virtual_desktop::VirtualDesktop& desktop;
    std::size_t selected = 0; // the run's chosen window, the last resort for answers
    bool accessory = false;   // the application never brings a window forward by itself
};

// One script event at virtual time t. An error is the text the run ends with.
base::Result<void> route(WindowStack& stack, const tooling::Ev& event, double t, const RouteContext& cx);

} // namespace quarn::desktop
