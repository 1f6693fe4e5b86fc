/*
 * Walks the text once from left to right and pushes coloured spans into a sink. A step function
 * looks at the byte at the current offset, hands it to the routine for that construct and gets
 * back the offset to go on from. A small look-back state (was the last token an operand, a dot, a
 * word that introduces a name) settles what "/", "<" and plain names mean. Template substitutions
 * and braces inside JSX find their closing brace first, then start a new scanner on the inner
 * range with the depth raised by one.
 */
#include "quarn/kit/syntax/scan/c_like.hpp"

#include <algorithm>

#include "quarn/kit/syntax/scan/keywords.hpp"
#include "quarn/kit/syntax/scan/routines.hpp"

namespace quarn_kit::syntax::scan::c_like {

namespace {

// What differs between the languages; the scanner's control flow is shared and asks these flags.
struct Config {
    // `config_of` fills these four by position, so their order matters. The second table lets
    // TypeScript add to JavaScript's keywords without repeating them.
    Table keywords, more_keywords, types, literals;
    bool js_family = false; // "$" in names, templates, regular expressions, decorators
    bool jsx = false;
    bool json = false, rust = false, swift = false, go = false;
};

Config config_of(Language language) {
    Config c;
    switch (language) {
    case Language::JavaScript:
        // The assignment replaces the whole struct and puts the flags back to false, so the flags
        // must be set after it.
        c = {keywords::JAVASCRIPT, {}, {}, keywords::JAVASCRIPT_LITERALS};
        c.js_family = c.jsx = true;
        break;
    case Language::TypeScript:
    case Language::Tsx:
        c = {keywords::JAVASCRIPT, keywords::TYPESCRIPT, keywords::TYPESCRIPT_TYPES,
             keywords::JAVASCRIPT_LITERALS};
        c.js_family = true;
        c.jsx = language == Language::Tsx;
        break;
    case Language::Json:
        c = {{}, {}, {}, keywords::JSON_LITERALS};
        c.json = true;
        break;
    case Language::Rust:
        c = {keywords::RUST, {}, keywords::RUST_TYPES, keywords::RUST_LITERALS};
        c.rust = true;
        break;
    case Language::Swift:
        c = {keywords::SWIFT, {}, {}, keywords::SWIFT_LITERALS};
        c.swift = true;
        break;
    // Go, and also the fallback for a language that has no case above.
    default:
        c = {keywords::GO, {}, keywords::GO_TYPES, keywords::GO_LITERALS};
        c.go = true;
        break;
    }
    return c;
}

// What the next identifier names, as announced by the keyword before it.
enum class Role { None, Function, Type };

// These two lists are consulted only for words already found in the language's keyword tables, so
// an entry has no effect in a language that lacks the keyword.
constexpr std::string_view FUNCTION_INTRODUCERS[] = {"fn", "func", "function"};
constexpr std::string_view TYPE_INTRODUCERS[] = {"enum",      "type",      "class",    "trait",
                                                 "actor",     "union",     "struct",   "protocol",
                                                 "interface", "extension", "typealias"};
// Keywords that stand for a value: after them "/" divides and "<" compares.
constexpr std::string_view OPERAND_KEYWORDS[] = {"this", "self", "Self", "super"};

// After the ">" that closes a "<" list at `r`: a parenthesised list followed by ":" or "=>" (a
// generic arrow function) means the list held type parameters. A line feed inside the
// parentheses, or the look-ahead window ending there, counts as one too.
bool arrow_after_type_params(std::string_view text, std::size_t r, std::size_t limit) {
    if (r >= limit || text[r] != '(')
        return false;
    // Counts nested parentheses to find the one that closes the list. In "<T>(x) => x" the scan
    // goes from offset 3 to 5, then finds "=>" at 7 and answers true; in "<b>(hi)</b>" a "<"
    // follows the list, so the answer is false and the text stays an element.
    std::size_t parens = 0;
    for (; r < limit; ++r) {
        if (text[r] == '\n')
            return true;
        if (text[r] == '(')
            ++parens;
        else if (text[r] == ')' && --parens == 0)
            break;
    }
    if (r >= limit)
        return true;
    r = skip_blanks(text, r + 1, limit);
    if (r < limit && text[r] == ':')
        return true;
    return r + 1 < limit && text[r] == '=' && text[r + 1] == '>';
}

// One pass over one range. The inherited cursor holds the text, the end offset, the sink and the
// nesting depth; offsets refer to the whole text even in a nested scan.
class Scanner : Cursor {
  public:
    Scanner(Language language, std::string_view text, std::size_t to, SpanSink& sink, std::uint8_t depth)
        : Cursor{text, to, sink, depth}, language_(language), cfg_(config_of(language)) {}

