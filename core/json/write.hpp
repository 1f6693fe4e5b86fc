#pragma once

#include "base/json/write.hpp"
#include "core/json/value.hpp"

namespace kestrin_core::json {
using ::base::json::append_integer;
using ::base::json::append_number;
using ::base::json::append_string;
using ::base::json::Builder;
using ::base::json::encode_value;
using ::base::json::Layout;
using ::base::json::to_text;
using ::base::json::to_value;
using ::base::json::write;
using ::base::json::Writer;
} // namespace kestrin_core::json
