#pragma once
// HTML and XML: tags, attributes, comments, character references, and embedded script
// and style handed to the JavaScript and CSS scanners.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quarn/kit/syntax/scan/sink.hpp"

namespace quarn_kit::syntax::scan::markup {

void scan(std::string_view text, std::size_t from, std::size_t to, SpanSink& sink, std::uint8_t depth);

} // namespace quarn_kit::syntax::scan::markup
