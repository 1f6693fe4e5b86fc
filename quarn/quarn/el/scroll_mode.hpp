#pragma once
// What kind of scroll container an element is, and along which axes it scrolls.

#include <cstdint>
#include <iosfwd>

namespace quarn::el {

// A container that scrolls, one that also sticks to its bottom as its content grows, or no
// scroll container.
enum class ScrollMode : std::uint8_t { Scroll = 0, StickToBottom = 1, None = 2 };

enum class ScrollAxes : std::uint8_t { Vertical = 0, Horizontal = 1, Both = 2 };

std::ostream& operator<<(std::ostream& out, ScrollMode mode);
std::ostream& operator<<(std::ostream& out, ScrollAxes axes);

} // namespace quarn::el
