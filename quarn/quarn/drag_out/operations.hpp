#pragma once
// What a drag out of the window offers the receiving program and how it ended, independent of
// the desktop's protocol names: the operations an element allows (bit 0 copy, bit 1 move, bit
// 2 link), the one the held keys pick, and the outcome a finished drop reports.

#include <cstdint>
#include <string_view>

namespace quarn::drag_out {

inline constexpr std::uint8_t COPY = 1;
inline constexpr std::uint8_t MOVE = 2;
inline constexpr std::uint8_t LINK = 4;

// Outcomes as the element's drag end hears them.
inline constexpr std::uint8_t COPIED = 0;
inline constexpr std::uint8_t MOVED = 1;
inline constexpr std::uint8_t LINKED = 2;
inline constexpr std::uint8_t NOT_DROPPED = 3;

// The operation to ask for: Shift moves, Ctrl copies, both link, when the element allows it;
// otherwise, and with no key held, the first allowed of copy, move, link. A mask with one
// operation ignores the keys. 0 when the mask allows nothing.
std::uint8_t choose(std::uint8_t allowed, bool shift, bool control);

// The outcome a drop finished with an action of this name: a private action counts as moved
// (the receiver took the data its own way); no action or an unknown one, not dropped.
std::uint8_t outcome_of(std::string_view action);

} // namespace quarn::drag_out
