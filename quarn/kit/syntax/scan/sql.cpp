/*
 * Colours SQL in a single loop: each turn looks at the byte at p, finds the end of the token
 * there, pushes a span and moves p to that end. No state passes between tokens except p, so the
 * order of the tests decides how a byte is read.
 */
#include "quarn/kit/syntax/scan/sql.hpp"

#include "quarn/kit/syntax/scan/keywords.hpp"
#include "quarn/kit/syntax/scan/routines.hpp"

namespace quarn_kit::syntax::scan::sql {

namespace {
constexpr std::string_view LITERALS[] = {"true", "false", "null"};
}

// The depth is unnamed because SQL starts no nested scan.
void scan(std::string_view text, std::size_t from, std::size_t to, SpanSink& sink, std::uint8_t) {
    auto at = [&](std::size_t i) { return byte_at(text, i); };
    auto has = [&](std::size_t i, char c) { return i < to && text[i] == c; };
    std::size_t p = from;
    while (p < to && !sink.full) {
        unsigned char c = at(p);
        if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
            ++p;
            continue;
        }
        if (c == '"' || c == '`') {
            std::size_t e = quoted_end(text, p, to, true);
            sink.push(p, e, TokenKind::Property);
            p = e;
            continue;
        }
        if (c == '?') {
            sink.push(p, p + 1, TokenKind::Property);
            ++p;
            continue;
        }
        // Without a word byte after it, the sign falls through to punctuation.
        if ((c == '$' || c == ':' || c == '@') && p + 1 < to && is_word(at(p + 1))) {
            std::size_t e = scan_word(text, p + 1, to);
            sink.push(p, e, TokenKind::Property);
            p = e;
            continue;
        }
        if (c == '\'') {
            std::size_t e = p + 1;
            while (e < to) {
                if (text[e] == '\'') {
                    // A doubled quote is an escaped one: 'it''s' stays one string, since the quote
                    // at 3 is followed by another and both are skipped.
                    if (!has(e + 1, '\''))
                        break;
                    ++e;
                }
                ++e;
            }
            // The loop stops on the closing quote, so one more byte takes it in.
            e = e < to ? e + 1 : to;
            sink.push(p, e, TokenKind::String);
            p = e;
            continue;
        }
        if (c == '-' && has(p + 1, '-')) {
            std::size_t e = line_end(text, p, to);
            sink.push(p, e, TokenKind::Comment);
            p = e;
            continue;
        }
        if (c == '/' && has(p + 1, '*')) {
            std::size_t e = find_end(text, p + 2, to, "*/");
            sink.push(p, e, TokenKind::Comment);
            p = e;
            continue;
        }
        if (is_digit(c)) {
            std::size_t e = scan_number(text, p, to);
            sink.push(p, e, TokenKind::Number);
            p = e;
            continue;
        }
        if (is_ident_start(c)) {
            std::size_t e = scan_word(text, p + 1, to);
            std::string_view w = text.substr(p, e - p);
            // The first matching table wins. A word in none of them is a function if "(" follows,
            // even after blanks, and otherwise gets no span.
            if (is_word_in_ci(w, LITERALS))
                sink.push(p, e, TokenKind::Number);
            else if (is_word_in_ci(w, keywords::SQL))
                sink.push(p, e, TokenKind::Keyword);
            else if (is_word_in_ci(w, keywords::SQL_TYPES))
                sink.push(p, e, TokenKind::Type);
            else if (has(skip_blanks(text, e, to), '('))
                sink.push(p, e, TokenKind::Function);
            p = e;
            continue;
        }
        // Takes one byte whatever it is, so the loop always advances.
        sink.push(p, p + 1, TokenKind::Punctuation);
        ++p;
    }
}

} // namespace quarn_kit::syntax::scan::sql
