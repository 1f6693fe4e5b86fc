/*
 * Stateless matching over half-open byte ranges of one text. The scanners call these from their
 * loops and use most returned offsets as the next position to read, so an unterminated match
 * yields the limit instead of an error. Only find_ascii_ci lowers its limit to the size of the
 * text; callers of the others pass a limit that is already within it.
 */
#include "quarn/kit/syntax/scan/routines.hpp"

#include <cstring>

namespace quarn_kit::syntax::scan {

namespace {
bool is_ascii_word(unsigned char c) { return is_letter(c) || is_digit(c) || c == '_'; }
unsigned char lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c;
}
} // namespace

std::size_t scan_number(std::string_view text, std::size_t start, std::size_t end) {
    if (start >= end)
        return start;
    std::size_t p = start + 1;
    bool hex = byte_at(text, start) == '0' && p < end && (byte_at(text, p) | 0x20) == 'x';
    if (hex)
        ++p;
    while (p < end) {
        unsigned char c = byte_at(text, p);
        if (is_ascii_word(c)) {
            ++p;
            // In hexadecimal, "e" is a digit, so "0xe+1" stops after "0xe", while "1e+5" is taken
            // whole.
            if (!hex && (c | 0x20) == 'e' && p < end && (byte_at(text, p) == '+' || byte_at(text, p) == '-'))
                ++p;
        } else if (c == '.' && p + 1 < end && is_digit(byte_at(text, p + 1))) {
            // Only the "." is taken here, the digit on the next turn. In "1..2" no digit follows
            // the first ".", so the number is just "1".
            ++p;
        } else {
            break;
        }
    }
    return p;
}

bool is_constant_name(std::string_view word) {
    if (word.size() < 2 || word[0] < 'A' || word[0] > 'Z')
        return false;
    for (char c : word)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

std::optional<std::size_t> find_ascii_ci(std::string_view text, std::size_t from, std::size_t to,
                                         std::string_view needle) {
    to = std::min(to, text.size());
    // This must come before needle[0] is read below.
    if (needle.empty())
        return from <= to ? std::optional<std::size_t>(from) : std::nullopt;
    // The order matters: with from > to the unsigned subtraction would wrap to a huge length.
    if (from > to || to - from < needle.size())
        return std::nullopt;
    unsigned char first = lower(static_cast<unsigned char>(needle[0]));
    for (std::size_t i = from; i + needle.size() <= to; ++i) {
        if (lower(byte_at(text, i)) != first)
            continue;
        std::size_t k = 1;
        while (k < needle.size() &&
               lower(byte_at(text, i + k)) == lower(static_cast<unsigned char>(needle[k])))
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::nullopt;
}

bool is_word_in(std::string_view word, Table table) {
    for (std::string_view w : table)
        if (w == word)
            return true;
    return false;
}

bool is_word_in_ci(std::string_view word, Table table) {
    for (std::string_view w : table) {
        if (w.size() != word.size())
            continue;
        std::size_t k = 0;
        // Only the word is lowered, so a table entry with a capital could never match.
        while (k < w.size() && lower(static_cast<unsigned char>(word[k])) == static_cast<unsigned char>(w[k]))
            ++k;
        if (k == w.size())
            return true;
    }
    return false;
}

std::size_t line_end(std::string_view text, std::size_t from, std::size_t to) {
    if (from >= to)
        return to;
    const void* hit = std::memchr(text.data() + from, '\n', to - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : to;
}

std::size_t scan_word(std::string_view text, std::size_t at, std::size_t end, std::string_view extra) {
    while (at < end) {
        unsigned char c = byte_at(text, at);
        if (!is_word(c) && extra.find(static_cast<char>(c)) == std::string_view::npos)
            break;
        ++at;
    }
    return at;
}

std::size_t quoted_end(std::string_view text, std::size_t quote_at, std::size_t to, bool spans_lines) {
    const char quote = text[quote_at];
    std::size_t q = quote_at + 1;
    while (q < to) {
        char c = text[q];
        if (c == '\\') {
            // This also steps over an escaped line feed, even when strings end at the line. It may
            // carry q past `to`, which is why the fall-through returns `to` and not q.
            q += 2;
            continue;
        }
        if (c == quote)
            return q + 1;
        if (c == '\n' && !spans_lines)
            return q;
        ++q;
    }
    return to;
}

std::size_t find_end(std::string_view text, std::size_t from, std::size_t to, std::string_view needle) {
    // Cutting the text before the search keeps a needle that straddles `to` from matching.
    auto at = text.substr(0, to).find(needle, from);
    return at == std::string_view::npos ? to : at + needle.size();
}

std::size_t skip_blanks(std::string_view text, std::size_t at, std::size_t end) {
    while (at < end && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    return at;
}

} // namespace quarn_kit::syntax::scan