    // Relies on each step returning an offset greater than `p`; otherwise the loop would not end.
    // A full sink stops the pass early, as further spans could not be kept.
    void run(std::size_t p) {
        while (p < to && !sink.full)
            p = step(p);
    }

  private:
    // A token other than whitespace and comments: the look-back state starts afresh.
    void token(bool operand) {
        // `operand` tells whether the token can end an expression, which decides if a following
        // "/" or "<" is an operator.
        after_expr_ = operand;
        after_dot_ = false;
        next_role_ = Role::None;
    }

    // A closing parenthesis or bracket ends an expression, so "(a) / 2" divides. A closing brace
    // does not count, since it usually ends a block.
    void punct(std::size_t p) {
        unsigned char c = at(p);
        sink.push(p, p + 1, TokenKind::Punctuation);
        token(c == ')' || c == ']');
        // Must come after `token`, which clears this flag.
        after_dot_ = c == '.' && !has(p + 1, '.');
    }

    // The order of the tests carries meaning: comments come before regular expressions, and
    // prefixed literals before identifiers. Whitespace returns without touching the look-back
    // state, so "a /" and "a/" are read alike.
    std::size_t step(std::size_t p) {
        unsigned char c = at(p);
        if (is_space(c))
            return p + 1;
        if (c == '/' && has(p + 1, '*'))
            return block_comment(p);
        if (c == '/' && has(p + 1, '/')) {
            std::size_t e = line_end(text, p, to);
            sink.push(p, e, TokenKind::Comment);
            return e;
        }
        // Tested before the plain quote, which would otherwise take the first of the three quotes
        // as a complete opening.
        if (cfg_.swift && starts_with_at(text, p, to, "\"\"\"")) {
            std::size_t e = find_end(text, p + 3, to, "\"\"\"");
            sink.push(p, e, TokenKind::String);
            token(true);
            return e;
        }
        // Rust goes its own way because "'" may start a lifetime, and because "b" and "r" before a
        // quote look like the start of an identifier.
        if (cfg_.rust) {
            if (std::size_t e = rust_literal(p); e != p)
                return e;
        } else {
            if (c == '"' || (c == '\'' && !cfg_.swift))
                return quoted(p);
            if (c == '`' && cfg_.js_family)
                return template_literal(p);
            // Go's raw string has no escapes, so the next backtick ends it.
            if (c == '`' && cfg_.go) {
                std::size_t e = find_end(text, p + 1, to, "`");
                sink.push(p, e, TokenKind::String);
                token(true);
                return e;
            }
            // In "= /x/g" the "=" leaves no operand, so a regular expression is tried; in "a / b"
            // the name `a` does, and the slash falls through to punctuation.
            if (c == '/' && cfg_.js_family && !after_expr_) {
                if (std::size_t e = regex(p); e != p)
                    return e;
            }
            // An element needs a name or ">" directly after the "<", no operand before it, and no
            // sign of type parameters. So "a < b" and a generic arrow function both stay code.
            if (c == '<' && cfg_.jsx && !after_expr_ && p + 1 < to &&
                (at(p + 1) == '>' || is_ident_start(at(p + 1))) && !is_type_params(text, p, to))
                return jsx(p);
        }
        // A leading dot starts a number only where no operand precedes it: "= .5" is one number,
        // while in "x.0" the dot is punctuation and the 0 a number of its own.
        if (is_digit(c) || (c == '.' && !after_expr_ && p + 1 < to && is_digit(at(p + 1)))) {
            std::size_t e = scan_number(text, p, to);
            sink.push(p, e, TokenKind::Number);
            token(true);
            return e;
        }
        if ((c == '#' && cfg_.swift) || (c == '@' && (cfg_.js_family || cfg_.swift))) {
            std::size_t e = scan_word(text, p + 1, to);
            sink.push(p, e, TokenKind::Keyword);
            token(false);
            return e;
        }
        if (is_ident_start(c) || (c == '$' && cfg_.js_family))
            return identifier(p);
        punct(p);
        return p + 1;
    }

