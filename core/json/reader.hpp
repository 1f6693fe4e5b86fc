#pragma once

#include "base/json/reader.hpp"

namespace kestrin_core::json {
using ::base::json::MAX_DEPTH;
using ::base::json::message;
using ::base::json::Number;
using ::base::json::Reader;
using ::base::json::Syntax;
} // namespace kestrin_core::json
