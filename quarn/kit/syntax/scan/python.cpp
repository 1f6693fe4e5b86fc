/*
 * Colours Python source with a scanner that takes one token per step and returns the offset after
 * it. Four flags remember what came just before: a line start, a dot, "def" or "class". They
 * decide how the next name is read, and every token clears them, while blanks and comments leave
 * them alone. Replacement fields in f-strings are scanned by a nested call with a raised depth,
 * limited to the bytes of the field. Plain names and uncalled attributes get no span.
 */
#include "quarn/kit/syntax/scan/python.hpp"

#include "quarn/kit/syntax/scan/keywords.hpp"
#include "quarn/kit/syntax/scan/routines.hpp"

namespace quarn_kit::syntax::scan::python {

namespace {

// Replacement fields are no longer scanned from this depth on.
constexpr std::uint8_t MAX_DEPTH = 3;

// Tested before the capital-letter rule, which would otherwise colour "True" and "None" as types.
constexpr std::string_view CONSTANTS[] = {"True", "None", "False", "NotImplemented", "Ellipsis"};

bool is_prefix(unsigned char c) {
    switch (c | 0x20) {
    case 'f':
    case 'b':
    case 'r':
    case 'u':
        return true;
    default:
        return false;
    }
}

class Scanner : Cursor {
  public:
    // A nested scan begins inside a replacement field, not at the start of a line, so "@" and
    // "match" get no line-start reading there.
    Scanner(std::string_view text, std::size_t to, SpanSink& sink, std::uint8_t depth)
        : Cursor{text, to, sink, depth}, line_start_(depth == 0) {}

    void run(std::size_t p) {
        while (p < to && !sink.full)
            p = step(p);
    }

  private:
    void token() { line_start_ = after_dot_ = after_def_ = after_class_ = false; }

    std::size_t step(std::size_t p) {
        unsigned char c = at(p);
        if (c == ' ' || c == '\t' || c == '\r')
            return p + 1;
        if (c == '\n') {
            line_start_ = true;
            return p + 1;
        }
        if (c == '#') {
            std::size_t e = line_end(text, p, to);
            sink.push(p, e, TokenKind::Comment);
            return e;
        }
        // Comes before the identifier test because prefix letters also start names: the "rb" of
        // rb"x" would be taken as a word.
        if (std::size_t quote = string_quote(p); quote != NO_STRING)
            return string(p, quote);
        if (is_digit(c) || (c == '.' && p + 1 < to && is_digit(at(p + 1)))) {
            std::size_t e = scan_number(text, p, to);
            sink.push(p, e, TokenKind::Number);
            token();
            return e;
        }
        // At the start of a line "@" begins a decorator, and "@app.route" is one span. Elsewhere
        // it is the matrix operator and falls through to punctuation.
        if (c == '@' && line_start_ && p + 1 < to && is_ident_start(at(p + 1))) {
            std::size_t e = scan_word(text, p + 1, to, ".");
            sink.push(p, e, TokenKind::Keyword);
            token();
            return e;
        }
        if (is_ident_start(c))
            return identifier(p);
        sink.push(p, p + 1, TokenKind::Punctuation);
        token();
        // Set after token(), which would clear it again.
        after_dot_ = c == '.';
        return p + 1;
    }

    static constexpr std::size_t NO_STRING = static_cast<std::size_t>(-1);

    // The offset of the opening quote of a string starting at `p` (after up to two prefix
    // letters), or NO_STRING when no string starts here.
    std::size_t string_quote(std::size_t p) const {
        std::size_t q = p;
        // Stops after two letters or at the first non-prefix byte: rb"x" finds its quote at offset
        // 2, while "for" stops at "o" and is no string.
        while (q < to && q - p < 2 && is_prefix(at(q)))
            ++q;
        return q < to && (text[q] == '"' || text[q] == '\'') ? q : NO_STRING;
    }

    std::size_t string(std::size_t p, std::size_t quote_at) {
        bool formatted = false;
        for (std::size_t i = p; i < quote_at; ++i)
            formatted = formatted || (text[i] | 0x20) == 'f';
        char quote = text[quote_at];
        // An empty string has two quotes but no third, so it is read as a single-quoted string
        // that ends at once.
        bool triple = quote_at + 2 < to && text[quote_at + 1] == quote && text[quote_at + 2] == quote;
        std::size_t body = quote_at + (triple ? 3 : 1);
        std::size_t body_end = to, end = to;
        for (std::size_t q = body; q < to;) {
            char ch = text[q];
            // Skips the escaped byte, so an escaped quote does not end the string and an escaped
            // line feed continues it.
            if (ch == '\\') {
                q += 2;
                continue;
            }
            // An unfinished one-line string ends before the line feed, so a missing quote does not
            // colour the following lines.
            if (!triple && ch == '\n') {
                body_end = end = q;
                break;
            }
            if (ch == quote && (!triple || (q + 2 < to && text[q + 1] == quote && text[q + 2] == quote))) {
                body_end = q;
                end = q + (triple ? 3 : 1);
                break;
            }
            ++q;
        }
        token();
        std::size_t part = p;
        if (formatted && depth < MAX_DEPTH)
            part = fields(p, body, body_end, quote);
        sink.push(part, end, TokenKind::String);
        return end;
    }

