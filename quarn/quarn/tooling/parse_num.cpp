/*
 * Trims Unicode white space and parses floating-point numbers that must fill the whole text. trim
 * works scalar by scalar from both ends and returns a view into the caller's text, so that text
 * must outlive it. f64 and f32 do not trim: a leading or trailing space makes them give none, so
 * text that may have spaces goes through trim first.
 */
#include "quarn/quarn/tooling/parse_num.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "base/utf8.hpp"

namespace quarn::tooling::parse_num {
namespace {

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The scalar that ends at `end`, and where it starts; none for a broken sequence.
bool last_scalar(std::string_view text, std::size_t end, char32_t& c, std::size_t& begin) {
    std::size_t b = end;
    // Steps back over at most three continuation bytes to reach the lead byte. For U+3000, stored
    // as E3 80 80, b goes from 3 to 1 here and to 0 below.
    while (b > 0 && (static_cast<unsigned char>(text[b - 1]) & 0xC0) == 0x80 && end - b < 3)
        --b;
    if (b == 0)
        return false;
    --b;
    std::string_view piece = text.substr(b, end - b);
    if (!base::utf8::is_valid(piece))
        return false;
    std::size_t at = 0;
    c = base::utf8::next(piece, at);
    begin = b;
    return at == piece.size();
}

template <class T>
std::optional<T> whole(std::string_view text) {
    // from_chars takes no leading plus, so one is dropped. It stays before a second sign, so that
    // "+-5" is refused instead of being read as -5.
    if (text.size() >= 2 && text[0] == '+' && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    T v{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Out of range is still a number: strtod gives the infinity or the zero it rounds to.
    if (ec == std::errc::result_out_of_range && end == text.data() + text.size()) {
        // strtof and strtod need a terminated string, which a view does not promise. As a double,
        // "1e999" becomes infinity.
        std::string copy(text);
        if constexpr (std::is_same_v<T, float>)
            return std::strtof(copy.c_str(), nullptr);
        else
            return std::strtod(copy.c_str(), nullptr);
    }
    // Text left over after the number, as in "5px", makes the whole text invalid.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return v;
}

} // namespace

std::string_view trim(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = at;
        // Checked before decoding; a broken sequence ends the trim and stays in the text.
        if (!base::utf8::is_valid(text.substr(at, base::utf8::sequence_length(text[at]))))
            break;
        char32_t c = base::utf8::next(text, next);
        if (!is_space(c))
            break;
        at = next;
    }
    text.remove_prefix(at);
    std::size_t end = text.size();
    while (end > 0) {
        char32_t c;
        std::size_t begin;
        if (!last_scalar(text, end, c, begin) || !is_space(c))
            break;
        end = begin;
    }
    return text.substr(0, end);
}

std::optional<double> f64(std::string_view text) { return whole<double>(text); }
// Parsed directly as float, so the value is rounded once and not first to double.
std::optional<float> f32(std::string_view text) { return whole<float>(text); }

} // namespace quarn::tooling::parse_num
