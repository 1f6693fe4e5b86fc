#include "quarn/kit/syntax/scan/shell.hpp"

#include "quarn/kit/syntax/scan/keywords.hpp"
#include "quarn/kit/syntax/scan/routines.hpp"

namespace quarn_kit::syntax::scan::shell {

namespace {

// Substitutions are no longer scanned from this depth on.
constexpr std::uint8_t MAX_DEPTH = 3;

constexpr std::string_view KEEP_COMMAND_KEYWORDS[] = {"if",    "then", "else", "elif",    "while",
                                                      "until", "do",   "time", "function"};
constexpr std::string_view PREFIX_COMMANDS[] = {"env",   "sudo",    "exec",   "nohup",
                                                "xargs", "command", "builtin"};

bool ends_word(unsigned char c) {
    return is_space(c) || c == '"' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == ';' ||
           c == '<' || c == '>' || c == '\\' || c == '`' || c == '|';
}

std::size_t utf8_length(unsigned char lead) {
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

struct Heredoc {
    std::string_view delimiter;
    bool strip_tabs = false;
};

class Scanner {
  public:
    Scanner(std::string_view text, std::size_t to, SpanSink& sink, std::uint8_t depth)
        : text_(text), to_(to), sink_(sink), depth_(depth) {}

    void run(std::size_t p) {
        while (p < to_ && !sink_.full)
            p = step(p);
    }

  private:
    unsigned char at(std::size_t i) const { return byte_at(text_, i); }
    bool has(std::size_t i, char c) const { return i < to_ && text_[i] == c; }

    std::size_t step(std::size_t p) {
        unsigned char c = at(p);
        if (c == ' ' || c == '\t' || c == '\r')
            return p + 1;
        if (c == '\n') {
            command_ = true;
            if (!pending_)
                return p + 1;
            return heredoc_body(p + 1);
        }
        if (c == '#') {
            std::size_t e = line_end(text_, p, to_);
            sink_.push(p, e, TokenKind::Comment);
            return e;
        }
        if (c == '\'') {
            auto close = text_.substr(0, to_).find('\'', p + 1);
            std::size_t e = close == std::string_view::npos ? to_ : close + 1;
            sink_.push(p, e, TokenKind::String);
            command_ = false;
            return e;
        }
        if (c == '"') {
            command_ = false;
            return double_quoted(p);
        }
        if (c == '$') {
            command_ = false;
            return scan_dollar(text_, p, to_, sink_, depth_);
        }
        if (c == '&' || c == '(' || c == ')' || c == ';' || c == '>' || c == '{' || c == '|' || c == '}') {
            sink_.push(p, p + 1, TokenKind::Punctuation);
            command_ = c != ')' && c != '>';
            return p + 1;
        }
        if (c == '<') {
            command_ = false;
            return redirect_in(p);
        }
        if (c == '\\') {
            bool continues_line = has(p + 1, '\n') || (has(p + 1, '\r') && has(p + 2, '\n'));
            if (!continues_line)
                command_ = false;
            if (p + 1 >= to_)
                return to_;
            std::size_t n = has(p + 1, '\r') && has(p + 2, '\n') ? 2 : utf8_length(at(p + 1));
            return std::min(p + 1 + n, to_);
        }
        if (c == '`') {
            auto close = text_.substr(0, to_).find('`', p + 1);
            std::size_t inner_end = close == std::string_view::npos ? to_ : close;
            sink_.push(p, p + 1, TokenKind::Punctuation);
            if (depth_ < MAX_DEPTH)
                shell::scan(text_, p + 1, inner_end, sink_, depth_ + 1);
            command_ = false;
            if (inner_end >= to_)
                return to_;
            sink_.push(inner_end, inner_end + 1, TokenKind::Punctuation);
            return inner_end + 1;
        }
        return word(p);
    }

    std::size_t heredoc_body(std::size_t body) {
        pending_ = false;
        std::size_t line = body;
        while (line < to_) {
            std::size_t e = line_end(text_, line, to_);
            std::size_t s = line;
            if (heredoc_.strip_tabs)
                while (s < e && text_[s] == '\t')
                    ++s;
            std::size_t t = e > s && text_[e - 1] == '\r' ? e - 1 : e;
            if (text_.substr(s, t - s) == heredoc_.delimiter) {
                sink_.push(body, e, TokenKind::String);
                return e;
            }
            line = e + 1;
        }
        sink_.push(body, to_, TokenKind::String);
        return to_;
    }

    std::size_t double_quoted(std::size_t p) {
        std::size_t part = p;
        std::size_t q = p + 1;
        while (q < to_ && !sink_.full) {
            char ch = text_[q];
            if (ch == '\\') {
                q += 2;
                continue;
            }
            if (ch == '"') {
                sink_.push(part, q + 1, TokenKind::String);
                return q + 1;
            }
            if (ch == '$' && q + 1 < to_ &&
                (text_[q + 1] == '(' || text_[q + 1] == '{' || is_ident_start(at(q + 1)))) {
                sink_.push(part, q, TokenKind::String);
                q = part = scan_dollar(text_, q, to_, sink_, depth_);
                continue;
            }
            ++q;
        }
        sink_.push(part, to_, TokenKind::String);
        return to_;
    }

    std::size_t redirect_in(std::size_t p) {
        if (starts_with_at(text_, p, to_, "<<<")) {
            sink_.push(p, p + 3, TokenKind::Punctuation);
            return p + 3;
        }
        if (!has(p + 1, '<')) {
            sink_.push(p, p + 1, TokenKind::Punctuation);
            return p + 1;
        }
        bool strip = has(p + 2, '-');
        std::size_t q = p + (strip ? 3 : 2);
        sink_.push(p, q, TokenKind::Punctuation);
        std::size_t d = skip_blanks(text_, q, to_);
        std::string_view delimiter;
        std::size_t e = d;
        if (d < to_ && (text_[d] == '\'' || text_[d] == '"')) {
            std::size_t close = d + 1;
            while (close < to_ && text_[close] != text_[d] && text_[close] != '\n')
                ++close;
            if (has(close, text_[d])) {
                delimiter = text_.substr(d + 1, close - d - 1);
                e = close + 1;
            }
        } else {
            e = scan_word(text_, d, to_, "-");
            delimiter = text_.substr(d, e - d);
        }
        if (delimiter.empty())
            return q;
        sink_.push(q, e, TokenKind::String);
        heredoc_ = {delimiter, strip};
        pending_ = true;
        return e;
    }

    std::size_t word(std::size_t p) {
        std::size_t e = p + 1;
        while (e < to_ && !ends_word(at(e)))
            ++e;
        std::string_view w = text_.substr(p, e - p);
        if (w == "[" || w == "[[") {
            sink_.push(p, e, TokenKind::Punctuation);
            command_ = false;
            return e;
        }
        if (w == "]" || w == "]]") {
            sink_.push(p, e, TokenKind::Punctuation);
            return e;
        }
        if (!command_) {
            if (w == "in") {
                sink_.push(p, e, TokenKind::Keyword);
            } else {
                bool digits = true;
                for (char ch : w)
                    digits = digits && is_digit(static_cast<unsigned char>(ch));
                if (digits)
                    sink_.push(p, e, TokenKind::Number);
            }
            return e;
        }
        std::size_t eq = w.find('=');
        if (eq != std::string_view::npos && eq > 0) {
            bool name = true;
            for (std::size_t i = 0; i < eq; ++i) {
                unsigned char ch = static_cast<unsigned char>(w[i]);
                name = name && (is_letter(ch) || is_digit(ch) || ch == '_');
            }
            if (name) {
                sink_.push(p, p + eq, TokenKind::Property);
                sink_.push(p + eq, p + eq + 1, TokenKind::Punctuation);
                return e;
            }
        }
        if (is_word_in(w, keywords::SHELL)) {
            sink_.push(p, e, TokenKind::Keyword);
            command_ = is_word_in(w, KEEP_COMMAND_KEYWORDS);
            return e;
        }
        sink_.push(p, e, TokenKind::Function);
        command_ = is_word_in(w, PREFIX_COMMANDS);
        return e;
    }

    std::string_view text_;
    std::size_t to_;
    SpanSink& sink_;
    std::uint8_t depth_;
    bool command_ = true;
    bool pending_ = false;
    Heredoc heredoc_;
};

} // namespace

void scan(std::string_view text, std::size_t from, std::size_t to, SpanSink& sink, std::uint8_t depth) {
    to = std::min(to, text.size());
    Scanner(text, to, sink, depth).run(from);
}

std::size_t scan_dollar(std::string_view text, std::size_t dollar_at, std::size_t to, SpanSink& sink,
                        std::uint8_t depth) {
    std::size_t n = dollar_at + 1;
    if (n >= to)
        return to;
    unsigned char c = byte_at(text, n);
    if (c == '(') {
        std::size_t close = find_closing(text, n, to, '(', ')', ClosingMode::Shell);
        sink.push(dollar_at, n + 1, TokenKind::Punctuation);
        if (depth < MAX_DEPTH)
            shell::scan(text, n + 1, close, sink, depth + 1);
        if (close >= to)
            return to;
        sink.push(close, close + 1, TokenKind::Punctuation);
        return close + 1;
    }
    if (c == '{') {
        std::size_t e = n + 1;
        while (e < to && text[e] != '}' && text[e] != '\n')
            ++e;
        if (e < to && text[e] == '}')
            ++e;
        sink.push(dollar_at, e, TokenKind::Property);
        return e;
    }
    if (is_letter(c) || c == '_') {
        std::size_t e = n + 1;
        while (e < to && (is_letter(byte_at(text, e)) || is_digit(byte_at(text, e)) || text[e] == '_'))
            ++e;
        sink.push(dollar_at, e, TokenKind::Property);
        return e;
    }
    if (std::string_view("?#*$!-@").find(static_cast<char>(c)) != std::string_view::npos || is_digit(c)) {
        sink.push(dollar_at, n + 1, TokenKind::Property);
        return n + 1;
    }
    return n;
}

} // namespace quarn_kit::syntax::scan::shell
