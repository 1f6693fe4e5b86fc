#pragma once
// HTML5 character references, as CommonMark text and link destinations write them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quarn_kit::markdown::entities {

struct NamedEntity {
    const char* name; // without "&" and ";"
    const char* text; // UTF-8
    std::size_t len;
};
extern const NamedEntity NAMED_TABLE[]; // sorted by name
extern const std::size_t NAMED_COUNT;

// The text of one reference such as "&amp;", "&#35;" or "&#x22;", or nothing when it names no
// character. Numbers that are no scalar value (zero, surrogates, past U+10FFFF) give U+FFFD.
std::optional<std::string> decode(std::string_view reference);

// Appends the reference's text, or the reference as written when it names nothing.
void append_decoded(std::string& out, std::string_view reference);

} // namespace quarn_kit::markdown::entities
