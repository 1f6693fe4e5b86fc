/*
 * Prepares names, filters and group paths for comparison. lower decodes UTF-8 and hands each code
 * point to append_lower, while words and ascii_equal go byte by byte and leave non-ASCII bytes
 * alone. The functions share no state and return new strings.
 */
#include "quarn/quarn/playground/model/text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace quarn::playground::text {

std::string lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto n = std::int32_t(s.size());
    for (std::int32_t i = 0; i < n;) {
        UChar32 c;
        // U8_NEXT moves `i` itself, hence no step in the loop header. Malformed bytes give a
        // negative `c` and become U+FFFD.
        U8_NEXT(bytes, i, n, c);
        append_lower(out, c < 0 ? 0xFFFD : c);
    }
    return out;
}

void append_lower(std::string& out, std::int32_t code_point) {
    std::uint8_t buf[U8_MAX_LENGTH];
    std::int32_t len = 0;
    U8_APPEND_UNSAFE(buf, len, u_tolower(code_point));
    out.append(reinterpret_cast<const char*>(buf), std::size_t(len));
}

std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::string word;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            if (!word.empty())
                out.push_back(std::move(word));
            // A moved-from string has no promised content, so it is cleared before the next word.
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        out.push_back(std::move(word));
    return out;
}

bool ascii_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

std::vector<std::string> ancestors(std::string_view path) {
    std::vector<std::string> out;
    for (std::size_t at = path.find('/'); at != std::string_view::npos; at = path.find('/', at + 1))
        out.emplace_back(path.substr(0, at));
    // Added even for an empty path, so the result is never empty and settle_focus can pop its last
    // item.
    out.emplace_back(path);
    return out;
}

} // namespace quarn::playground::text
