#include "core/model/content.hpp"

#include <algorithm>

#include <unicode/ustring.h>
#include <unicode/utypes.h>

namespace kestrin_core::model {
namespace {

// Calls f on every line of text: split at line feeds, a carriage return right before a line
// feed dropped with it, the text after the last line feed a line only when non-empty.
template <class F>
void for_each_line(std::string_view text, F&& f) {
    while (!text.empty()) {
        auto lf = text.find('\n');
        if (lf == std::string_view::npos) {
            f(text);
            return;
        }
        auto line = text.substr(0, lf);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        f(line);
        text.remove_prefix(lf + 1);
    }
}

char ascii_lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Whether s is exactly the UTF-8 form of a White_Space character outside ASCII.
bool is_wide_space(std::string_view s) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s.size() == 2)
        return b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0); // U+0085, U+00A0
    if (s.size() != 3)
        return false;
    if (b(0) == 0xE1)
        return b(1) == 0x9A && b(2) == 0x80; // U+1680
    if (b(0) == 0xE2 && b(1) == 0x80)        // U+2000..U+200A, U+2028, U+2029, U+202F
        return (b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF;
    if (b(0) == 0xE2 && b(1) == 0x81)
        return b(2) == 0x9F;                             // U+205F
    return b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80; // U+3000
}

// The length in bytes of the White_Space character that starts (or ends) s, else 0.
// Every such character outside ASCII starts with a lead byte, so a match at the end of
// well-formed text is always a whole character.
std::size_t space_prefix(std::string_view s) {
    if (s.empty())
        return 0;
    if (is_ascii_space(s[0]))
        return 1;
    for (std::size_t n : {2, 3})
        if (s.size() >= n && is_wide_space(s.substr(0, n)))
            return n;
    return 0;
}

std::size_t space_suffix(std::string_view s) {
    if (s.empty())
        return 0;
    if (is_ascii_space(s.back()))
        return 1;
    for (std::size_t n : {2, 3})
        if (s.size() >= n && is_wide_space(s.substr(s.size() - n)))
            return n;
    return 0;
}

bool is_blank(std::string_view line) { return trim_whitespace(line).empty(); }

} // namespace

std::string to_lower(std::string_view text) {
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii) {
        return ascii_lower(text);
    }
    // Through ICU in UTF-16: the root locale's full mapping, with the final-sigma context.
    // Malformed UTF-8 becomes U+FFFD so the tag stays valid text.
    UErrorCode err = U_ZERO_ERROR;
    int32_t len16 = 0;
    u_strFromUTF8WithSub(nullptr, 0, &len16, text.data(), int32_t(text.size()), 0xFFFD, nullptr, &err);
    std::u16string utf16(std::size_t(len16), u'\0');
    err = U_ZERO_ERROR;
    u_strFromUTF8WithSub(utf16.data(), len16, nullptr, text.data(), int32_t(text.size()), 0xFFFD, nullptr,
                         &err);
    if (U_FAILURE(err))
        return std::string(text);

    std::u16string lower(utf16.size() + 8, u'\0');
    for (;;) {
        err = U_ZERO_ERROR;
        int32_t n =
            u_strToLower(lower.data(), int32_t(lower.size()), utf16.data(), int32_t(utf16.size()), "", &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            lower.resize(std::size_t(n));
            continue;
        }
        if (U_FAILURE(err))
            return std::string(text);
        lower.resize(std::size_t(n));
        break;
    }

    err = U_ZERO_ERROR;
    int32_t len8 = 0;
    u_strToUTF8(nullptr, 0, &len8, lower.data(), int32_t(lower.size()), &err);
    std::string out(std::size_t(len8), '\0');
    err = U_ZERO_ERROR;
    u_strToUTF8(out.data(), len8, nullptr, lower.data(), int32_t(lower.size()), &err);
    if (U_FAILURE(err))
        return std::string(text);
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii_lower_char(c);
    return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower_char(a[i]) != ascii_lower_char(b[i]))
            return false;
    return true;
}

std::string_view trim_whitespace(std::string_view text) {
    while (std::size_t n = space_prefix(text))
        text.remove_prefix(n);
    return trim_whitespace_end(text);
}

std::string_view trim_whitespace_end(std::string_view text) {
    while (std::size_t n = space_suffix(text))
        text.remove_suffix(n);
    return text;
}

std::string trim_blank_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for_each_line(text, [&](std::string_view line) { lines.push_back(line); });
    auto first = std::find_if_not(lines.begin(), lines.end(), is_blank);
    auto last = std::find_if_not(lines.rbegin(), std::make_reverse_iterator(first), is_blank).base();
    std::string out;
    for (auto it = first; it != last; ++it) {
        if (it != first)
            out.push_back('\n');
        out.append(*it);
    }
    return out;
}

std::vector<std::string> sides(std::string_view content) {
    std::vector<std::string> out(1);
    for_each_line(content, [&](std::string_view line) {
        auto bare = line;
        while (!bare.empty() && bare.back() == '\r')
            bare.remove_suffix(1);
        if (bare == "---") {
            out.emplace_back();
            return;
        }
        out.back().append(line);
        out.back().push_back('\n');
    });
    for (auto& side : out)
        side = trim_blank_lines(side);
    return out;
}

std::string normalize_tag(std::string_view tag) {
    tag = trim_whitespace(tag);
    tag.remove_prefix(std::min(tag.find_first_not_of('#'), tag.size()));
    return to_lower(trim_whitespace(tag));
}

std::vector<std::string> normalize_tags(const std::vector<std::string>& tags) {
    std::vector<std::string> out;
    out.reserve(tags.size());
    for (const auto& tag : tags)
        if (auto t = normalize_tag(tag); !t.empty())
            out.push_back(std::move(t));
    // std::string compares as unsigned bytes (char_traits<char>::lt), which is code point order.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace kestrin_core::model
