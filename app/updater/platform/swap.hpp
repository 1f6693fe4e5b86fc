#pragma once
// Swapping a staged bundle into the running one's place in one atomic exchange, and the
// detached script that starts the new build once this process has ended.

#include <string_view>

#include "app/updater/platform/stage.hpp"
#include "base/result.hpp"

namespace kestrin_desktop::updater::platform {

// What the relaunch script runs, with KESTRIN_PID and KESTRIN_BUNDLE set.
inline constexpr std::string_view RELAUNCH_SCRIPT =
    "while kill -0 \"$KESTRIN_PID\" 2>/dev/null; do sleep 0.2; done; "
    "exec \"$KESTRIN_BUNDLE/Contents/bin/kestrin-desktop\"";

// Checks the staged tree, its folder's mode and owner once more, then exchanges it with the
// bundle: afterwards the new build is at the bundle's path and the old one in the staging
// folder. A failure leaves both where they were.
base::Result<void> swap_in(const StagedBundle& staged);

// swap_in, then the relaunch script in a session of its own, its standard streams on
// /dev/null; it is not waited for.
base::Result<void> restart_into(const StagedBundle& staged);

} // namespace kestrin_desktop::updater::platform
