/*
 * Walks the range once, left to right, and hands the sink one coloured span per recognised token.
 * Three flags carry the context: whether a statement is beginning, whether it is a declaration,
 * and whether its colon has been passed. The same byte therefore reads differently by place, so
 * "#" opens an id in a selector and a colour in a value. Braces and semicolons reset the flags.
 * Plain selector names and plain value words get no span.
 */
#include "quarn/kit/syntax/scan/css.hpp"

#include "quarn/kit/syntax/scan/routines.hpp"

namespace quarn_kit::syntax::scan::css {

namespace {

bool name_start(unsigned char c) { return is_ident_start(c); }
// Bytes from 0x80 up count as name bytes, so a UTF-8 class name stays in one span.
bool selector_byte(unsigned char c) {
    return is_letter(c) || is_digit(c) || c == '-' || c == '_' || c >= 0x80;
}

} // namespace

void scan(std::string_view text, std::size_t from, std::size_t to, SpanSink& sink, std::uint8_t) {
    std::size_t depth = 0;
    bool stmt_start = true, decl = false, in_value = false;
    auto at = [&](std::size_t i) { return byte_at(text, i); };
    auto has = [&](std::size_t i, char c) { return i < to && text[i] == c; };
    std::size_t p = from;
    while (p < to && !sink.full) {
        unsigned char c = at(p);
        if (is_space(c)) {
            ++p;
            continue;
        }
        if (c == '/' && has(p + 1, '*')) {
            std::size_t e = find_end(text, p + 2, to, "*/");
            sink.push(p, e, TokenKind::Comment);
            p = e;
            continue;
        }
        if (c == '{' || c == '}' || c == ';') {
            // A stray "}" leaves the depth at zero; decrementing there would wrap the unsigned
            // counter and make top-level selectors look nested.
            if (c == '{')
                ++depth;
            else if (c == '}' && depth > 0)
                --depth;
            sink.push(p, p + 1, TokenKind::Punctuation);
            stmt_start = true;
            decl = in_value = false;
            ++p;
            continue;
        }
        if (stmt_start) {
            stmt_start = false;
            decl = false;
            // Inside a block, the next ";", "{" or "}" decides the statement. "a:hover {" stops at
            // "{" and is a selector, while "color: red" stops at ";", "}" or the end of the range
            // and is a declaration.
            if (depth > 0) {
                std::size_t k = p;
                while (k < to && text[k] != ';' && text[k] != '{' && text[k] != '}')
                    ++k;
                decl = !has(k, '{');
            }
        }
        if (c == '"' || c == '\'') {
            std::size_t e = quoted_end(text, p, to, false);
            sink.push(p, e, TokenKind::String);
            p = e;
            continue;
        }
        // Splits property from value at the first colon; a later colon in the same value ends up
        // as plain punctuation.
        if (c == ':' && decl && !in_value) {
            sink.push(p, p + 1, TokenKind::Punctuation);
            in_value = true;
            ++p;
            continue;
        }
        // A sign or dot belongs to the number when a digit follows directly, as in "-5" or ".5".
        bool signed_number =
            in_value && (c == '+' || c == '-' || c == '.') && p + 1 < to && is_digit(at(p + 1));
        if (in_value && (c == '!' || c == '#') && !signed_number) {
            std::size_t e = scan_word(text, p + 1, to);
            sink.push(p, e, c == '!' ? TokenKind::Keyword : TokenKind::Number);
            p = e;
            continue;
        }
        if (!in_value && (c == '.' || c == '#')) {
            std::size_t n = p + 1;
            if (has(n, '-'))
                ++n;
            if (n < to && name_start(at(n))) {
                std::size_t e = n;
                while (e < to && selector_byte(at(e)))
                    ++e;
                sink.push(p, e, TokenKind::Type);
                in_value = false;
                p = e;
                continue;
            }
        }
        // Outside declarations the colons join the word after them, so "::before" is one keyword
        // span.
        if (c == ':' && !decl) {
            std::size_t e = p;
            while (e < to && text[e] == ':')
                ++e;
            e = scan_word(text, e, to, "-");
            sink.push(p, e, TokenKind::Keyword);
            p = e;
            continue;
        }
        if (is_digit(c) || signed_number) {
            std::size_t e = scan_number(text, p, to);
            if (has(e, '%'))
                ++e;
            sink.push(p, e, TokenKind::Number);
            p = e;
            continue;
        }
        if (c == '-' && has(p + 1, '-')) {
            std::size_t e = scan_word(text, p + 2, to, "-");
            sink.push(p, e, TokenKind::Property);
            p = e;
            continue;
        }
        if (c == '@') {
            std::size_t e = scan_word(text, p + 1, to, "-");
            sink.push(p, e, TokenKind::Keyword);
            p = e;
            continue;
        }
        // One leading hyphen is accepted before a letter or underscore, which covers vendor names
        // such as "-webkit-box".
        if (name_start(c) || (c == '-' && p + 1 < to && (is_letter(at(p + 1)) || at(p + 1) == '_'))) {
            std::size_t e = scan_word(text, p + 1, to, "-");
            if (decl && !in_value)
                sink.push(p, e, TokenKind::Property);
            else if (has(e, '('))
                sink.push(p, e, TokenKind::Function);
            p = e;
            continue;
        }
        sink.push(p, p + 1, TokenKind::Punctuation);
        ++p;
    }
}

} // namespace quarn_kit::syntax::scan::css
