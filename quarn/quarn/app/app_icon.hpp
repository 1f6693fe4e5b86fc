#pragma once
// The application's icon, settable from any thread at any time, also before the event loop
// runs; it is decoded when set and applied on the UI thread once the application has launched,
// and every window shows the icon applied last.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "base/result.hpp"
#include "quarn/quarn/window/native.hpp"

namespace quarn::app {

// Set by the event loop once the application has launched; from then on icons are applied
// through the main queue instead of waiting.
inline std::atomic<bool> LAUNCHED{false};

// Keeps the decoded image as the pending icon when the bytes are a PNG image; fails with
// "set_app_icon: the bytes aren't a PNG image" and leaves the pending icon as it was.
base::Result<void> set_app_icon(std::span<const std::uint8_t> png);

// Applies the pending icon (UI thread).
void apply_app_icon();

// The icon applied last, and a count that changes whenever another is applied.
std::shared_ptr<const window::IconImage> current_app_icon();
std::uint64_t app_icon_generation();

// A PNG's pixels as straight-alpha RGBA, or none when the bytes aren't a PNG image with a
// positive size.
std::optional<window::IconImage> decode_icon(std::span<const std::uint8_t> png);

} // namespace quarn::app
