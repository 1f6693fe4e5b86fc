#pragma once
// CSS-like value lists, as theme documents write shadows.

#include <string_view>
#include <vector>

namespace quarn_kit::css {

// The text split at commas outside parentheses, each piece trimmed of white space; always
// at least one piece. A ')' before its '(' leaves the depth negative, so later commas no
// longer split.
std::vector<std::string_view> split_layers(std::string_view text);

// Words between runs of Unicode white space.
std::vector<std::string_view> words(std::string_view text);

} // namespace quarn_kit::css
