#pragma once
// Where a text's lines sit in their box. Start and end follow the paragraph's direction;
// justified lines stretch their spaces to fill the width (the last line and a single line sit
// at the start).

#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace quarn::text {

enum class TextAlign : std::uint8_t { Start = 0, Centre = 1, End = 2, Justify = 3 };

std::string_view name(TextAlign align);
std::ostream& operator<<(std::ostream& out, TextAlign align);

} // namespace quarn::text
