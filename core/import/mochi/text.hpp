#pragma once
// Text helpers of the Mochi readers: ASCII case, letters and numbers; UTF-8, white space
// and lower case follow the shared rules. Outside input goes through them, so none of them
// trusts its argument.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin_core::import::mochi::text {

// Unicode alphabetic or numeric.
bool is_alphanumeric(char32_t c);

// A signed 64-bit decimal integer: an optional "+" or "-", then digits only.
std::optional<std::int64_t> parse_i64(std::string_view s);
// A decimal floating-point number (digits with an optional point and exponent, or an
// infinity or NaN by name), correctly rounded; overflow gives an infinity.
std::optional<double> parse_f64(std::string_view s);

} // namespace kestrin_core::import::mochi::text
