#pragma once
// Keys and paths come from the program and may hold anything; diagnostics write them through
// this one function so a quote, a backslash or a control character can't break the line or
// pass terminal escapes through.

#include <string>
#include <string_view>

namespace quarn::key_diagnostics {

// The text with `"` and `\` escaped, \n \r \t \0 named, and other control characters
// (C0, DEL, C1) as \u{XX}. Bytes that are not UTF-8 are written as \x{XX}.
std::string escaped(std::string_view s);
// `escaped` in double quotes.
std::string quoted(std::string_view s);

} // namespace quarn::key_diagnostics
