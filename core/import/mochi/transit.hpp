#pragma once
// The reader of Transit JSON (the data.json entry of a Mochi export) into a Value tree:
// "^ " maps, the key cache, "~" escapes and tagged values.

#include <string>
#include <string_view>

#include "core/base.hpp"
#include "core/import/mochi/place.hpp"
#include "core/import/mochi/value.hpp"

namespace kestrin_core::import::mochi::transit {

// The cache of map keys and tagged strings holds at most this many entries (44 × 44).
inline constexpr std::size_t CACHE_SIZE = 1936;

// Text that cache references may unfold to in one document: this many times the text's
// size, and at least the minimum. Real exports stay far below; a file of short references
// to one long key would otherwise unfold past any memory.
inline constexpr std::uint64_t REFERENCE_BUDGET_FACTOR = 8;
inline constexpr std::uint64_t MIN_REFERENCE_BUDGET = 64ull << 20;
// And never more than this, which keeps an import's memory bounded whatever its size.
inline constexpr std::uint64_t MAX_REFERENCE_BUDGET = 256ull << 20;

// Parses JSON text and decodes it. Text that isn't JSON fails (`invalid_params`), and so
// does a document whose cache references unfold past the budget above or that holds more
// than `max_values` values; decoding accepts every other JSON text. With `cards`, each card
// of an export goes there as soon as it is read, and the tree holds a `Taken` in its place.
Result<Value> parse(std::string_view text, std::uint64_t max_values = MAX_VALUES, CardSink* cards = nullptr);

} // namespace kestrin_core::import::mochi::transit
