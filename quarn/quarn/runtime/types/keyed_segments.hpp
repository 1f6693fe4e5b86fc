#pragma once

#include <string_view>
#include <vector>

namespace quarn::runtime {

// The "/"-separated segments of a node path without the positional ones (those beginning
// with "#"), ready to be joined again with "/".
std::vector<std::string_view> keyed_segments(std::string_view path);

} // namespace quarn::runtime
