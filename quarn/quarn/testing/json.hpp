#pragma once
// JSON strings in what probes and dumps print for tests to read.

#include <string>
#include <string_view>

namespace quarn::testing {

// `s` as a JSON string literal: quotes and backslashes escaped, control characters as \u00XX,
// every other byte as it is (UTF-8 passes through).
std::string json_string(std::string_view s);

} // namespace quarn::testing
