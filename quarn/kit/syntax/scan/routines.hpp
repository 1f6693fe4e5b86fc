#pragma once
// Small byte-level routines the scanners share. Every routine reads only inside [from, to) of
// the whole text (or [at, end)); offsets always refer to the whole text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "quarn/kit/syntax/scan/sink.hpp"

namespace quarn_kit::syntax::scan {

using Table = std::span<const std::string_view>;

inline bool is_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// Non-ASCII bytes join words so identifiers in any script stay whole.
inline bool is_word(unsigned char c) { return is_letter(c) || is_digit(c) || c == '_' || c >= 0x80; }
inline bool is_ident_start(unsigned char c) { return is_letter(c) || c == '_' || c >= 0x80; }
inline bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline unsigned char byte_at(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

// The end of the number starting at `start` (which is always taken): hexadecimal after "0x",
// digits with "_", a fraction only when a digit follows the ".", an exponent with its sign,
// and trailing letters such as a unit.
std::size_t scan_number(std::string_view text, std::size_t start, std::size_t end);

// At least two bytes of "A".."Z", "0".."9" and "_", beginning with a capital.
bool is_constant_name(std::string_view word);

// The first offset in [from, to - needle length] where the needle matches ignoring ASCII case.
std::optional<std::size_t> find_ascii_ci(std::string_view text, std::size_t from, std::size_t to,
                                         std::string_view needle);

inline bool starts_with_at(std::string_view text, std::size_t at, std::size_t end, std::string_view needle) {
    return at <= end && needle.size() <= end - at && text.substr(at, needle.size()) == needle;
}

bool is_word_in(std::string_view word, Table table);
// The same ignoring ASCII case; the table is lower case.
bool is_word_in_ci(std::string_view word, Table table);

// The first line feed in [from, to), or `to`.
std::size_t line_end(std::string_view text, std::size_t from, std::size_t to);

// The first offset at or after `at` whose byte is neither a word byte nor one of `extra`.
std::size_t scan_word(std::string_view text, std::size_t at, std::size_t end, std::string_view extra = {});

// The first offset at or after `at` before `end` whose byte is not a space or tab.
std::size_t skip_blanks(std::string_view text, std::size_t at, std::size_t end);

// Past the next unescaped copy of the quote at `quote_at` (a backslash skips a byte); a line
// feed ends it before the line feed unless the string spans lines; `to` when it is unterminated.
std::size_t quoted_end(std::string_view text, std::size_t quote_at, std::size_t to, bool spans_lines);

// Past the first `needle` at or after `from` that ends by `to`, or `to`.
std::size_t find_end(std::string_view text, std::size_t from, std::size_t to, std::string_view needle);

// What one scanner pass reads and writes: the text, the end of its range, the sink and the
// nesting depth.
struct Cursor {
    std::string_view text;
    std::size_t to;
    SpanSink& sink;
    std::uint8_t depth;

    unsigned char at(std::size_t i) const { return byte_at(text, i); }
    bool has(std::size_t i, char c) const { return i < to && text[i] == c; }
};

enum class ClosingMode { Plain, Jsx, Shell };

// The offset of the close byte matching the open byte at `open_at`, or `to` when there is none.
// Strings and comments are skipped; JSX-aware mode also skips elements (at most 31 nested).
std::size_t find_closing(std::string_view text, std::size_t open_at, std::size_t to, char open, char close,
                         ClosingMode mode);

} // namespace quarn_kit::syntax::scan
