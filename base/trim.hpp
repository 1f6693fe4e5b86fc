#pragma once
// Trimming text at both ends: ASCII white space for what programs write (settings, headers,
// identifiers), Unicode White_Space for what people type.

#include <string_view>

namespace base {

// `s` without leading and trailing space, \t, \n, \v, \f and \r.
std::string_view trim_ascii_space(std::string_view s);

// `s` without leading and trailing White_Space code points, read as UTF-8.
std::string_view trim_white_space(std::string_view s);

} // namespace base
