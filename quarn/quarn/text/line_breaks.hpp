#pragma once
// Line break opportunities in the commonest plain text, found without a break iterator.

#include <cstdint>
#include <span>
#include <string_view>

namespace quarn::text::line_breaks {

// For a text of ASCII letters, digits, spaces and line feeds only, sets `out[i]` (the text's
// size + 1 entries, zeroed) to 1 where a line may start: at both ends, after a line feed, and
// after spaces before anything but another space or a line feed. These are the places the full
// line breaking rules give for such text. Any other text returns false, with `out` untouched.
bool mark_plain(std::string_view text, std::span<std::uint8_t> out);

} // namespace quarn::text::line_breaks
