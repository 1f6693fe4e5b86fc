/*
 * Colours a diff by the prefix of each line, pushing at most one span per line and none for
 * context lines.
 */
#include "quarn/kit/syntax/scan/diff.hpp"

#include "quarn/kit/syntax/scan/routines.hpp"

namespace quarn_kit::syntax::scan::diff {

void scan(std::string_view text, std::size_t from, std::size_t to, SpanSink& sink, std::uint8_t) {
    std::size_t p = from;
    while (p < to && !sink.full) {
        std::size_t e = line_end(text, p, to);
        // Keeps the carriage return of a CRLF ending out of the span.
        std::size_t body_end = e > p && text[e - 1] == '\r' ? e - 1 : e;
        std::string_view line = text.substr(p, e - p);
        // Headers are tested first, since "+++ " and "--- " also match the one-byte tests below.
        if (line.starts_with("@@") || line.starts_with("diff ") || line.starts_with("index ") ||
            line.starts_with("--- ") || line.starts_with("+++ ") || line.starts_with("\\"))
            sink.push(p, body_end, TokenKind::Comment);
        else if (line.starts_with("+"))
            sink.push(p, body_end, TokenKind::Inserted);
        else if (line.starts_with("-"))
            sink.push(p, body_end, TokenKind::Deleted);
        p = e + 1;
    }
}

} // namespace quarn_kit::syntax::scan::diff
