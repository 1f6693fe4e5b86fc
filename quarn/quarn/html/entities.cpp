/*
 * Decodes the one character reference that starts a text. read is the entry point: it sends "&#"
 * to numeric and otherwise collects a run of letters and digits, which find looks up in the sorted
 * name table. Both paths fill a Reference with the replacement bytes and the count of source bytes
 * used, which decode in the header adds to its position to move on.
 */
#include "quarn/quarn/html/entities.hpp"

#include <algorithm>
#include <string>

#include "base/utf8.hpp"

namespace quarn::html::entities {

namespace {

// The longest name in the table is 31 bytes.
constexpr std::size_t MAX_NAME = 32;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
int hex_value(char c) {
    if (is_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// What browsers read for the C1 controls: the Windows-1252 characters in those places (0 where
// that code page has none, and the control stays).
constexpr char16_t WINDOWS_1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Binary search, so the table must stay in the byte order that string_view compares by.
// lower_bound gives the first name not less than the wanted one, hence the equality test after it.
const NamedEntity* find(std::string_view name) {
    const NamedEntity* end = NAMED_TABLE + NAMED_COUNT;
    const NamedEntity* it =
        std::lower_bound(NAMED_TABLE, end, name, [](const NamedEntity& e, std::string_view n) {
            return std::string_view(e.name) < n;
        });
    return it != end && std::string_view(it->name) == name ? it : nullptr;
}

// Expects the caller to have seen "&#". The value is capped at 0x110000 on each step, so a long
// run of digits can't wrap round to a valid character, and the cap itself ends up as U+FFFD.
Reference numeric(std::string_view s) {
    const bool hex = s.size() > 2 && (s[2] == 'x' || s[2] == 'X');
    std::size_t i = hex ? 3 : 2;
    const std::size_t digits = i;
    std::uint32_t value = 0;
    // Read by value, not by digit count: leading zeros can't hide a character.
    for (; i < s.size() && (hex ? hex_value(s[i]) >= 0 : is_digit(s[i])); ++i)
        value = std::min<std::uint32_t>(0x110000, value * (hex ? 16 : 10) +
                                                      std::uint32_t(hex ? hex_value(s[i]) : s[i] - '0'));
    Reference out;
    if (i == digits)
        return out; // no digits: no reference
    if (i < s.size() && s[i] == ';')
        ++i;
    out.length = i;
    char32_t c = value;
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    else if (c >= 0x80 && c <= 0x9F && WINDOWS_1252[c - 0x80])
        c = WINDOWS_1252[c - 0x80];
    std::string encoded;
    base::utf8::append(encoded, c);
    std::copy(encoded.begin(), encoded.end(), out.bytes.begin());
    out.size = std::uint8_t(encoded.size());
    return out;
}

} // namespace

std::optional<Reference> read(std::string_view s, Context context) {
    if (s.size() < 2 || s[0] != '&')
        return std::nullopt;
    if (s[1] == '#') {
        const Reference r = numeric(s);
        if (r.length == 0)
            return std::nullopt;
        return r;
    }
    // The run stops after 32 characters, one more than the longest name, so a run cut short can't
    // match as a whole.
    std::size_t run = 1;
    while (run < s.size() && run <= MAX_NAME && is_alnum(s[run]))
        ++run;
    const std::string_view name = s.substr(1, run - 1);
    if (name.empty())
        return std::nullopt;
    const NamedEntity* hit = nullptr;
    std::size_t length = 0;
    if (run < s.size() && s[run] == ';')
        if ((hit = find(name)))
            length = run + 1;
    // Without its ";", the longest old name the run starts with.
    for (std::size_t n = name.size(); !hit && n >= 2; --n)
        if (const NamedEntity* e = find(name.substr(0, n)); e && e->legacy) {
            hit = e;
            length = 1 + n;
        }
    if (!hit)
        return std::nullopt;
    // For "&copy=2" the length is 5, s[4] is "y" and s[5] is "=", so an attribute keeps the text
    // as written.
    if (context == Context::Attribute && s[length - 1] != ';' && length < s.size() &&
        (s[length] == '=' || is_alnum(s[length])))
        return std::nullopt;
    Reference out;
    out.length = length;
    out.size = std::uint8_t(hit->len);
    // The copy checks no bound, so a table entry's text must fit the eight bytes of Reference.
    std::copy(hit->text, hit->text + hit->len, out.bytes.begin());
    return out;
}

} // namespace quarn::html::entities
