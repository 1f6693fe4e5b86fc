#pragma once
// Small text helpers of the hub: UTF-8 checks and trimming of Unicode white space, which
// tickets, device names and the node key file all need.

#include <cstddef>
#include <optional>
#include <string_view>

namespace kestrin_core::hub::text {

bool is_valid_utf8(std::string_view s);

// Decodes the scalar value at s[i] of valid UTF-8 and advances i past it.
char32_t next_scalar(std::string_view s, std::size_t& i);

// Removes Unicode white space (the White_Space property) from both ends of valid UTF-8.
std::string_view trim(std::string_view s);

} // namespace kestrin_core::hub::text
