#pragma once
// Hexadecimal text: digits, and bytes to and from text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// The value of one hexadecimal digit, either case, or -1 for any other character.
constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Every byte as two lower-case hexadecimal digits, high nibble first.
std::string encode_hex(std::span<const std::uint8_t> bytes);
// ASCII text of even length whose pairs are hexadecimal digits of either case; else nothing.
std::optional<std::vector<std::uint8_t>> decode_hex(std::string_view text);

} // namespace base
