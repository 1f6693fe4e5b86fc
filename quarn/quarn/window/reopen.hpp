#pragma once
// Which window comes back when the application is opened again while it runs.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "quarn/quarn/window/any_host.hpp"
#include "quarn/quarn/window/wake_proxy.hpp"

namespace quarn::window {

// Counts hides of shown application windows; each hide takes the next value as the window's
// last-activation mark, so the window hidden last has the largest.
inline std::atomic<std::uint64_t> HIDES{0};

// The window to reopen, or none when one is already on screen or nothing qualifies.
std::optional<std::size_t> choose_reopen(std::span<const HostStatus> statuses);

// Where a reopen goes while the event loop runs: the loop installs its wake proxy as it starts
// and takes it back as it ends (a later install replaces an earlier one). Any thread.
void install_reopen(WakeProxy proxy);
void uninstall_reopen();

// Asks the running program to reopen, as a click on its tray icon does: its reopen hook runs,
// and unless that handles it, a hidden or iconified window comes back to the front (a window
// already on screen is left alone). True when the request reached the event loop. Any thread.
bool request_reopen();

} // namespace quarn::window