    // Marks the replacement fields of an f-string body; returns where the last literal part starts.
    std::size_t fields(std::size_t part, std::size_t body, std::size_t body_end, char quote) {
        char other = quote == '"' ? '\'' : '"';
        std::size_t i = body;
        while (i < body_end && !sink.full) {
            char ch = text[i];
            if (ch == '\\') {
                i += 2;
                continue;
            }
            if (ch != '{') {
                ++i;
                continue;
            }
            if (i + 1 < body_end && text[i + 1] == '{') {
                i += 2;
                continue;
            }
            std::size_t level = 1;
            std::size_t j = i + 1;
            for (; j < body_end; ++j) {
                char cj = text[j];
                // Text in the other kind of quote is skipped, so a brace inside a key such as
                // d['}'] does not close the field.
                if (cj == other) {
                    ++j;
                    while (j < body_end && text[j] != other)
                        ++j;
                    if (j >= body_end)
                        break;
                } else if (cj == '{') {
                    ++level;
                } else if (cj == '}' && --level == 0) {
                    break;
                }
            }
            // An unclosed field is left as text: the caller colours everything from `part` on as
            // string.
            if (j >= body_end)
                return part;
            // For f"a{b}c" this pushes 0-3 as string, the brace at 3, scans 4-5 as code and pushes
            // the brace at 5. The caller then pushes 6-8 as the last string part.
            sink.push(part, i, TokenKind::String);
            sink.push(i, i + 1, TokenKind::Punctuation);
            python::scan(text, i + 1, j, sink, depth + 1);
            sink.push(j, j + 1, TokenKind::Punctuation);
            part = i = j + 1;
        }
        return part;
    }

    // Whether the line holding `p` ends, before any "#", in ":".
    bool line_ends_in_colon(std::size_t p) const {
        std::size_t e = line_end(text, p, to);
        // Searching a prefix of `text` instead of a slice from `p` keeps the found offset
        // absolute.
        std::size_t hash = text.substr(0, e).find('#', p);
        if (hash != std::string_view::npos)
            e = hash;
        while (e > p && is_space(at(e - 1)))
            --e;
        return e > p && text[e - 1] == ':';
    }

    std::size_t identifier(std::size_t p) {
        std::size_t q = scan_word(text, p + 1, to);
        std::string_view w = text.substr(p, q - p);
        bool call = has(skip_blanks(text, q, to), '(');
        // The flags are copied before token() clears them, because the choices below depend on the
        // previous token.
        bool line_start = line_start_, after_dot = after_dot_, after_def = after_def_,
             after_class = after_class_;
        token();
        TokenKind kind;
        // After a dot even keywords are plain members, so re.match(x) is a function call and an
        // uncalled attribute has no span.
        if (after_dot) {
            if (!call)
                return q;
            kind = TokenKind::Function;
        } else if (is_word_in(w, CONSTANTS)) {
            kind = TokenKind::Number;
        } else if (is_word_in(w, keywords::PYTHON)) {
            after_def_ = w == "def";
            after_class_ = w == "class";
            // "match" and "case" are ordinary names unless they open a line that ends in a colon:
            // "match x:" is a keyword, "match = 1" is not.
            kind = TokenKind::Keyword;
        } else if (line_start && (w == "match" || w == "case") && has(q, ' ') && line_ends_in_colon(q)) {
            kind = TokenKind::Keyword;
        } else if (after_def) {
            kind = TokenKind::Function;
        } else if (after_class || is_word_in(w, keywords::PYTHON_TYPES)) {
            kind = TokenKind::Type;
        } else if (is_constant_name(w)) {
            kind = TokenKind::Number;
        } else if (w[0] >= 'A' && w[0] <= 'Z') {
            kind = TokenKind::Type;
        } else if (call) {
            kind = TokenKind::Function;
        } else {
            return q;
        }
        sink.push(p, q, kind);
        return q;
    }

    bool line_start_;
    bool after_dot_ = false, after_def_ = false, after_class_ = false;
};

} // namespace

void scan(std::string_view text, std::size_t from, std::size_t to, SpanSink& sink, std::uint8_t depth) {
    // The scanner indexes `text` directly up to `to`, so an end past the text is cut back first.
    to = std::min(to, text.size());
    Scanner(text, to, sink, depth).run(from);
}

} // namespace quarn_kit::syntax::scan::python
