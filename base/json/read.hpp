#pragma once
// Parsing JSON text into a json::Value. Of a key repeated in one object the last value wins;
// nesting deeper than 127 arrays and objects is refused. Failures carry the reader's message
// and position ("EOF while parsing a list at line 1 column 5"), under code invalid_params.

#include <cstdint>
#include <string_view>

#include "base/json/value.hpp"
#include "base/result.hpp"

namespace base::json {

class Reader;

// The whole text as one value; only white space may follow it.
Result<Value> parse(std::string_view text);

// How parsed objects hold their members: sorted with the last of a repeated key winning, or
// as the text gave them (for decoding later in the text's order; such an object is only
// walked, never searched).
enum class Order : std::uint8_t { Sorted, AsGiven };

// One value at the reader's position, into `out` / past it without keeping it.
Result<void> parse_value(Reader& r, Value& out, Order order = Order::Sorted);
Result<void> skip_value(Reader& r);

} // namespace base::json
