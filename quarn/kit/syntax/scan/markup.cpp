/*
 * Scans HTML and XML in one loop that looks for "&" and "<" and leaves other text without a span.
 * A "<" is tried as a comment or CDATA section first, then as a tag, whose attributes an inner
 * loop reads up to the closing bracket. After an opening script or style tag, the body goes to the
 * language dispatcher with a raised depth, and scanning resumes at the closing tag. Both loops
 * stop once the sink is full.
 */
#include "quarn/kit/syntax/scan/markup.hpp"

#include "quarn/kit/syntax/scan/routines.hpp"
#include "quarn/kit/syntax/scan/scan.hpp"

namespace quarn_kit::syntax::scan::markup {

namespace {

// Embedded script and style are no longer scanned past this depth.
constexpr std::uint8_t MAX_DEPTH = 3;
// A character reference's ";" lies among the bytes that start at its "&".
constexpr std::size_t REFERENCE_SPAN = 32;

// The colon keeps prefixed names such as "xlink:href" in one piece.
bool name_byte(unsigned char c) {
    return is_letter(c) || is_digit(c) || c == '_' || c == ':' || c == '-' || c == '.' || c >= 0x80;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // Setting bit 0x20 folds ASCII letters, so "S" (0x53) becomes "s" (0x73). It also merges some
    // punctuation, which is harmless against the all-letter tag names passed in here.
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20))
            return false;
    return true;
}

// The end of a character reference at the "&" at `p`, or `p` when there is none.
std::size_t reference_end(std::string_view text, std::size_t p, std::size_t to) {
    std::size_t limit = std::min(to, p + REFERENCE_SPAN);
    std::size_t q = p + 1;
    while (q < limit && (is_letter(byte_at(text, q)) || is_digit(byte_at(text, q)) || text[q] == '#'))
        ++q;
    // At least one byte must stand between "&" and ";". For "&amp;" at 0, `q` stops at 4 and the
    // result is 5; "&;" gives `p`.
    return q > p + 1 && q < limit && text[q] == ';' ? q + 1 : p;
}

// Comments and CDATA sections, which hold tags that are only text: the offset after the one
// that starts at `p`, or `p` when none does.
std::size_t section_end(std::string_view text, std::size_t p, std::size_t to, SpanSink& sink) {
    struct Section {
        std::string_view open, close;
        TokenKind kind;
    };
    static constexpr Section SECTIONS[] = {{"<!--", "-->", TokenKind::Comment},
                                           {"<![CDATA[", "]]>", TokenKind::String}};
    for (const Section& s : SECTIONS) {
        if (!starts_with_at(text, p, to, s.open))
            continue;
        auto close = find_ascii_ci(text, p + s.open.size(), to, s.close);
        // A section that is never closed runs to the end of the range.
        std::size_t e = close ? *close + s.close.size() : to;
        sink.push(p, e, s.kind);
        return e;
    }
    return p;
}

} // namespace

void scan(std::string_view text, std::size_t from, std::size_t to, SpanSink& sink, std::uint8_t depth) {
    auto at = [&](std::size_t i) { return byte_at(text, i); };
    auto has = [&](std::size_t i, char c) { return i < to && text[i] == c; };
    std::size_t p = from;
    while (p < to && !sink.full) {
        unsigned char c = at(p);
        if (c == '&') {
            std::size_t e = reference_end(text, p, to);
            sink.push(p, e, TokenKind::Number);
            // Without a reference `e` equals `p`, so the step of one byte is what keeps the loop
            // moving.
            p = e > p ? e : p + 1;
            continue;
        }
        if (c != '<') {
            ++p;
            continue;
        }
        // Must precede the tag code, which would take "<!--" for a declaration opened by "<!".
        if (std::size_t e = section_end(text, p, to, sink); e != p) {
            p = e;
            continue;
        }
        if (p + 1 >= to) {
            ++p;
            continue;
        }
        unsigned char next = at(p + 1);
        bool special = next == '!' || next == '?';
        bool closing = next == '/';
        // A "<" followed by anything else, as in "a < b", is text.
        if (!special && !closing && !is_ident_start(next)) {
            ++p;
            continue;
        }
        std::size_t q = p + (special || closing ? 2 : 1);
        sink.push(p, q, TokenKind::Punctuation);
        std::size_t name = q;
        while (q < to && name_byte(at(q)))
            ++q;
        sink.push(name, q, TokenKind::Keyword);
        std::string_view tag = text.substr(name, q - name);
        bool opened = false; // ended with ">" rather than self-closed
        // Every branch either advances `q` or leaves the loop, so malformed tags cannot stall it.
        while (q < to && !sink.full) {
            unsigned char ch = at(q);
            if (is_space(ch)) {
                ++q;
            } else if (ch == '"' || ch == '\'') {
                std::size_t e = quoted_end(text, q, to, true);
                sink.push(q, e, TokenKind::String);
                q = e;
            } else if (ch == '=') {
                sink.push(q, q + 1, TokenKind::Punctuation);
                ++q;
                std::size_t e = q;
                // Reads an unquoted value. For a quoted one it stops at once, and the quote branch
                // takes the string on the next round.
                while (e < to && !is_space(at(e)) && text[e] != '"' && text[e] != '\'' && text[e] != '<' &&
                       text[e] != '>')
                    ++e;
                sink.push(q, e, TokenKind::String);
                q = e;
            } else if (is_ident_start(ch)) {
                std::size_t e = q + 1;
                while (e < to && name_byte(at(e)))
                    ++e;
                sink.push(q, e, TokenKind::Property);
                q = e;
            } else if ((ch == '/' || ch == '?') && has(q + 1, '>')) {
                sink.push(q, q + 2, TokenKind::Punctuation);
                q += 2;
                break;
            } else if (ch == '>') {
                sink.push(q, q + 1, TokenKind::Punctuation);
                ++q;
                opened = true;
                break;
            } else if (ch == '<') {
                // The tag was never finished; the outer loop starts a new one at this "<".
                break;
            } else {
                ++q;
            }
        }
        p = q;
        // Only a plain opening tag can have a body to hand over, not "<!DOCTYPE html>", "</style>"
        // or a self-closed tag.
        if (!opened || special || closing)
            continue;
        bool script = ascii_iequals(tag, "script");
        if (!script && !ascii_iequals(tag, "style"))
            continue;
        // The body ends at the first closing tag in any letter case, even one inside a script
        // string, as in HTML itself.
        auto close = find_ascii_ci(text, p, to, script ? "</script" : "</style");
        std::size_t body_end = close ? *close : to;
        if (depth < MAX_DEPTH)
            scan::scan(script ? Language::JavaScript : Language::Css, text, p, body_end, sink, depth + 1);
        p = body_end;
    }
}

} // namespace quarn_kit::syntax::scan::markup
