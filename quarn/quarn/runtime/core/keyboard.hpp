#pragma once
// What one window's runtime keeps of the keyboard between events, below the code that handles
// it: the modifiers and the key presses' records with the window's key callback, the focused
// input's caret, and the key-repeat changes folded into one. Focus has a record of its own.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "quarn/quarn/runtime/core/key_state.hpp"
#include "quarn/quarn/runtime/cx/caret_of.hpp"

namespace quarn::runtime {

// The focused text input's caret as the last build saw it, and what it is worked out from.
struct Caret {
    // The focused input's key path and caret in window points; views read it while they build.
    std::optional<cx::SeenCaret> record;
    std::optional<std::array<float, 4>> rect;
    std::optional<std::string> ime_key; // the input whose caret the input method follows
    // The last build looked at the caret: frames compare it and build again when it moved.
    bool ime_tracking = false;
    bool scroll_once = false;
    // Each single-line input's horizontal scroll in points, by key path, as paint left it.
    std::unordered_map<std::string, float> field_scrolls;
};

namespace keyboard {

// The keyboard record of one window's runtime.
struct State {
    KeyState keys;
    Caret caret;
    std::uint64_t repeat_updates = 0; // folded key-repeat changes
};

} // namespace keyboard

} // namespace quarn::runtime
