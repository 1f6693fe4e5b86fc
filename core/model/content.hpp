#pragma once
// Rules on a card's Markdown content and its tags: pure functions on text.

#include <string>
#include <string_view>
#include <vector>

#include "base/white_space.hpp"

namespace kestrin_core::model {

// The sides of a card: the content split at lines holding only "---", each side stripped
// of leading and trailing blank lines. Never empty.
std::vector<std::string> sides(std::string_view content);

// The text without its leading and trailing blank lines, lines joined by single line feeds.
std::string trim_blank_lines(std::string_view text);

// A tag trimmed, without its leading run of "#", in full Unicode lower case. May be empty.
std::string normalize_tag(std::string_view tag);

// Every tag normalised, empty ones dropped, sorted by bytes and de-duplicated.
std::vector<std::string> normalize_tags(const std::vector<std::string>& tags);

// Whether the code point has the Unicode White_Space property.
using base::is_white_space;

// The text without White_Space characters at either end, or at its end only.
std::string_view trim_whitespace(std::string_view text);
std::string_view trim_whitespace_end(std::string_view text);

// A to Z lowered, every other byte kept; and equality under that rule.
std::string ascii_lower(std::string_view text);
bool ascii_iequal(std::string_view a, std::string_view b);

// Full Unicode lower case of the root locale, with the final-sigma rule; malformed UTF-8
// becomes U+FFFD.
std::string to_lower(std::string_view text);

} // namespace kestrin_core::model
