/*
 * Filters a span list in place, dropping each span that starts or ends inside a UTF-8 character.
 */
#include "quarn/kit/syntax/boundary.hpp"

#include <algorithm>

namespace quarn_kit::syntax {

void retain_boundary_spans(std::vector<scan::TokenSpan>& spans, std::string_view text) {
    std::erase_if(spans, [&](const scan::TokenSpan& s) {
        return !is_span_boundary(text, s.start) || !is_span_boundary(text, s.end);
    });
}

} // namespace quarn_kit::syntax
