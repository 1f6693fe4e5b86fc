#pragma once
// Small text rules the Markdown reader shares.

#include <cstdint>
#include <string_view>

#include "base/white_space.hpp"

namespace quarn_kit::markdown {

// Unicode White_Space, which counts U+202F and the no-break spaces.
using base::is_white_space;

// The length of `text` without its trailing Unicode white space.
std::uint64_t trimmed_length(std::string_view text);

} // namespace quarn_kit::markdown
