/*
 * Decodes one "&...;" reference, either by computing a number or by a binary search of the sorted
 * name table; failure is an empty optional, which the appending form turns into the text as
 * written.
 */
#include "quarn/kit/markdown/entities.hpp"

#include <algorithm>
#include <cstring>

#include "base/utf8.hpp"

namespace quarn_kit::markdown::entities {

namespace {

// Bad digits fail even after the value has passed the limit, as the loop still checks them. The
// value can't overflow: it stops growing at 0x10FFFF * 16 + 15 at most. "22" in base 16 gives 34,
// a quotation mark.
std::optional<std::string> numeric(std::string_view digits, int base) {
    if (digits.empty())
        return std::nullopt;
    char32_t value = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        // Past the last scalar value nothing more can change the answer.
        if (value <= 0x10FFFF)
            value = value * char32_t(base) + char32_t(d);
    }
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        value = 0xFFFD;
    std::string out;
    base::utf8::append(out, value);
    return out;
}

} // namespace

std::optional<std::string> decode(std::string_view ref) {
    // Three characters at least, so "&;" fails here and `body[0]` below exists.
    if (ref.size() < 3 || ref.front() != '&' || ref.back() != ';')
        return std::nullopt;
    std::string_view body = ref.substr(1, ref.size() - 2);
    if (body[0] == '#') {
        if (body.size() > 1 && (body[1] == 'x' || body[1] == 'X'))
            return numeric(body.substr(2), 16);
        return numeric(body.substr(1), 10);
    }
    const NamedEntity* end = NAMED_TABLE + NAMED_COUNT;
    // Finds the first name not less than `body`, which may be a different name, hence the equality
    // test after it. The match is case-sensitive.
    const NamedEntity* it =
        std::lower_bound(NAMED_TABLE, end, body, [](const NamedEntity& e, std::string_view n) {
            return std::string_view(e.name) < n;
        });
    if (it == end || std::string_view(it->name) != body)
        return std::nullopt;
    return std::string(it->text, it->len);
}

void append_decoded(std::string& out, std::string_view ref) {
    if (auto text = decode(ref))
        out += *text;
    else
        out += ref;
}

} // namespace quarn_kit::markdown::entities
