#pragma once
// The framework's one entry into the event loop, provided by the platform backend. Runs on the
// main thread and returns when the application ends: success, or the error text.

#include <memory>

#include "base/result.hpp"
#include "quarn/quarn/window/factory.hpp"
#include "quarn/quarn/window/options.hpp"

namespace quarn::window {

inline constexpr const char* NO_SESSION =
    "event loop: no window server session (DISPLAY is not set or its X server can't be reached)";
inline constexpr const char* SECOND_LOOP = "event loop: the event loop runs once per process";

base::Result<void> run_configured(std::unique_ptr<Launcher> launcher, RunOptions options, bool accessory);

} // namespace quarn::window
