#pragma once
// Unified diffs, line by line: headers and hunks, inserted and deleted lines.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quarn/kit/syntax/scan/sink.hpp"

namespace quarn_kit::syntax::scan::diff {

void scan(std::string_view text, std::size_t from, std::size_t to, SpanSink& sink, std::uint8_t depth);

} // namespace quarn_kit::syntax::scan::diff
