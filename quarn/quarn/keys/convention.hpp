#pragma once
// Which desktop's editing chords text fields follow. The keyboard model already makes the
// Ctrl keys Command, so copy, cut, undo and select all are Ctrl+C, X, Z and A everywhere; a few
// other Command chords mean something else to Linux users, and `Linux` rewrites those into the
// editor's own chords. `Mac` leaves every chord as the editor's tables give it.

#include <cstdint>
#include <optional>
#include <string_view>

#include "quarn/quarn/keys/key_event.hpp"

namespace quarn::keys {

enum class Convention : std::uint8_t { Linux = 0, Mac = 1 };

inline constexpr Convention DEFAULT_CONVENTION = Convention::Linux;

std::string_view convention_name(Convention c);
std::optional<Convention> convention_named(std::string_view name);

// The event as the editor's chords read it, from the event as pressed (Ctrl arrives as Cmd):
//   Ctrl+Left/Right         -> Alt+Left/Right (by word)
//   Ctrl+Backspace/Delete   -> Alt+Backspace/Delete
//   Home/End                -> Cmd+Left/Right (the visual line)
//   Ctrl+Home/End           -> Home/End (the text's start and end)
//   Ctrl+Y                  -> Cmd+Shift+Z (redo)
// Shift is kept; every other event comes back unchanged.
KeyEvent editor_chord(const KeyEvent& pressed, Convention convention);

} // namespace quarn::keys
