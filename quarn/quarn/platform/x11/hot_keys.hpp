#pragma once
// Global shortcuts on X11: each chord is a passive key grab on the root window, made on a
// connection of our own whose reader thread hands each press to the service. The service runs
// the chord's handler on the UI thread.

#include <cstdint>
#include <memory>
#include <optional>

#include "quarn/quarn/keys/code.hpp"
#include "quarn/quarn/keys/modifiers.hpp"
#include "quarn/quarn/shortcuts/service.hpp"

namespace quarn::platform::x11 {

// The X keycode of a shortcut's key (the key's evdev code + 8); none for keys the grabs refuse
// (F21 to F24, which have no key on the keyboards the server describes).
std::optional<std::uint8_t> hot_key_code(keys::Code key);
// The X modifier mask of a shortcut's modifiers, through the Ctrl/Super conversion: a chord's
// Command is the Ctrl key here.
std::uint16_t hot_key_mask(keys::Modifiers mods);

// The backend factory the event loop installs: fails off the main thread, or without a display.
shortcuts::Expected<std::unique_ptr<shortcuts::service::Backend>>
make_hot_keys(shortcuts::service::OnPress on_press, bool flag);

} // namespace quarn::platform::x11
