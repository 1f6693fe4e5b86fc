#pragma once
// Which window comes back when the application is opened again while it runs.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "quarn/quarn/window/any_host.hpp"

namespace quarn::window {

// Counts hides of shown application windows; each hide takes the next value as the window's
// last-activation mark, so the window hidden last has the largest.
inline std::atomic<std::uint64_t> HIDES{0};

// The window to reopen, or none when one is already on screen or nothing qualifies.
std::optional<std::size_t> choose_reopen(std::span<const HostStatus> statuses);

} // namespace quarn::window
