#pragma once
// Small text helpers of web access.

#include <string_view>

namespace kestrin_core::server::web::text {

// Whether `a` and `b` hold the same bytes. For equal lengths the time taken doesn't depend
// on where they differ, so a token can't be guessed byte by byte from answer times.
bool same_secret(std::string_view a, std::string_view b);

} // namespace kestrin_core::server::web::text
