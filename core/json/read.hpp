#pragma once
// Parsing JSON text into a json::Value. Of a key repeated in one object the last value wins;
// nesting deeper than 127 arrays and objects is refused. Failures carry the reader's message
// and position ("EOF while parsing a list at line 1 column 5"), under code invalid_params.

#include <string_view>

#include "core/json/value.hpp"
#include "core/result.hpp"

namespace kestrin_core::json {

class Reader;

// The whole text as one value; only white space may follow it.
Result<Value> parse(std::string_view text);

// One value at the reader's position, into `out` / past it without keeping it.
Result<void> parse_value(Reader& r, Value& out);
Result<void> skip_value(Reader& r);

} // namespace kestrin_core::json
