#pragma once
// The reader of Transit JSON (the data.json entry of a Mochi export) into a Value tree:
// "^ " maps, the key cache, "~" escapes and tagged values.

#include <string_view>

#include "core/import/mochi/value.hpp"
#include "core/result.hpp"

namespace kestrin_core::import::mochi::transit {

// The cache of map keys and tagged strings holds at most this many entries (44 × 44).
inline constexpr std::size_t CACHE_SIZE = 1936;

// Parses JSON text and decodes it. Only text that isn't JSON fails (`invalid_params`);
// decoding accepts every JSON tree.
Result<Value> parse(std::string_view text);

} // namespace kestrin_core::import::mochi::transit
