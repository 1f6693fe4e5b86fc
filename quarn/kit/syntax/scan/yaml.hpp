#pragma once
// YAML, line by line: keys, scalars, block scalars, tags, anchors, flow collections.

#include <cstddef>
#include <string_view>

#include "quarn/kit/syntax/scan/sink.hpp"

namespace quarn_kit::syntax::scan::yaml {

void scan(std::string_view text, std::size_t from, std::size_t to, SpanSink& sink);

} // namespace quarn_kit::syntax::scan::yaml
