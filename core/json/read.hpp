#pragma once

#include "base/json/read.hpp"
#include "core/json/value.hpp"

namespace kestrin_core::json {
using ::base::json::Order;
using ::base::json::parse;
using ::base::json::parse_value;
using ::base::json::skip_value;
} // namespace kestrin_core::json
