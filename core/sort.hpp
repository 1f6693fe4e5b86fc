#pragma once
// Orders of cards.

#include <string>
#include <string_view>

namespace kestrin_core::sort {

// The text without the Markdown marker characters # * _ ` ~ >, wherever they stand.
std::string strip_markers(std::string_view text);

} // namespace kestrin_core::sort
