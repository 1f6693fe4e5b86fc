/*
 * Colours shell text in one forward pass: run repeats step, which picks a handler by the byte at
 * the current offset and gets back the next offset. The handlers share command_, which says
 * whether the next word stands where a command name may, and so whether it can become a function,
 * keyword or assignment. redirect_in records a heredoc's delimiter, and the next line feed that
 * step meets passes the lines below to heredoc_body. Command substitutions re-enter scan with a
 * new Scanner one level deeper, so their state never mixes with the outer one.
 */
#include "quarn/kit/syntax/scan/shell.hpp"

#include "quarn/kit/syntax/scan/keywords.hpp"
#include "quarn/kit/syntax/scan/routines.hpp"

namespace quarn_kit::syntax::scan::shell {

namespace {

// Substitutions are no longer scanned from this depth on.
constexpr std::uint8_t MAX_DEPTH = 3;

// After these the next word is again looked up as a command. The list is consulted only for words
// already found in keywords::SHELL, so an entry missing there has no effect.
constexpr std::string_view KEEP_COMMAND_KEYWORDS[] = {"if",    "then", "else", "elif",    "while",
                                                      "until", "do",   "time", "function"};
// Commands that take another command as argument: in "sudo env ls" all three words become
// functions.
constexpr std::string_view PREFIX_COMMANDS[] = {"env",   "sudo",    "exec",   "nohup",
                                                "xargs", "command", "builtin"};

bool ends_word(unsigned char c) {
    return is_space(c) || c == '"' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == ';' ||
           c == '<' || c == '>' || c == '\\' || c == '`' || c == '|';
}

// Sizes a character by its first byte, so 0xE2 gives 3. A stray continuation byte counts as 1.
std::size_t utf8_length(unsigned char lead) {
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

struct Heredoc {
    // A view into the scanned text, not a copy.
    std::string_view delimiter;
    bool strip_tabs = false;
};

class Scanner : Cursor {
  public:
    Scanner(std::string_view text, std::size_t to, SpanSink& sink, std::uint8_t depth)
        : Cursor{text, to, sink, depth} {}

    void run(std::size_t p) {
        // Each step returns an offset beyond p, which is what ends this loop; a new branch in step
        // must do the same.
        while (p < to && !sink.full)
            p = step(p);
    }

  private:
    std::size_t step(std::size_t p) {
        unsigned char c = at(p);
        if (c == ' ' || c == '\t' || c == '\r')
            return p + 1;
        if (c == '\n') {
            command_ = true;
            if (!pending_)
                return p + 1;
            // The body starts only here, so the rest of the opening line, as in "cat <<EOF |
            // sort", has been scanned as ordinary shell.
            return heredoc_body(p + 1);
        }
        // A "#" inside a word, as in "a#b", never gets here because word() consumes it.
        if (c == '#') {
            std::size_t e = line_end(text, p, to);
            sink.push(p, e, TokenKind::Comment);
            return e;
        }
        if (c == '\'') {
            std::size_t e = find_end(text, p + 1, to, "'");
            sink.push(p, e, TokenKind::String);
            command_ = false;
            return e;
        }
        if (c == '"') {
            command_ = false;
            return double_quoted(p);
        }
        if (c == '$') {
            command_ = false;
            return scan_dollar(text, p, to, sink, depth);
        }
        if (c == '&' || c == '(' || c == ')' || c == ';' || c == '>' || c == '{' || c == '|' || c == '}') {
            sink.push(p, p + 1, TokenKind::Punctuation);
            // A file name follows ">", so the next word is no command; after ";", "|", "&", "(" or
            // a brace it is.
            command_ = c != ')' && c != '>';
            return p + 1;
        }
        if (c == '<') {
            command_ = false;
            return redirect_in(p);
        }
        if (c == '\\') {
            // A continued line keeps command_ as it was. The line feed is consumed below and never
            // reaches the branch that sets command_, so in "ls \" the next line still holds
            // arguments.
            bool continues_line = has(p + 1, '\n') || (has(p + 1, '\r') && has(p + 2, '\n'));
            if (!continues_line)
                command_ = false;
            // Without this, a backslash as the last byte would make at(p + 1) read past the range.
            if (p + 1 >= to)
                return to;
            // An escaped CR LF counts as one unit and any other character is skipped whole; the
            // clamp covers one cut off by the range end.
            std::size_t n = has(p + 1, '\r') && has(p + 2, '\n') ? 2 : utf8_length(at(p + 1));
            return std::min(p + 1 + n, to);
        }
        if (c == '`') {
            auto close = text.substr(0, to).find('`', p + 1);
            std::size_t inner_end = close == std::string_view::npos ? to : close;
            sink.push(p, p + 1, TokenKind::Punctuation);
            // At the depth limit the inner text gets no spans, but both backticks are still marked
            // and skipped.
            if (depth < MAX_DEPTH)
                shell::scan(text, p + 1, inner_end, sink, depth + 1);
            command_ = false;
            if (inner_end >= to)
                return to;
            sink.push(inner_end, inner_end + 1, TokenKind::Punctuation);
            return inner_end + 1;
        }
        return word(p);
    }

    std::size_t heredoc_body(std::size_t body) {
        pending_ = false;
        std::size_t line = body;
        while (line < to) {
            std::size_t e = line_end(text, line, to);
            std::size_t s = line;
            if (heredoc_.strip_tabs)
                while (s < e && text[s] == '\t')
                    ++s;
            // Leaves out the CR of a CR LF line, which would otherwise keep the delimiter from
            // matching.
            std::size_t t = e > s && text[e - 1] == '\r' ? e - 1 : e;
            if (text.substr(s, t - s) == heredoc_.delimiter) {
                // The span covers the delimiter line too. The returned offset is its line feed,
                // which step handles next.
                sink.push(body, e, TokenKind::String);
                return e;
            }
            line = e + 1;
        }
        sink.push(body, to, TokenKind::String);
        return to;
    }

    std::size_t double_quoted(std::size_t p) {
        // Start of the string piece not pushed yet. For "a$b" in quotes, the spans are String 0-2,
        // Property 2-4 and String 4-5.
        std::size_t part = p;
        std::size_t q = p + 1;
        while (q < to && !sink.full) {
            char ch = text[q];
            if (ch == '\\') {
                q += 2;
                continue;
            }
            if (ch == '"') {
                sink.push(part, q + 1, TokenKind::String);
                return q + 1;
            }
            // Any other "$", as in "$5", stays part of the string.
            if (ch == '$' && q + 1 < to &&
                (text[q + 1] == '(' || text[q + 1] == '{' || is_ident_start(at(q + 1)))) {
                sink.push(part, q, TokenKind::String);
                q = part = scan_dollar(text, q, to, sink, depth);
                continue;
            }
            ++q;
        }
        // Reached by an unterminated string, or with a full sink, where the push does nothing.
        sink.push(part, to, TokenKind::String);
        return to;
    }

    std::size_t redirect_in(std::size_t p) {
        // Must be tested before "<<", or a here-string would open a heredoc and swallow the lines
        // below.
        if (starts_with_at(text, p, to, "<<<")) {
            sink.push(p, p + 3, TokenKind::Punctuation);
            return p + 3;
        }
        if (!has(p + 1, '<')) {
            sink.push(p, p + 1, TokenKind::Punctuation);
            return p + 1;
        }
        bool strip = has(p + 2, '-');
        std::size_t q = p + (strip ? 3 : 2);
        sink.push(p, q, TokenKind::Punctuation);
        std::size_t d = skip_blanks(text, q, to);
        std::string_view delimiter;
        std::size_t e = d;
        if (d < to && (text[d] == '\'' || text[d] == '"')) {
            std::size_t close = d + 1;
            // A quoted delimiter has to close on its own line; if not, delimiter stays empty and
            // no heredoc opens.
            while (close < to && text[close] != text[d] && text[close] != '\n')
                ++close;
            if (has(close, text[d])) {
                delimiter = text.substr(d + 1, close - d - 1);
                e = close + 1;
            }
        } else {
            // The extra "-" keeps a delimiter such as "END-OF" whole.
            e = scan_word(text, d, to, "-");
            delimiter = text.substr(d, e - d);
        }
        // An empty delimiter would end the body at the first empty line, so only the operator is
        // consumed and the rest is scanned normally.
        if (delimiter.empty())
            return q;
        sink.push(q, e, TokenKind::String);
        heredoc_ = {delimiter, strip};
        pending_ = true;
        return e;
    }

    std::size_t word(std::size_t p) {
        // The first byte is taken unchecked, so a word is never empty and the scan moves on.
        std::size_t e = p + 1;
        while (e < to && !ends_word(at(e)))
            ++e;
        std::string_view w = text.substr(p, e - p);
        if (w == "[" || w == "[[") {
            sink.push(p, e, TokenKind::Punctuation);
            command_ = false;
            return e;
        }
        if (w == "]" || w == "]]") {
            sink.push(p, e, TokenKind::Punctuation);
            return e;
        }
        if (!command_) {
            if (w == "in") {
                sink.push(p, e, TokenKind::Keyword);
            } else {
                bool digits = true;
                // w has at least one byte, so digits stays true only for a real number: "644" is
                // one, "-1" is not.
                for (char ch : w)
                    digits = digits && is_digit(static_cast<unsigned char>(ch));
                if (digits)
                    sink.push(p, e, TokenKind::Number);
            }
            return e;
        }
        std::size_t eq = w.find('=');
        // A leading "=" has no name before it and is no assignment.
        if (eq != std::string_view::npos && eq > 0) {
            bool name = true;
            for (std::size_t i = 0; i < eq; ++i) {
                unsigned char ch = static_cast<unsigned char>(w[i]);
                name = name && (is_letter(ch) || is_digit(ch) || ch == '_');
            }
            if (name) {
                sink.push(p, p + eq, TokenKind::Property);
                sink.push(p + eq, p + eq + 1, TokenKind::Punctuation);
                // command_ stays true, so in "A=1 make" the second word is still the command. The
                // value itself gets no span.
                return e;
            }
        }
        if (is_word_in(w, keywords::SHELL)) {
            sink.push(p, e, TokenKind::Keyword);
            command_ = is_word_in(w, KEEP_COMMAND_KEYWORDS);
            return e;
        }
        sink.push(p, e, TokenKind::Function);
        command_ = is_word_in(w, PREFIX_COMMANDS);
        return e;
    }

    bool command_ = true;
    // True from a heredoc operator to the next line feed; heredoc_ holds its delimiter meanwhile.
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
        // Yields `to` when unclosed, in which case the rest of the range is scanned as the
        // substitution.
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
        // Stopping at a line feed keeps an unclosed "${" from colouring the lines below.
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
    // Takes one character only, so "$10" is the parameter "$1" followed by a plain "0".
    if (std::string_view("?#*$!-@").find(static_cast<char>(c)) != std::string_view::npos || is_digit(c)) {
        sink.push(dollar_at, n + 1, TokenKind::Property);
        return n + 1;
    }
    return n;
}

} // namespace quarn_kit::syntax::scan::shell
