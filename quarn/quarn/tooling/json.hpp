#pragma once
// The JSON the tooling reads (scripts) and writes (reports, probes): the shared reader's
// values, and the number and string forms the tooling's reports are written in.

#include <string>
#include <string_view>

#include "base/json/read.hpp"
#include "base/json/value.hpp"

namespace quarn::tooling::json {

using base::json::Array;
using base::json::Object;
using base::json::parse;
using base::json::Value;

// The shortest decimal that reads back as the same double, ".0" on whole numbers, exponents
// as 1e300 and 1e-7; NaN, inf and -inf as those words.
std::string shortest(double v);
// As shortest, with null for non-finite values.
std::string number_text(double v);
// A JSON string literal.
std::string quoted(std::string_view s);

} // namespace quarn::tooling::json