    std::size_t block_comment(std::size_t p) {
        std::size_t q = p + 2;
        std::size_t level = 1;
        bool nests = cfg_.rust || cfg_.swift;
        while (q < to) {
            if (text[q] == '*' && has(q + 1, '/')) {
                q += 2;
                if (--level == 0)
                    break;
            } else if (nests && text[q] == '/' && has(q + 1, '*')) {
                q += 2;
                ++level;
            } else {
                ++q;
            }
        }
        q = std::min(q, to);
        sink.push(p, q, TokenKind::Comment);
        return q;
    }

    std::size_t quoted(std::size_t p) {
        std::size_t e = scan::quoted_end(text, p, to, false);
        TokenKind kind = TokenKind::String;
        // In JSON a string followed by ":" is a key. For {"a" : 1} the string ends at 4, the blank
        // is skipped and the colon at 5 makes it a Property. Line feeds count as whitespace here
        // if `is_space` takes them.
        if (cfg_.json) {
            std::size_t k = e;
            while (k < to && is_space(at(k)))
                ++k;
            if (has(k, ':'))
                kind = TokenKind::Property;
        }
        sink.push(p, e, kind);
        token(true);
        return e;
    }

    // Rust's strings, characters, lifetimes and byte and raw strings; `p` when none starts here.
    std::size_t rust_literal(std::size_t p) {
        // `e` stays at `p` until a branch recognises a literal; that is how the caller learns to
        // try the other rules.
        unsigned char c = at(p);
        std::size_t e = p;
        if (c == '"') {
            e = scan::quoted_end(text, p, to, true);
        } else if (c == '\'') {
            if (has(p + 1, '\\')) {
                // Skips the quote, the backslash and the escaped byte before looking for the end,
                // so in '\'' the middle quote is not taken for the closing one. Longer escapes are
                // covered by the search, which gives up at a line feed.
                e = std::min(p + 3, to);
                while (e < to && text[e] != '\'' && text[e] != '\n')
                    ++e;
                if (has(e, '\''))
                    ++e;
            } else if (p + 1 < to) {
                unsigned char lead = at(p + 1);
                // Length of the UTF-8 character from its first byte. For 'é' the lead is 0xC3, so
                // `n` is 2, the closing quote must be at p + 3 and the literal ends at p + 4.
                std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                if (has(p + 1 + n, '\'')) {
                    e = p + 2 + n;
                } else if (is_ident_start(lead)) {
                    std::size_t w = scan_word(text, p + 1, to);
                    sink.push(p, w, TokenKind::Keyword);
                    token(false);
                    return w;
                }
            }
        } else if (c == 'b' && has(p + 1, '"')) {
            e = scan::quoted_end(text, p + 1, to, true);
        } else if (c == 'b' && has(p + 1, '\'')) {
            e = scan::quoted_end(text, p + 1, to, false);
        } else if (c == 'b' && has(p + 1, 'r')) {
            // A word such as "break" also gets here; `raw_string` finds no quote after the "r" and
            // returns `p`, which leaves the word to `identifier`.
            e = raw_string(p + 2, p);
        } else if (c == 'r') {
            e = raw_string(p + 1, p);
        }
        if (e == p)
            return p;
        e = std::min(e, to);
        sink.push(p, e, TokenKind::String);
        token(true);
        return e;
    }

