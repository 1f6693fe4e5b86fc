/*
 * Counts and cuts UTF-8 text by its lead bytes, and reads decimal numbers without overflow.
 */
#include "cli/text.hpp"

namespace kestrin {

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

std::string_view first_chars(std::string_view s, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // The cut falls before a lead byte, so no character is split.
            if (seen == n)
                return s.substr(0, i);
            ++seen;
        }
    }
    return s;
}

std::optional<std::uint64_t> parse_decimal(std::string_view s) {
    if (s.empty())
        return std::nullopt;
    std::uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        unsigned digit = static_cast<unsigned>(c - '0');
        // Tested before multiplying: after 1844674407370955161 a digit 5 still fits, while 6
        // lowers the limit to 1844674407370955160 and is refused.
        if (n > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

} // namespace kestrin
