/*
 * Classifies characters and reads numbers out of text, giving nothing for number text that doesn't
 * match in full. Integers are accumulated by hand with overflow checks. Floating-point text must
 * first pass a syntax check and only then goes to the C library, under a fixed locale.
 */
#include "core/import/mochi/text.hpp"
#include "core/model/content.hpp"

#include <cstdlib>
#include <locale.h>

#include <unicode/uchar.h>

namespace kestrin_core::import::mochi::text {

bool is_alphanumeric(char32_t c) {
    const auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC))
        return true;
    // The alphabetic property leaves out digits and signs such as "½", so the number categories
    // are tested as well.
    const auto type = u_charType(cp);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::optional<std::int64_t> parse_i64(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // A lone sign ends up here too, and is no number.
    if (s.empty())
        return std::nullopt;
    // Accumulate negatively so that the lowest value reads without overflow.
    std::int64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // "-12" goes 0, -1, -12; a step that leaves the 64-bit range ends the parse.
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value))
            return std::nullopt;
    }
    if (negative)
        return value;
    // "9223372036854775808" without a minus gets here: its negative fits, but negating it would
    // overflow.
    if (value == INT64_MIN)
        return std::nullopt;
    return -value;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the text is a decimal number or an infinity or NaN by name; nothing else may
// reach strtod, which would also take hex forms and leading blanks.
bool is_float_syntax(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    const std::string_view word = s.substr(i);
    if (model::ascii_iequal(word, "inf") || model::ascii_iequal(word, "infinity") ||
        model::ascii_iequal(word, "nan"))
        return true;
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." fails.
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i]))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t exponent_digits = 0;
        while (i < s.size() && is_digit(s[i]))
            ++i, ++exponent_digits;
        if (exponent_digits == 0)
            return false;
    }
    return i == s.size();
}

// Made once and kept for the life of the process. Under the process locale, the decimal point
// could be a comma.
locale_t c_locale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

} // namespace

std::optional<double> parse_f64(std::string_view s) {
    if (!is_float_syntax(s))
        return std::nullopt;
    // strtod needs a terminating null, which a view doesn't promise.
    const std::string copy(s);
    return strtod_l(copy.c_str(), nullptr, c_locale());
}

} // namespace kestrin_core::import::mochi::text
