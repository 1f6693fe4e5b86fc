#pragma once
// Shell scripts: commands, assignments, variables and expansions, quoting, heredocs.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quarn/kit/syntax/scan/sink.hpp"

namespace quarn_kit::syntax::scan::shell {

void scan(std::string_view text, std::size_t from, std::size_t to, SpanSink& sink, std::uint8_t depth);

} // namespace quarn_kit::syntax::scan::shell

namespace quarn_kit::syntax::scan::shell {

// A "$" expansion at `dollar_at`: "$(...)", "${...}", "$name" or a special parameter; returns
// the offset after it ("dollar_at + 1" when the "$" expands nothing).
std::size_t scan_dollar(std::string_view text, std::size_t dollar_at, std::size_t to, SpanSink& sink,
                        std::uint8_t depth);

} // namespace quarn_kit::syntax::scan::shell
