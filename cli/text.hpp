#pragma once
// Small text helpers of the tool: character counts and decimal numbers.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrin {

// Characters (Unicode scalar values) of valid UTF-8 text.
std::size_t char_count(std::string_view s);
// The first `n` characters of valid UTF-8 text.
std::string_view first_chars(std::string_view s, std::size_t n);
// Plain decimal digits that fit 64 bits; anything else is none.
std::optional<std::uint64_t> parse_decimal(std::string_view s);

} // namespace kestrin