    // A raw string whose guards start at `hashes_at`: zero to 255 "#", a double quote, and up to
    // a double quote followed by as many "#". `start` when there is none.
    std::size_t raw_string(std::size_t hashes_at, std::size_t start) const {
        std::size_t q = hashes_at;
        // Counts up to 256, one more than allowed, so that too many guards can be told from
        // exactly 255.
        while (q < to && text[q] == '#' && q - hashes_at < 256)
            ++q;
        std::size_t guards = q - hashes_at;
        if (guards > 255 || !has(q, '"'))
            return start;
        ++q;
        while (q < to) {
            auto close = text.substr(0, to).find('"', q);
            if (close == std::string_view::npos)
                return to;
            std::size_t g = close + 1;
            // Counts no further than the opening guards. In r#"a"b"# the quote at 4 has no "#"
            // after it and the search goes on; the quote at 6 has one, so the literal ends at 8.
            // Without a match the rest of the range belongs to the string.
            while (g < to && g - close - 1 < guards && text[g] == '#')
                ++g;
            if (g - close - 1 == guards)
                return g;
            q = close + 1;
        }
        return to;
    }

    std::size_t template_literal(std::size_t p) {
        // Start of the string piece not yet pushed. For `a${b}c` the spans are the string 0 to 2,
        // "${" 2 to 4, the nested scan of 4 to 5, "}" 5 to 6 and the string 6 to 8.
        std::size_t part = p;
        std::size_t q = p + 1;
        ClosingMode mode = cfg_.jsx ? ClosingMode::Jsx : ClosingMode::Plain;
        while (q < to && !sink.full) {
            char ch = text[q];
            // Skips the escaped byte too, so an escaped backtick does not close the literal and an
            // escaped "$" opens no substitution.
            if (ch == '\\') {
                q += 2;
                continue;
            }
            if (ch == '`') {
                sink.push(part, q + 1, TokenKind::String);
                token(true);
                return q + 1;
            }
            if (ch == '$' && has(q + 1, '{')) {
                sink.push(part, q, TokenKind::String);
                sink.push(q, q + 2, TokenKind::Punctuation);
                std::size_t close = find_closing(text, q + 1, to, '{', '}', mode);
                // The closing brace is found before this test, so at the depth limit the inner
                // code merely stays uncoloured and the rest of the template is still read
                // correctly.
                if (depth < MAX_DEPTH)
                    c_like::scan(language_, text, q + 2, close, sink, depth + 1);
                // The substitution is not closed within the range, so nothing is left to scan.
                if (close >= to)
                    return to;
                sink.push(close, close + 1, TokenKind::Punctuation);
                part = q = close + 1;
                continue;
            }
            ++q;
        }
        // Unterminated: the rest is string. Uses `to` because `q` may have stepped past it after a
        // trailing backslash.
        sink.push(part, to, TokenKind::String);
        token(true);
        return to;
    }

    // A regular-expression literal from the "/" at `p`; `p` when the "/" is division.
    std::size_t regex(std::size_t p) {
        // The bounded window keeps text full of unmatched slashes from being searched to its end
        // again for each one.
        std::size_t limit = std::min(to, p + 1 + LOOK_AHEAD);
        bool in_class = false;
        std::size_t q = p + 1;
        while (q < limit) {
            char ch = text[q];
            if (ch == '\n')
                return p;
            if (ch == '\\') {
                q += 2;
                continue;
            }
            // A slash inside brackets does not end the expression: in "/[/]/" the one at 2 is
            // skipped and the one at 4 closes it.
            if (in_class) {
                in_class = ch != ']';
            } else if (ch == '[') {
                in_class = true;
            } else if (ch == '/') {
                std::size_t e = q + 1;
                // Takes in the flags, so "/a/gi" is one span.
                while (e < to && is_letter(at(e)))
                    ++e;
                sink.push(p, e, TokenKind::String);
                token(true);
                return e;
            }
            ++q;
        }
        return p;
    }

