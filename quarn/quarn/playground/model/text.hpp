#pragma once
// The text helpers the playground's names need: lower case, words, ASCII case-insensitive
// comparison and the ancestor paths of a group.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::playground::text {

// Each character's simple lower-case mapping (ICU), so one character stays one character.
std::string lower(std::string_view s);
// Appends the code point's simple lower case as UTF-8.
void append_lower(std::string& out, std::int32_t code_point);
// The whitespace-separated words.
std::vector<std::string> words(std::string_view s);
bool ascii_equal(std::string_view a, std::string_view b);
// "Review", "Review/Cards" for "Review/Cards": the path's prefixes at each "/", then itself.
std::vector<std::string> ancestors(std::string_view path);

} // namespace quarn::playground::text
