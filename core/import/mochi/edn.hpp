#pragma once
// The reader of EDN text (the data.edn entry of a Mochi export) into a Value tree.

#include <string_view>

#include "core/base.hpp"
#include "core/import/mochi/place.hpp"
#include "core/import/mochi/value.hpp"

namespace kestrin_core::import::mochi::edn {

// Collections and tagged values nest at most this deep (a top-level form is at depth 0).
inline constexpr int MAX_DEPTH = 128;
// A discarded form ("#_") starts its own depth count; this bounds all forms open at
// once, discarded ones included, so that no input can exhaust the stack.
inline constexpr int MAX_OPEN_FORMS = 256;

// One form of EDN text, nothing but blanks around it. Errors are `invalid_params`
// naming the byte where the reader stopped.
// A text of more than `max_values` values fails with `too_many_values`. With `cards`, each
// card of an export goes there as soon as it is read, and the tree holds a `Taken` in its place.
Result<Value> parse(std::string_view text, std::uint64_t max_values = MAX_VALUES, CardSink* cards = nullptr);

} // namespace kestrin_core::import::mochi::edn
