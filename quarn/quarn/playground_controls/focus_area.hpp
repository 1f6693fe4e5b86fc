#pragma once
// Where keyboard focus is in a window that shows the playground.

#include <cstdint>

namespace quarn::playground_controls {

// The navigator (or nowhere), inside a stage, or the side column.
enum class FocusArea : std::uint8_t { List = 0, Stage = 1, Side = 2 };

} // namespace quarn::playground_controls
