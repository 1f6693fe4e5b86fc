#pragma once
// Where a drag stands: the press that starts it, a move, or the release (or cancel) that ends
// it.

#include <cstdint>
#include <iosfwd>

namespace quarn::el {

enum class DragPhase : std::uint8_t { Start = 0, Move = 1, End = 2 };

std::ostream& operator<<(std::ostream& out, DragPhase phase);

} // namespace quarn::el
