#include "quarn/kit/syntax/scan/python.hpp"

#include "quarn/kit/syntax/scan/keywords.hpp"
#include "quarn/kit/syntax/scan/routines.hpp"

namespace quarn_kit::syntax::scan::python {

namespace {

// Replacement fields are no longer scanned from this depth on.
constexpr std::uint8_t MAX_DEPTH = 3;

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

class Scanner {
  public:
    Scanner(std::string_view text, std::size_t to, SpanSink& sink, std::uint8_t depth)
        : text_(text), to_(to), sink_(sink), depth_(depth), line_start_(depth == 0) {}

    void run(std::size_t p) {
        while (p < to_ && !sink_.full)
            p = step(p);
    }

  private:
    unsigned char at(std::size_t i) const { return byte_at(text_, i); }
    bool has(std::size_t i, char c) const { return i < to_ && text_[i] == c; }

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
            std::size_t e = line_end(text_, p, to_);
            sink_.push(p, e, TokenKind::Comment);
            return e;
        }
        if (std::size_t quote = string_quote(p); quote != NO_STRING)
            return string(p, quote);
        if (is_digit(c) || (c == '.' && p + 1 < to_ && is_digit(at(p + 1)))) {
            std::size_t e = scan_number(text_, p, to_);
            sink_.push(p, e, TokenKind::Number);
            token();
            return e;
        }
        if (c == '@' && line_start_ && p + 1 < to_ && is_ident_start(at(p + 1))) {
            std::size_t e = scan_word(text_, p + 1, to_, ".");
            sink_.push(p, e, TokenKind::Keyword);
            token();
            return e;
        }
        if (is_ident_start(c))
            return identifier(p);
        sink_.push(p, p + 1, TokenKind::Punctuation);
        token();
        after_dot_ = c == '.';
        return p + 1;
    }

    static constexpr std::size_t NO_STRING = static_cast<std::size_t>(-1);

    // The offset of the opening quote of a string starting at `p` (after up to two prefix
    // letters), or NO_STRING when no string starts here.
    std::size_t string_quote(std::size_t p) const {
        std::size_t q = p;
        while (q < to_ && q - p < 2 && is_prefix(at(q)))
            ++q;
        return q < to_ && (text_[q] == '"' || text_[q] == '\'') ? q : NO_STRING;
    }

    std::size_t string(std::size_t p, std::size_t quote_at) {
        bool formatted = false;
        for (std::size_t i = p; i < quote_at; ++i)
            formatted = formatted || (text_[i] | 0x20) == 'f';
        char quote = text_[quote_at];
        bool triple = quote_at + 2 < to_ && text_[quote_at + 1] == quote && text_[quote_at + 2] == quote;
        std::size_t body = quote_at + (triple ? 3 : 1);
        std::size_t body_end = to_, end = to_;
        for (std::size_t q = body; q < to_;) {
            char ch = text_[q];
            if (ch == '\\') {
                q += 2;
                continue;
            }
            if (!triple && ch == '\n') {
                body_end = end = q;
                break;
            }
            if (ch == quote && (!triple || (q + 2 < to_ && text_[q + 1] == quote && text_[q + 2] == quote))) {
                body_end = q;
                end = q + (triple ? 3 : 1);
                break;
            }
            ++q;
        }
        token();
        std::size_t part = p;
        if (formatted && depth_ < MAX_DEPTH)
            part = fields(p, body, body_end, quote);
        sink_.push(part, end, TokenKind::String);
        return end;
    }

    // Marks the replacement fields of an f-string body; returns where the last literal part starts.
    std::size_t fields(std::size_t part, std::size_t body, std::size_t body_end, char quote) {
        char other = quote == '"' ? '\'' : '"';
        std::size_t i = body;
        while (i < body_end && !sink_.full) {
            char ch = text_[i];
            if (ch == '\\') {
                i += 2;
                continue;
            }
            if (ch != '{') {
                ++i;
                continue;
            }
            if (i + 1 < body_end && text_[i + 1] == '{') {
                i += 2;
                continue;
            }
            std::size_t level = 1;
            std::size_t j = i + 1;
            for (; j < body_end; ++j) {
                char cj = text_[j];
                if (cj == other) {
                    ++j;
                    while (j < body_end && text_[j] != other)
                        ++j;
                    if (j >= body_end)
                        break;
                } else if (cj == '{') {
                    ++level;
                } else if (cj == '}' && --level == 0) {
                    break;
                }
            }
            if (j >= body_end)
                return part;
            sink_.push(part, i, TokenKind::String);
            sink_.push(i, i + 1, TokenKind::Punctuation);
            python::scan(text_, i + 1, j, sink_, depth_ + 1);
            sink_.push(j, j + 1, TokenKind::Punctuation);
            part = i = j + 1;
        }
        return part;
    }

    // Whether the line holding `p` ends, before any "#", in ":".
    bool line_ends_in_colon(std::size_t p) const {
        std::size_t e = line_end(text_, p, to_);
        std::size_t hash = text_.substr(0, e).find('#', p);
        if (hash != std::string_view::npos)
            e = hash;
        while (e > p && is_space(at(e - 1)))
            --e;
        return e > p && text_[e - 1] == ':';
    }

    std::size_t identifier(std::size_t p) {
        std::size_t q = scan_word(text_, p + 1, to_);
        std::string_view w = text_.substr(p, q - p);
        bool call = has(skip_blanks(text_, q, to_), '(');
        bool line_start = line_start_, after_dot = after_dot_, after_def = after_def_,
             after_class = after_class_;
        token();
        TokenKind kind;
        if (after_dot) {
            if (!call)
                return q;
            kind = TokenKind::Function;
        } else if (is_word_in(w, CONSTANTS)) {
            kind = TokenKind::Number;
        } else if (is_word_in(w, keywords::PYTHON)) {
            after_def_ = w == "def";
            after_class_ = w == "class";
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
        sink_.push(p, q, kind);
        return q;
    }

    std::string_view text_;
    std::size_t to_;
    SpanSink& sink_;
    std::uint8_t depth_;
    bool line_start_;
    bool after_dot_ = false, after_def_ = false, after_class_ = false;
};

} // namespace

void scan(std::string_view text, std::size_t from, std::size_t to, SpanSink& sink, std::uint8_t depth) {
    to = std::min(to, text.size());
    Scanner(text, to, sink, depth).run(from);
}

} // namespace quarn_kit::syntax::scan::python
