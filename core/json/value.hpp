#pragma once
// The core reads and writes JSON with the shared engine in base/json, under its own name.

#include "base/json/value.hpp"

namespace kestrin_core::json {
using ::base::json::Array;
using ::base::json::Member;
using ::base::json::Object;
using ::base::json::Value;
} // namespace kestrin_core::json