    // Unlike attribute names, element names may hold "." and "$", as in "Menu.Item". Bytes from
    // 0x80 up are accepted in both, so a multi-byte character is not split.
    static bool jsx_name_byte(unsigned char c) {
        return is_letter(c) || is_digit(c) || c == ':' || c == '_' || c == '-' || c == '.' || c == '$' ||
               c >= 0x80;
    }
    static bool attribute_byte(unsigned char c) {
        return is_letter(c) || is_digit(c) || c == ':' || c == '-' || c == '_' || c >= 0x80;
    }

    // A JSX part from the "<" at `p`: elements, attributes, children, until the outermost
    // element closes or the text turns back into code.
    std::size_t jsx(std::size_t p) {
        // Number of elements entered and not yet closed. For "<a><b/></a>" it goes to 1, stays
        // there through the self-closing tag and returns to 0 at "</a>", which ends the part.
        std::size_t open = 0;
        CodeLineProbe probe;
        std::size_t q = p;
        while (!sink.full) {
            // A tag at q.
            bool closing = has(q + 1, '/');
            sink.push(q, q + (closing ? 2 : 1), TokenKind::Punctuation);
            q += closing ? 2 : 1;
            std::size_t name = q;
            while (q < to && jsx_name_byte(at(q)))
                ++q;
            // A capital first letter marks a component, anything else a built-in element. A
            // fragment "<>" has no name and gets no span here.
            if (q > name)
                sink.push(name, q, at(name) >= 'A' && at(name) <= 'Z' ? TokenKind::Type : TokenKind::Keyword);
            bool tag_ended = false;
            while (q < to && !sink.full && !tag_ended) {
                unsigned char ch = at(q);
                if (ch == '\n') {
                    // An unfinished tag must not swallow the program after it, so a following line
                    // that looks like code ends the part.
                    if (probe.after_line_feed(text, q, to))
                        return leave_jsx(q + 1, false);
                    ++q;
                } else if (is_space(ch)) {
                    ++q;
                } else if (is_ident_start(ch)) {
                    std::size_t e = q + 1;
                    while (e < to && attribute_byte(at(e)))
                        ++e;
                    sink.push(q, e, TokenKind::Property);
                    q = e;
                } else if (ch == '"' || ch == '\'') {
                    std::size_t e = scan::quoted_end(text, q, to, true);
                    sink.push(q, e, TokenKind::String);
                    q = e;
                } else if (ch == '=') {
                    sink.push(q, q + 1, TokenKind::Punctuation);
                    ++q;
                } else if (ch == '{') {
                    q = scan_brace_expr(text, q, to, language_, sink, depth);
                } else if (ch == '/' && has(q + 1, '>')) {
                    sink.push(q, q + 2, TokenKind::Punctuation);
                    q += 2;
                    tag_ended = true;
                } else if (ch == '>') {
                    sink.push(q, q + 1, TokenKind::Punctuation);
                    ++q;
                    // The count is unsigned; the test keeps it from wrapping below zero.
                    if (closing)
                        open -= open > 0 ? 1 : 0;
                    else
                        ++open;
                    tag_ended = true;
                } else if (ch == '<') {
                    // A new "<" before the tag has ended gives control back at that byte, which
                    // the normal scanner then judges afresh.
                    return leave_jsx(q, false);
                } else {
                    ++q;
                }
            }
            if (!tag_ended)
                return leave_jsx(to, false);
            // Reached by the outermost closing tag and by a lone "<br/>", which never raised the
            // count. The element is a value, hence the operand flag.
            if (open == 0)
                return leave_jsx(q, true);
            // Element content.
            bool at_tag = false;
            while (q < to && !sink.full && !at_tag) {
                unsigned char ch = at(q);
                // In text between tags a "<" counts only when a tag can follow, so the one in "1 <
                // 2" is skipped as text.
                if (ch == '<' && q + 1 < to &&
                    (at(q + 1) == '/' || at(q + 1) == '>' || is_ident_start(at(q + 1)))) {
                    at_tag = true;
                } else if (ch == '{') {
                    q = scan_brace_expr(text, q, to, language_, sink, depth);
                } else if (ch == '\n' && probe.after_line_feed(text, q, to)) {
                    return leave_jsx(q + 1, false);
                } else {
                    ++q;
                }
            }
            if (!at_tag)
                return leave_jsx(to, false);
        }
        return to;
    }

