#pragma once
// The range a double or triple click selects around an offset.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <utility>

namespace quarn::runtime::selectable {

enum class SelectUnit : std::uint8_t {
    Caret = 0, // the empty range at the offset
    Word = 1,  // the Unicode word-boundary segment around the offset, spaces and marks included
    Line = 2,  // from after the previous line feed to after the next
};
std::ostream& operator<<(std::ostream& out, SelectUnit unit);

// A byte range of `text`. An offset inside a character counts as that character's start; a
// word or line press past the end selects the last unit.
std::pair<std::size_t, std::size_t> unit_at(std::string_view text, std::size_t offset, SelectUnit unit);

} // namespace quarn::runtime::selectable
