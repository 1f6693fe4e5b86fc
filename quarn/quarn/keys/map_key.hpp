#pragma once
// From the windowing layer's key to the framework's key event.

#include <optional>

#include "quarn/quarn/keys/key_event.hpp"
#include "quarn/quarn/keys/logical.hpp"

namespace quarn::keys {

// None for keys the framework has no name for (F25 and up, Insert, lone modifiers),
// unidentified and dead keys, and a Command chord without text.
std::optional<KeyEvent> map_key(const LogicalKey& key, Modifiers m);

// The key's character without modifiers, for shortcut matching and menu key equivalents.
std::optional<char32_t> key_base(const KeyInput& key);

} // namespace quarn::keys