    // `operand` is true only for a completed element; after a broken one the following code starts
    // without a left operand.
    std::size_t leave_jsx(std::size_t q, bool operand) {
        token(operand);
        return std::min(q, to);
    }

    // The tests run from the most specific to the least, and the first match decides. `call` looks
    // past blanks, so "f (x)" is a call as well.
    std::size_t identifier(std::size_t p) {
        std::size_t q = scan_word(text, p + 1, to, cfg_.js_family ? "$" : "");
        std::string_view w = text.substr(p, q - p);
        std::size_t look = skip_blanks(text, q, to);
        bool call = has(look, '(');
        // Role and dot are copied first, because `token` clears both.
        Role role = next_role_;
        bool was_dot = after_dot_;
        token(true);

        // A macro name is coloured together with its "!". The second test keeps "a!=b" a
        // comparison.
        if (cfg_.rust && has(q, '!') && !has(q + 1, '=')) {
            sink.push(p, q + 1, TokenKind::Function);
            return q + 1;
        }
        // After a dot, a name is a member whatever its spelling, so keyword tables are not asked;
        // it is coloured only when called.
        if (was_dot) {
            if (call)
                sink.push(p, q, TokenKind::Function);
            return q;
        }
        if (is_word_in(w, cfg_.literals)) {
            sink.push(p, q, TokenKind::Number);
            return q;
        }
        if (is_word_in(w, cfg_.keywords) || is_word_in(w, cfg_.more_keywords)) {
            sink.push(p, q, TokenKind::Keyword);
            // Overrides the operand flag set above: after most keywords an expression begins, so
            // "/" or "<" may open a regular expression or an element there.
            after_expr_ = is_word_in(w, OPERAND_KEYWORDS);
            if (is_word_in(w, FUNCTION_INTRODUCERS))
                next_role_ = Role::Function;
            else if (is_word_in(w, TYPE_INTRODUCERS))
                next_role_ = Role::Type;
            return q;
        }
        if (is_word_in(w, cfg_.types) || role == Role::Type) {
            sink.push(p, q, TokenKind::Type);
            return q;
        }
        // In Go this comes before the capital-letter test, so a call of an exported name is a
        // Function. In the other languages a capitalised call such as "Widget(x)" ends up as a
        // Type.
        if (role == Role::Function || (cfg_.go && call)) {
            sink.push(p, q, TokenKind::Function);
            return q;
        }
        if (is_constant_name(w)) {
            sink.push(p, q, TokenKind::Number);
            return q;
        }
        if (w[0] >= 'A' && w[0] <= 'Z') {
            // In Go a capital also marks exported fields. "Name string" and "Name: value" are
            // taken as field names and get no colour, while "Name := x" is not.
            bool go_name = false;
            if (cfg_.go && look < to) {
                unsigned char n = at(look);
                go_name = is_letter(n) || n == '_' || (n == ':' && !has(look + 1, '='));
            }
            if (!go_name) {
                sink.push(p, q, TokenKind::Type);
                return q;
            }
        }
        if (call)
            sink.push(p, q, TokenKind::Function);
        return q;
    }

