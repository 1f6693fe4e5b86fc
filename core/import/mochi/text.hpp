#pragma once
// Text helpers of the Mochi readers: UTF-8 checks, code points, ASCII case and numbers;
// white space and lower case follow the content rules. Outside input goes through them, so none of them
// trusts its argument.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin_core::import::mochi::text {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool is_utf8(std::string_view s);

// Decodes the code point at `pos` of valid UTF-8 and advances `pos` past it.
char32_t next_code_point(std::string_view s, std::size_t& pos);

// The length in bytes of the UTF-8 sequence that begins with this byte (1 for stray bytes).
std::size_t sequence_length(unsigned char lead);

void append_utf8(std::string& out, char32_t c);

// Lower-cases A to Z only.
std::string ascii_lower(std::string_view s);
bool ascii_iequal(std::string_view a, std::string_view b);

// Unicode alphabetic or numeric.
bool is_alphanumeric(char32_t c);

// A signed 64-bit decimal integer: an optional "+" or "-", then digits only.
std::optional<std::int64_t> parse_i64(std::string_view s);
// A decimal floating-point number (digits with an optional point and exponent, or an
// infinity or NaN by name), correctly rounded; overflow gives an infinity.
std::optional<double> parse_f64(std::string_view s);

} // namespace kestrin_core::import::mochi::text
