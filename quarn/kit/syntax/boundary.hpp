#pragma once
// Spans reach the text system only on character boundaries.

#include <string_view>
#include <vector>

#include "quarn/kit/syntax/scan/sink.hpp"

namespace quarn_kit::syntax {

// Keeps, in order, the spans whose two ends are each 0, the text's length, or the offset of a
// byte that is not a UTF-8 continuation byte.
void retain_boundary_spans(std::vector<scan::TokenSpan>& spans, std::string_view text);

// Whether `offset` may end or start a span of `text` (the rule above; past the end is not).
inline bool is_span_boundary(std::string_view text, std::size_t offset) {
    if (offset == 0 || offset == text.size())
        return true;
    return offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

} // namespace quarn_kit::syntax