    Language language_;
    Config cfg_;
    // Look-back state, fresh for each scanner: at the start of a range, nested ones included, no
    // operand precedes, so "/" or "<" may open a literal or an element.
    bool after_expr_ = false;
    bool after_dot_ = false;
    Role next_role_ = Role::None;
};

} // namespace

void scan(Language language, std::string_view text, std::size_t from, std::size_t to, SpanSink& sink,
          std::uint8_t depth) {
    // Clamping protects the byte reads; a `from` at or past the end then scans nothing.
    to = std::min(to, text.size());
    Scanner(language, text, to, sink, depth).run(from);
}

std::size_t scan_brace_expr(std::string_view text, std::size_t open_at, std::size_t to, Language language,
                            SpanSink& sink, std::uint8_t depth) {
    // The closing brace is located first, so the inner scan is confined to the expression and
    // cannot run into the markup after it. The parts are pushed in text order.
    std::size_t close = find_closing(text, open_at, to, '{', '}', ClosingMode::Jsx);
    sink.push(open_at, open_at + 1, TokenKind::Punctuation);
    if (depth < MAX_DEPTH)
        c_like::scan(language, text, open_at + 1, close, sink, depth + 1);
    if (close >= to)
        return to;
    sink.push(close, close + 1, TokenKind::Punctuation);
    return close + 1;
}

bool is_type_params(std::string_view text, std::size_t lt_at, std::size_t to) {
    // The look-ahead into a following parenthesised list shares this same window.
    const std::size_t limit = std::min(to, lt_at + 1 + LOOK_AHEAD);
    std::size_t nesting = 0;
    std::size_t q = lt_at + 1;
    while (q < limit) {
        unsigned char c = byte_at(text, q);
        switch (c) {
        // These bytes point to an element or to broken text, as in "<a href=" or "<br/>", and
        // settle the question at once.
        case '\n':
        case '"':
        case '\'':
        case '/':
        case '=':
        case '{':
            return false;
        // A comma outside nested lists proves type parameters, as in "<T,>". In "<Map<K, V>>" it
        // stands one level down and decides nothing.
        case ',':
            if (nesting == 0)
                return true;
            break;
        case '<':
            ++nesting;
            break;
        case '>':
            if (nesting > 0) {
                --nesting;
                break;
            }
            return arrow_after_type_params(text, q + 1, limit);
        default:
            if (is_ident_start(c)) {
                std::size_t e = q + 1;
                while (e < limit && is_word(byte_at(text, e)))
                    ++e;
                if (e - q == 7 && text.substr(q, 7) == "extends")
                    return true;
                // `q` is already on the byte after the word; falling through to the increment
                // would skip it and lose the comma of "<T,>".
                q = e;
                continue;
            }
        }
        ++q;
    }
    return false;
}

bool line_starts_code(std::string_view text, std::size_t from, std::size_t to) {
    std::size_t p = from;
    while (p < to && is_space(byte_at(text, p)))
        ++p;
    if (p >= to)
        return false;
    unsigned char c = byte_at(text, p);
    if (c == ')' || c == ';' || c == '}')
        return true;
    static constexpr std::string_view WORDS[] = {"let",    "var",    "enum",   "const",    "class",
                                                 "export", "import", "return", "function", "interface"};
    // Compares the whole word, so "letter" does not match "let".
    std::size_t e = scan_word(text, p, to);
    return is_word_in(text.substr(p, e - p), WORDS);
}

bool CodeLineProbe::after_line_feed(std::string_view text, std::size_t lf_at, std::size_t to) {
    std::size_t from = lf_at + 1;
    // An offset inside the remembered run has the same first non-blank byte ahead, hence the same
    // answer. For three line feeds and then "let", the first call stores the run 1 to 3 and the
    // next two, from 2 and 3, reuse it. The initial run is empty, so it matches nothing. The
    // answer holds only for the same text and end, so a probe must not be shared between passes.
    if (from >= run_start_ && from <= run_end_)
        return answer_;
    std::size_t p = from;
    while (p < to && is_space(byte_at(text, p)))
        ++p;
    run_start_ = from;
    run_end_ = p;
    answer_ = line_starts_code(text, p, to);
    return answer_;
}

} // namespace quarn_kit::syntax::scan::c_like
