#pragma once
// The one entry to the scanners: the language picks the scanner, which writes its spans into
// the sink. Offsets always refer to the whole text; only [from, to) is read.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quarn/kit/syntax/language.hpp"
#include "quarn/kit/syntax/scan/sink.hpp"

namespace quarn_kit::syntax::scan {

// `depth` is 0 at the top and one more for every nested scan (embedded script and style,
// template and interpolation expressions, command substitutions). Values past Diff, Plain
// included, reach the diff scanner.
void scan(Language language, std::string_view text, std::size_t from, std::size_t to, SpanSink& sink,
          std::uint8_t depth);

} // namespace quarn_kit::syntax::scan
