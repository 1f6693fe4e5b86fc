#pragma once
// Where an anchored element goes beside its target: the side, and its place along that side.

#include <cstdint>
#include <iosfwd>

namespace quarn::el {

enum class AnchorSide : std::uint8_t { Above = 0, Below = 1, Left = 2, Right = 3 };

// Along the side: the element's start at the target's start, the two centred, or the ends
// lined up.
enum class AnchorAlign : std::uint8_t { Start = 0, Centre = 1, End = 2 };

// Above and below place along the vertical axis and align along the horizontal one.
inline bool vertical(AnchorSide side) { return side == AnchorSide::Above || side == AnchorSide::Below; }

std::ostream& operator<<(std::ostream& out, AnchorSide side);
std::ostream& operator<<(std::ostream& out, AnchorAlign align);

} // namespace quarn::el
